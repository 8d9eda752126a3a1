// The reports of the demo site over loopback: how long the site takes to start with its history
// of facts (the program itself, to the line that names its port, and the site in this process),
// and how long one summary takes to answer (request, summing, JSON and transfer) for 90 days by
// hour, and for a year by day and by hour on a site with 400 history days. Prints figures;
// passes no judgement.
//
//   reports_sim_bench [requests-per-figure=40]
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Takes `p` as a fraction from 0 to 1 and picks a measured value by nearest rank, without
// interpolating. With 5 values, 0.5 gives index 2, the third smallest; with 40 values, 0.95 gives
// 37.55, cut to index 37, the third largest. The vector is a copy, so the caller's order stays. It
// must hold at least one value, since `size() - 1` is unsigned.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
}

// The program from its start to the line that says where it listens.
void programStartup(int historyDays) {
  std::vector<double> times;
  for (int i = 0; i < 5; ++i) {
    std::string program = VARNELL_SIM_BINARY;
    std::string days = std::to_string(historyDays);
    std::vector<std::string> args = {program, "--port", "0", "--seed", "1", "--no-traffic", "--quiet",
                                     "--history-days", days};
    // These pointers reach into the strings of `args`, so `args` must stay alive and unchanged
    // until the spawn; the null pointer marks the end of the list.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    int out = -1;
    // The clock starts before the spawn, so the cost of creating the process counts as start-up.
    const auto t0 = Clock::now();
    // Without the do-not-reap flag GLib would reap the child itself, and the `waitpid` below would
    // have nothing to wait for. Only standard output is piped.
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &pid, nullptr, &out, nullptr, nullptr)) {
      std::printf("cannot start %s\n", program.c_str());
      return;
    }
    std::string text;
    char buf[512];
    // The text is gathered across reads because the awaited words may arrive split between two of
    // them.
    while (text.find("listening on") == std::string::npos) {
      const ssize_t n = read(out, buf, sizeof buf);
      if (n <= 0) break;
      text.append(buf, std::size_t(n));
    }
    times.push_back(ms(Clock::now() - t0));
    kill(pid, SIGTERM);
    // Waiting for the exit keeps one start from overlapping, and slowing, the next.
    waitpid(pid, nullptr, 0);
    g_spawn_close_pid(pid);
    close(out);
  }
  std::printf("program start-up to listening, %d history days: p50 %.1f ms, max %.1f ms over %zu starts\n",
              historyDays, percentile(times, 0.5), percentile(times, 1.0), times.size());
}

// Builds the site in this process five times and returns the last one running, so the caller can
// query it without paying for another start.
std::unique_ptr<SimHost> start(int historyDays, const char* label) {
  Options o = quietOptions();
  o.seed = 1;
  o.historyDays = historyDays;
  std::vector<double> times;
  std::unique_ptr<SimHost> host;
  for (int i = 0; i < 5; ++i) {
    // The previous site is torn down before the clock starts; otherwise the assignment below would
    // destroy it inside the timed stretch, with both alive at once.
    host.reset();
    const auto t0 = Clock::now();
    host = std::make_unique<SimHost>(o);
    times.push_back(ms(Clock::now() - t0));
  }
  const std::size_t facts = host->run([](Sim& s) { return s.facts().facts().size(); });
  std::printf("start-up, %s (%d history days, %zu facts): p50 %.1f ms, max %.1f ms over %zu starts\n",
              label, historyDays, facts, percentile(times, 0.5), percentile(times, 1.0), times.size());
  return host;
}

// Sends the requests one after another, each timed until the whole answer is back. The first
// status other than 200 prints the start of that answer and drops the figure.
void figure(SimClient& client, const std::string& label, Millis from, Millis to, const char* bucket,
            int count, const char* path = "/api/reports/summary") {
  const std::string query = std::string(path) + "?from=" + isoTime(from) + "&to=" + isoTime(to) +
                            "&bucket=" + bucket;
  std::vector<double> times;
  std::size_t bytes = 0;
  for (int i = 0; i < count; ++i) {
    const auto t0 = Clock::now();
    const HttpResult r = client.get(query);
    times.push_back(ms(Clock::now() - t0));
    if (r.status != 200) {
      std::printf("  %s: answered %d %s\n", label.c_str(), r.status, r.raw.substr(0, 200).c_str());
      return;
    }
    // Keeps the size of the last answer only.
    bytes = r.raw.size();
  }
  std::printf("  %-34s p50 %7.1f ms  p95 %7.1f ms  (%zu requests, %zu bytes)\n", label.c_str(),
              percentile(times, 0.5), percentile(times, 0.95), times.size(), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  // An argument that is not a number reads as 0 and is raised to 1, so `percentile` gets at least
  // one time.
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;

  for (int days : {0, 120, 400}) programStartup(days);
  // The returned site is dropped at once, as only its start-up figures are wanted here.
  start(0, "no history");
  start(40, "the signed shifts' days only");

  {
    // The block ends this site before the one with the longer history is built, and the client,
    // declared later, goes first.
    auto host = start(120, "default");
    auto client = signedIn(host->port(), "supervisor");
    // Read once from the site's own clock, so the ranges below share the same end.
    const Millis now = host->run([](Sim& s) { return s.now(); });
    std::printf("summary on the default site:\n");
    figure(*client, "90 days by hour", now - 90 * kDay, now, "hour", count);
    figure(*client, "90 days by day", now - 90 * kDay, now, "day", count);
    figure(*client, "90 days by hour, CSV", now - 90 * kDay, now, "hour", count,
           "/api/reports/summary.csv");
    // The range is the last 12 hours, wherever midnight falls.
    figure(*client, "today by hour", now - 12 * kHour, now, "hour", count);
  }
  {
    auto host = start(400, "long history");
    auto client = signedIn(host->port(), "supervisor");
    const Millis now = host->run([](Sim& s) { return s.now(); });
    std::printf("summary on the site with 400 history days:\n");
    figure(*client, "365 days by month", now - 365 * kDay, now, "month", count);
    figure(*client, "365 days by day", now - 365 * kDay, now, "day", count);
    // The heaviest grouping here: 365 days make 8,760 hours, against 365 days in the figure
    // before.
    figure(*client, "365 days by hour", now - 365 * kDay, now, "hour", count);
    figure(*client, "365 days by hour, CSV", now - 365 * kDay, now, "hour", count,
           "/api/reports/summary.csv");
  }
  return 0;
}
