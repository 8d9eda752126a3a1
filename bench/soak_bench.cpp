// The booth left running with traffic: signed in, the booth shift open, the demo site's clock at
// real speed with a car arriving every 20 s on average (and leaving, paying at the station), the
// live feed and the interface's own polling. Once a minute it samples, for the terminal process
// (this process; it also holds the demo site's thread) and the web process: resident memory, open
// file descriptors, CPU used in the last minute, and the GLib sources attached to the terminal's
// main context (its timers, idle callbacks and watches). At the end it prints the trend of each
// figure: the least-squares slope per hour over the samples after the first 10 minutes. It
// prints figures; it never fails on a time.
//
// Usage: soak_bench --hours N   (fractions allowed: --hours 0.25; needs a display)

#include <gtk/gtk.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/booth_bench_host.hpp"
#include "sim/options.hpp"
#include "sim/sim.hpp"
#include "sim/testing/sim_host.hpp"

namespace {

long openFds(pid_t pid) {
  std::error_code ec;
  long n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return ec && n == 0 ? -1 : n;
}

// GLib has no call that lists a context's sources, but ids are handed out in order: every id up
// to the newest is looked up in the context.
long glibSources(GMainContext* context) {
  GSource* probe = g_idle_source_new();
  const guint newest = g_source_attach(probe, context);
  g_source_destroy(probe);
  g_source_unref(probe);
  long n = 0;
  for (guint id = 1; id < newest; ++id)
    if (g_main_context_find_source_by_id(context, id)) ++n;
  return n;
}

struct Sample {
  double minutes;
  double selfKb, webKb, selfFds, webFds, sources, selfCpuPct, webCpuPct;
};

// Slope per hour of `field` over the samples from minute `from` on.
double slopePerHour(const std::vector<Sample>& samples, double Sample::*field, double from) {
  double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (const Sample& s : samples) {
    if (s.minutes < from) continue;
    const double x = s.minutes / 60.0, y = s.*field;
    n += 1, sx += x, sy += y, sxx += x * x, sxy += x * y;
  }
  const double d = n * sxx - sx * sx;
  return n < 2 || d == 0 ? NAN : (n * sxy - sx * sy) / d;
}

}  // namespace

int main(int argc, char** argv) {
  double hours = 2;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--hours") == 0 && i + 1 < argc) {
      const char* v = argv[++i];
      const auto r = std::from_chars(v, v + std::strlen(v), hours);
      if (r.ec != std::errc() || *r.ptr != '\0' || !(hours > 0)) {
        std::fprintf(stderr, "--hours needs a positive number\n");
        return 2;
      }
    } else {
      std::fprintf(stderr, "usage: %s --hours N   (fractions allowed)\n", argv[0]);
      return 2;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "soak_bench needs a display (e.g. Xvfb :99 & DISPLAY=:99)\n");
    return 2;
  }

  bench::BoothBench booth(150, [](sim::Options& o) {
    o.traffic = true;
    o.timeScale = 1;
    o.carEverySeconds = 20;
  });
  if (!booth.waitForBooth(60)) {
    std::fprintf(stderr, "the booth did not come up with the live channel open\n");
    return 1;
  }
  booth.runFor(5);

  const pid_t self = getpid();
  auto webPid = [] {
    const auto pids = bench::webProcesses();
    return pids.empty() ? pid_t(0) : pids.front();
  };
  const gint64 t0 = g_get_monotonic_time();
  double selfCpu0 = bench::selfCpuSeconds(), webCpu0 = bench::webCpuSeconds();
  gint64 tPrev = t0;
  std::vector<Sample> samples;
  auto sample = [&] {
    const gint64 now = g_get_monotonic_time();
    const double wall = double(now - tPrev) / 1e6;
    const double selfCpu = bench::selfCpuSeconds(), webCpu = bench::webCpuSeconds();
    const pid_t web = webPid();
    Sample s{double(now - t0) / 60e6,
             double(bench::residentKb(self)),
             double(bench::webResidentKb()),
             double(openFds(self)),
             double(web ? openFds(web) : -1),
             double(glibSources(g_main_context_default())),
             wall > 0 ? 100 * (selfCpu - selfCpu0) / wall : 0,
             wall > 0 ? 100 * (webCpu - webCpu0) / wall : 0};
    selfCpu0 = selfCpu, webCpu0 = webCpu, tPrev = now;
    samples.push_back(s);
    std::printf("  %6.1f min  terminal %7.0f kB %4.0f fds %5.1f %%cpu | web %7.0f kB %4.0f fds %5.1f %%cpu | "
                "GLib sources %4.0f | live frames %lld, renders %lld\n",
                s.minutes, s.selfKb, s.selfFds, s.selfCpuPct, s.webKb, s.webFds, s.webCpuPct, s.sources,
                booth.framesReceived(), booth.rendersSent());
    std::fflush(stdout);
  };

  std::printf("soak_bench: the booth with traffic (a car every 20 s, live feed, polling) for %g h\n", hours);
  const int minutes = std::max(1, int(std::lround(hours * 60)));
  sample();
  for (int m = 1; m <= minutes; ++m) {
    booth.runFor(60);
    sample();
  }
  const int inside = booth.site().run([](sim::Sim& s) { return s.insideCount(); });

  const double from = samples.back().minutes > 12 ? 10 : 0;
  std::printf("soak_bench: %zu samples over %.1f min, %d vehicles inside at the end\n", samples.size(),
              samples.back().minutes, inside);
  std::printf("  trend after minute %.0f (least-squares slope per hour; first -> last):\n", from);
  const struct {
    const char* name;
    double Sample::*field;
    const char* unit;
  } figures[] = {
      {"terminal resident memory", &Sample::selfKb, "kB"}, {"web resident memory", &Sample::webKb, "kB"},
      {"terminal open fds", &Sample::selfFds, "fds"},      {"web open fds", &Sample::webFds, "fds"},
      {"terminal GLib sources", &Sample::sources, ""},     {"terminal CPU", &Sample::selfCpuPct, "% of a core"},
      {"web CPU", &Sample::webCpuPct, "% of a core"},
  };
  for (const auto& f : figures) {
    const Sample* first = nullptr;
    for (const Sample& s : samples)
      if (s.minutes >= from && !first) first = &s;
    std::printf("    %-26s %+10.2f %s/h   (%.1f -> %.1f)\n", f.name, slopePerHour(samples, f.field, from), f.unit,
                first ? first->*(f.field) : NAN, samples.back().*(f.field));
  }
  std::fflush(stdout);
  return 0;
}
