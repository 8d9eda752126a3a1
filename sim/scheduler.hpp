// Timers in site time on the GLib main loop. Steps due at the same site time run in the order
// they were scheduled. On a frozen clock nothing runs until the clock is moved forward.
#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

#include "sim/clock.hpp"

namespace sim {

class Scheduler {
 public:
  using Id = std::uint64_t;

  // Timers are attached to the thread-default main context of the creating thread.
  explicit Scheduler(const SiteClock& clock);
  ~Scheduler();
  Scheduler(const Scheduler&) = delete;
  Scheduler& operator=(const Scheduler&) = delete;

  Id at(Millis siteTime, std::function<void()> fn);
  Id after(Millis siteDelay, std::function<void()> fn) { return at(clock_.now() + siteDelay, std::move(fn)); }
  void cancel(Id id);
  void clear();
  std::size_t pending() const { return timers_.size(); }

  // Runs whatever is due now (after the clock was moved forward) and re-arms the timer.
  void runDue();

 private:
  void rearm();
  static gboolean onTimeout(gpointer self);

  const SiteClock& clock_;
  Id next_ = 1;
  std::map<std::pair<Millis, Id>, std::function<void()>> timers_;
  GMainContext* context_;
  GSource* source_ = nullptr;
  bool running_ = false;
};

}  // namespace sim
