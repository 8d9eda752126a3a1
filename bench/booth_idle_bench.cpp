// The booth left alone: signed in, the booth shift open, 500 vehicles inside, the live channel
// open and nothing happening, for 10 minutes by default. Prints the CPU used as a share of one
// core by the terminal (this process without the demo site's thread) and by its web process,
// the renders it made, and the resident memory of both at the start and the end (with samples
// in between), so that a slow leak shows. It prints figures; it never fails on a time.
//
// Usage: booth_idle_bench [--seconds N] [--inside N]   (needs a display)

#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/booth_bench_host.hpp"
#include "sim/sim.hpp"
#include "sim/testing/sim_host.hpp"

namespace {

struct Sample {
  double atSeconds;
  long selfKb;
  long webKb;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 600;
  int inside = 500;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::max(1.0, std::atof(argv[++i]));
    } else if (std::strcmp(argv[i], "--inside") == 0 && i + 1 < argc) {
      inside = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--inside N]\n", argv[0]);
      return 2;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "booth_idle_bench needs a display (e.g. Xvfb :99 & DISPLAY=:99)\n");
    return 2;
  }

  bench::BoothBench booth(inside);
  if (!booth.waitForBooth(60)) {
    std::fprintf(stderr, "the booth did not come up with the live channel open\n");
    return 1;
  }
  booth.runFor(5);  // first fetches and renders

  // What the renders carried: which parts of the page, how often, and how many bytes.
  std::map<std::string, long long> partsSent;
  long long bytesSent = 0;
  booth.onRender = [&](const nlohmann::json& render, gint64) {
    for (const auto& part : render.value("parts", nlohmann::json::array())) {
      const std::string id = part.value("id", "");
      ++partsSent[id.rfind("session-", 0) == 0 ? "session-*" : id.rfind("feed-event-", 0) == 0 ? "feed-event-*" : id];
      bytesSent += static_cast<long long>(part.value("html", "").size());
    }
  };
  const double sim0 = booth.site().run([](sim::Sim&) { return bench::threadCpuSeconds(); });
  const double self0 = bench::selfCpuSeconds(), web0 = bench::webCpuSeconds();
  const long long renders0 = booth.rendersSent(), frames0 = booth.framesReceived();
  const gint64 t0 = g_get_monotonic_time();
  std::vector<Sample> samples{{0, bench::residentKb(getpid()), bench::webResidentKb()}};
  const int steps = 10;
  for (int i = 1; i <= steps; ++i) {
    booth.runFor(seconds / steps);
    samples.push_back({static_cast<double>(g_get_monotonic_time() - t0) / 1e6, bench::residentKb(getpid()), bench::webResidentKb()});
  }
  const double wall = static_cast<double>(g_get_monotonic_time() - t0) / 1e6;
  const double sim1 = booth.site().run([](sim::Sim&) { return bench::threadCpuSeconds(); });
  const double self1 = bench::selfCpuSeconds(), web1 = bench::webCpuSeconds();
  const double terminal = (self1 - self0) - (sim1 - sim0);

  std::printf("booth_idle_bench: %d vehicles inside, live channel open, idle for %.0f s\n", inside, wall);
  std::printf("  CPU: terminal process %.2f s = %.2f %% of a core (demo site thread %.2f s taken out); "
              "web process %.2f s = %.2f %% of a core\n",
              terminal, 100 * terminal / wall, sim1 - sim0, web1 - web0, 100 * (web1 - web0) / wall);
  std::printf("  renders %lld (%.2f/s), live frames %lld\n", booth.rendersSent() - renders0,
              static_cast<double>(booth.rendersSent() - renders0) / wall, booth.framesReceived() - frames0);
  std::printf("  parts sent (%lld bytes in all):", bytesSent);
  for (const auto& [id, n] : partsSent) std::printf(" %s×%lld", id.empty() ? "root" : id.c_str(), n);
  std::printf("\n");
  booth.onRender = nullptr;
  std::printf("  resident memory (terminal process includes the demo site) start -> end:\n");
  std::printf("    terminal %ld kB -> %ld kB (%+ld kB)   web process %ld kB -> %ld kB (%+ld kB)\n",
              samples.front().selfKb, samples.back().selfKb, samples.back().selfKb - samples.front().selfKb,
              samples.front().webKb, samples.back().webKb, samples.back().webKb - samples.front().webKb);
  std::printf("  samples (s: terminal kB / web kB):");
  for (const Sample& s : samples) std::printf(" %.0f:%ld/%ld", s.atSeconds, s.selfKb, s.webKb);
  std::printf("\n");
  std::fflush(stdout);
  return 0;
}
