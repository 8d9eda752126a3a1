/*
 * Keeps timers in a map sorted by due time and then id, and runs them only from runDue() and
 * advance().
 */
#include "core/testing/virtual_clock.hpp"

namespace core::testing {

TimerId VirtualClock::schedule(std::int64_t delayMs, std::function<void()> fn) {
  TimerId id = next_++;
  timers_.emplace(std::make_pair(now_ + (delayMs < 0 ? 0 : delayMs), id), std::move(fn));
  return id;
}

void VirtualClock::cancel(TimerId id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->first.second == id) {
      timers_.erase(it);
      return;
    }
  }
}

bool VirtualClock::runDue() {
  bool any = false;
  while (!timers_.empty() && timers_.begin()->first.first <= now_) {
    // Taken out of the map before it runs, so the function may itself schedule or cancel timers.
    auto node = timers_.extract(timers_.begin());
    node.mapped()();
    any = true;
  }
  return any;
}

void VirtualClock::advance(std::int64_t ms) {
  const std::int64_t target = now_ + ms;
  runDue();
  while (!timers_.empty() && timers_.begin()->first.first <= target) {
    // Time stops at each due time, so nowMs() inside a timer reads that time and not the target.
    now_ = timers_.begin()->first.first;
    runDue();
  }
  now_ = target;
  runDue();
}

}  // namespace core::testing
