// A clock for tests: time moves only when the test advances it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "core/clock.hpp"

namespace core::testing {

class VirtualClock : public Clock {
 public:
  explicit VirtualClock(std::int64_t startMs = 1'765'800'000'000) : now_(startMs) {}

  std::int64_t nowMs() const override { return now_; }
  std::int64_t monotonicMs() const override { return now_ - start_ + 1'000'000; }
  TimerId schedule(std::int64_t delayMs, std::function<void()> fn) override;
  void cancel(TimerId id) override;

  // Runs every timer due at the current time (including ones they schedule for now).
  bool runDue();
  // Moves time forward by `ms`, running each timer at its own time, in order.
  void advance(std::int64_t ms);
  void setNow(std::int64_t ms) { now_ = ms; }
  std::size_t pending() const { return timers_.size(); }

 private:
  std::int64_t now_;
  std::int64_t start_ = now_;
  TimerId next_ = 1;
  // (due time, id) → function; ids keep equal due times in scheduling order.
  std::map<std::pair<std::int64_t, TimerId>, std::function<void()>> timers_;
};

}  // namespace core::testing
