// The system log of the demo site over loopback, with a seeded log of N entries: how long the
// site takes to seed it, and how long GET /api/logs takes to answer (walk, JSON and transfer)
// for the filters the logs view sends: none, a level, a source, a start time, and a rare level
// that makes the walk cover most of the log. Prints p50/p95; passes no judgement.
//
//   logs_sim_bench [lines=100000] [requests-per-figure=30]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/sim.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

using namespace sim;
using namespace sim::testing;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
}

}  // namespace

int main(int argc, char** argv) {
  const int lines = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 30;
  Options o = quietOptions();
  o.logLines = lines;
  const auto t0 = Clock::now();
  SimHost host(o);
  std::printf("site with %d log lines started in %.0f ms\n", lines, ms(Clock::now() - t0));
  auto admin = signedIn(host.port(), "admin");
  const std::string since = host.run([](Sim& s) { return isoTime(s.now() - 2 * kDay); });
  const std::vector<std::pair<const char*, std::string>> queries = {
      {"newest 500", "limit=500"},
      {"level warn", "limit=500&level=warn"},
      {"source frontend", "limit=500&source=frontend"},
      {"since 2 days", "limit=500&since=" + since},
      {"level fatal, backend", "limit=500&level=fatal&source=backend"},
  };
  for (const auto& [name, q] : queries) {
    std::vector<double> times;
    std::size_t bytes = 0, count = 0;
    for (int i = 0; i < runs; ++i) {
      const auto a = Clock::now();
      const HttpResult r = admin->get("/api/logs?" + q);
      times.push_back(ms(Clock::now() - a));
      bytes = r.raw.size();
      count = r.body.is_object() ? r.body["logs"].size() : 0;
    }
    std::printf("%-22s %3zu entries %9zu bytes  p50 %6.1f ms  p95 %6.1f ms\n", name, count, bytes,
                percentile(times, 0.5), percentile(times, 0.95));
  }
  return 0;
}
