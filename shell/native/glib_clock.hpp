// The terminal's clock on the GLib main loop: wall-clock and monotonic time, and one-shot timers
// that run on the main context of the thread that created the clock.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <unordered_map>
#include <utility>

#include <glib.h>

#include "core/clock.hpp"

namespace shell {

class GlibClock : public core::Clock {
 public:
  GlibClock();
  ~GlibClock() override;

  GlibClock(const GlibClock&) = delete;
  GlibClock& operator=(const GlibClock&) = delete;

  std::int64_t nowMs() const override;
  std::int64_t monotonicMs() const override;
  // Timers run one per loop iteration, in the order of their due times (ties in the order they
  // were scheduled), even when the loop was held up past several of them. They run after the
  // web view's and the toolkit's own pending work (see the source's priority).
  core::TimerId schedule(std::int64_t delayMs, std::function<void()> fn) override;
  void cancel(core::TimerId id) override;

  std::size_t pendingCount() const { return queue_.size(); }

 private:
  struct Source;
  using Key = std::pair<std::int64_t, core::TimerId>;  // due time (monotonic µs), id

  static gboolean dispatch(GSource* source, GSourceFunc, gpointer);
  void runNext();
  void arm();

  GSource* source_ = nullptr;
  core::TimerId nextId_ = 1;
  std::map<Key, std::function<void()>> queue_;
  std::unordered_map<core::TimerId, std::int64_t> dueOf_;
};

}  // namespace shell
