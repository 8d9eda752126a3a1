// A signal with any number of listeners, each held by a Connection that ends with its owner:
//
//     ui::Connection keys_ = env.page.keyPressed.connect([this](const ui::KeyPress& k) { onKey(k); });
//
// Listeners run in the order they connected. One may connect or disconnect listeners (itself
// included) while the signal is being emitted: a listener disconnected meanwhile is not called
// any more, one connected meanwhile hears only later emissions. A Connection may outlive its
// signal; a signal may outlive its connections.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace ui {

class Connection {
 public:
  Connection() = default;
  explicit Connection(std::function<void()> disconnect) : disconnect_(std::move(disconnect)) {}
  Connection(Connection&& other) noexcept : disconnect_(std::exchange(other.disconnect_, nullptr)) {}
  Connection& operator=(Connection&& other) noexcept {
    if (this != &other) {
      disconnect();
      disconnect_ = std::exchange(other.disconnect_, nullptr);
    }
    return *this;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() { disconnect(); }

  void disconnect() {
    if (auto fn = std::exchange(disconnect_, nullptr)) fn();
  }
  bool connected() const { return static_cast<bool>(disconnect_); }

 private:
  std::function<void()> disconnect_;
};

template <class... Args>
class Signal {
 public:
  Signal() = default;
  Signal(const Signal&) = delete;
  Signal& operator=(const Signal&) = delete;
  ~Signal() {
    for (auto& slot : state_->slots) slot->fn = nullptr;
  }

  [[nodiscard]] Connection connect(std::function<void(Args...)> fn) {
    auto slot = std::make_shared<Slot>(Slot{next_++, std::move(fn)});
    state_->slots.push_back(slot);
    std::weak_ptr<State> state = state_;
    std::weak_ptr<Slot> weakSlot = slot;
    return Connection([state, weakSlot] {
      auto s = state.lock();
      auto sl = weakSlot.lock();
      if (!s || !sl) return;
      sl->fn = nullptr;
      std::erase_if(s->slots, [&](const std::shared_ptr<Slot>& x) { return x == sl; });
    });
  }

  void emit(Args... args) const {
    // A copy of the list: listeners may connect or disconnect while it runs.
    const auto slots = state_->slots;
    for (const auto& slot : slots) {
      if (slot->fn) {
        auto fn = slot->fn;  // the listener may disconnect itself
        fn(args...);
      }
    }
  }

  bool empty() const { return state_->slots.empty(); }
  std::size_t size() const { return state_->slots.size(); }

 private:
  struct Slot {
    std::uint64_t id;
    std::function<void(Args...)> fn;
  };
  struct State {
    std::vector<std::shared_ptr<Slot>> slots;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
  std::uint64_t next_ = 1;
};

}  // namespace ui
