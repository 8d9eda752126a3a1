#include "shell/native/glib_clock.hpp"

#include <algorithm>

namespace shell {

// One GLib source serves every timer of the clock: its ready time is the earliest due time.
struct GlibClock::Source {
  GSource base;
  GlibClock* clock;
};

GlibClock::GlibClock() {
  // No prepare or check: the ready time alone decides when the source runs.
  static GSourceFuncs funcs = {nullptr, nullptr, &GlibClock::dispatch, nullptr, nullptr, nullptr};
  source_ = g_source_new(&funcs, sizeof(Source));
  reinterpret_cast<Source*>(source_)->clock = this;
  g_source_set_name(source_, "varnell clock");
  // Below the web view's own work (WebKit dispatches the page's messages at G_PRIORITY_HIGH_IDLE
  // and flushes its layers at up to +10) and GTK's redraw (+20): a stream of live messages and
  // answers (default priority) that keeps asking for renders must not starve the page's
  // acknowledgements, or no render would go out until the stream stops.
  g_source_set_priority(source_, G_PRIORITY_HIGH_IDLE + 30);
  g_source_set_ready_time(source_, -1);
  g_source_attach(source_, g_main_context_get_thread_default());
}

GlibClock::~GlibClock() {
  g_source_destroy(source_);
  g_source_unref(source_);
}

std::int64_t GlibClock::nowMs() const { return g_get_real_time() / 1000; }

std::int64_t GlibClock::monotonicMs() const { return g_get_monotonic_time() / 1000; }

core::TimerId GlibClock::schedule(std::int64_t delayMs, std::function<void()> fn) {
  const core::TimerId id = nextId_++;
  const std::int64_t due = g_get_monotonic_time() + std::max<std::int64_t>(0, delayMs) * 1000;
  queue_.emplace(Key{due, id}, std::move(fn));
  dueOf_.emplace(id, due);
  arm();
  return id;
}

void GlibClock::cancel(core::TimerId id) {
  auto it = dueOf_.find(id);
  if (it == dueOf_.end()) return;
  queue_.erase(Key{it->second, id});
  dueOf_.erase(it);
  arm();
}

void GlibClock::arm() {
  g_source_set_ready_time(source_, queue_.empty() ? -1 : queue_.begin()->first.first);
}

gboolean GlibClock::dispatch(GSource* source, GSourceFunc, gpointer) {
  reinterpret_cast<Source*>(source)->clock->runNext();
  // The clock may be gone now (destroyed by the timer it ran); its destructor then destroyed
  // this source, and GLib ignores the return value of a destroyed source.
  return G_SOURCE_CONTINUE;
}

void GlibClock::runNext() {
  if (queue_.empty() || queue_.begin()->first.first > g_get_monotonic_time()) {
    arm();
    return;
  }
  auto node = queue_.extract(queue_.begin());
  dueOf_.erase(node.key().second);
  arm();
  auto fn = std::move(node.mapped());
  if (fn) fn();  // must be last: it may destroy the clock
}

}  // namespace shell
