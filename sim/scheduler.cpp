/*
 * Keeps steps in a map ordered by site time, with one GLib timeout armed for the earliest. When it
 * fires, onTimeout calls runDue, which runs the due steps and rearms for the next. Changes made by
 * a running step leave rearming to the end of runDue.
 */
#include "sim/scheduler.hpp"

#include <cstdio>
#include <exception>

namespace sim {

Scheduler::Scheduler(const SiteClock& clock)
    : clock_(clock), context_(g_main_context_ref_thread_default()) {}

Scheduler::~Scheduler() {
  if (source_) {
    // Unref alone would leave the source attached, free to fire on a dead object.
    g_source_destroy(source_);
    g_source_unref(source_);
  }
  g_main_context_unref(context_);
}

Scheduler::Id Scheduler::at(Millis siteTime, std::function<void()> fn) {
  const Id id = next_++;
  timers_.emplace(std::make_pair(siteTime, id), std::move(fn));
  if (!running_) rearm();
  return id;
}

void Scheduler::cancel(Id id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->first.second == id) {
      timers_.erase(it);
      break;
    }
  }
  if (!running_) rearm();
}

void Scheduler::clear() {
  timers_.clear();
  rearm();
}

void Scheduler::runDue() {
  if (running_) return;
  running_ = true;
  // Bounded so that a step that keeps scheduling itself "now" cannot hold the loop forever.
  for (int guard = 0; guard < 10000 && !timers_.empty(); ++guard) {
    auto it = timers_.begin();
    if (it->first.first > clock_.now()) break;
    // Taken out of the map before the call, so the step may itself cancel or clear timers.
    auto fn = std::move(it->second);
    timers_.erase(it);
    try {
      fn();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "varnell-sim: a scheduled step failed: %s\n", e.what());
    }
  }
  running_ = false;
  rearm();
}

void Scheduler::rearm() {
  if (source_) {
    g_source_destroy(source_);
    g_source_unref(source_);
    source_ = nullptr;
  }
  if (timers_.empty()) return;
  const auto delay = clock_.realDelayUntil(timers_.begin()->first.first);
  if (!delay) return;  // frozen clock: waits for the clock to be moved
  // Capped to fit guint: a step 60 real hours away wakes at 24, finds nothing due and rearms.
  const guint ms = guint(std::min<std::int64_t>(*delay, 24 * 3600 * 1000));
  source_ = g_timeout_source_new(ms);
  g_source_set_callback(source_, &Scheduler::onTimeout, this, nullptr);
  g_source_attach(source_, context_);
}

gboolean Scheduler::onTimeout(gpointer self) {
  auto* s = static_cast<Scheduler*>(self);
  // Drops the fired source first, so rearm installs a fresh one that G_SOURCE_REMOVE does not
  // affect.
  if (s->source_) {
    g_source_unref(s->source_);
    s->source_ = nullptr;
  }
  s->runDue();
  return G_SOURCE_REMOVE;
}

}  // namespace sim
