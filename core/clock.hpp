// Every timer and every "now" of the terminal goes through this interface: the GLib main loop in
// the shell, a virtual clock in tests.
#pragma once

#include <cstdint>
#include <functional>

namespace core {

using TimerId = std::uint64_t;

class Clock {
 public:
  virtual ~Clock() = default;
  // Wall-clock time in milliseconds since the Unix epoch.
  virtual std::int64_t nowMs() const = 0;
  // Monotonic milliseconds, for measuring intervals.
  virtual std::int64_t monotonicMs() const = 0;
  // Runs `fn` once on the loop after `delayMs` (0: as soon as the current handler returns).
  virtual TimerId schedule(std::int64_t delayMs, std::function<void()> fn) = 0;
  // Cancels a timer that has not run yet; unknown ids are ignored.
  virtual void cancel(TimerId id) = 0;
};

}  // namespace core
