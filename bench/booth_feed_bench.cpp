// Live feed under load: the booth, holding a full feed (200 events) and 500 vehicles inside,
// receives `ledger` messages at a steady rate (200 a second by default) for 30 s. For every
// message it measures the time from its arrival at the terminal's WebSocket client to the moment
// the page has painted the first render that shows it, and prints p50 and p99 of that time,
// renders per second, the CPU used by the terminal (this process without the demo site's and the
// load generator's threads) and by its web process, and whether a backlog builds up (messages not
// yet painted when the load stops, latency growing from one 5-second window to the next). It
// prints figures; it never fails on a time.
//
// Usage: booth_feed_bench [--seconds N] [--rate PER_SECOND] [--inside N]   (needs a display)

#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/booth_bench_host.hpp"
#include "sim/sim.hpp"
#include "sim/testing/sim_host.hpp"

using nlohmann::json;
using bench::percentile;
using bench::threadCpuSeconds;

namespace {

struct Arrival {
  std::string id;
  gint64 at = 0;
  long long seq = 0;    // the first render that shows it
  gint64 painted = 0;   // when that render had been painted
  bool measured = false;
};

// Sends `ledger` events from the demo site at `rate` a second for `seconds` (on its own thread:
// each batch is handed to the site's thread, which broadcasts it).
struct Load {
  sim::testing::SimHost& site;
  std::vector<std::pair<std::string, std::string>> cars;  // identity, plate
  std::atomic<long long> sent{0};
  double cpuSeconds = 0;  // this thread's own

  void run(double rate, double seconds) {
    const double cpu0 = threadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const long long total = std::llround(rate * seconds);
    long long done = 0;
    while (done < total) {
      const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const long long due = std::min(total, static_cast<long long>(elapsed * rate) + 1);
      if (due > done) {
        const long long from = done;
        site.run([&](sim::Sim& s) {
          for (long long i = from; i < due; ++i) {
            const auto& car = cars[static_cast<std::size_t>(i) % cars.size()];
            s.record({"payment", car.first, std::nullopt, car.second, std::nullopt, "paystation",
                      {{"amountMinor", 1500}, {"currency", "EUR"}, {"tender", "card"}, {"till", "booth"}}});
          }
        });
        done = due;
        sent = done;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    cpuSeconds = threadCpuSeconds() - cpu0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 30, rate = 200;
  int inside = 500;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::max(1.0, std::atof(argv[++i]));
    } else if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc) {
      rate = std::max(1.0, std::atof(argv[++i]));
    } else if (std::strcmp(argv[i], "--inside") == 0 && i + 1 < argc) {
      inside = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--rate PER_SECOND] [--inside N]\n", argv[0]);
      return 2;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "booth_feed_bench needs a display (e.g. Xvfb :99 & DISPLAY=:99)\n");
    return 2;
  }

  bench::BoothBench booth(inside);
  if (!booth.waitForBooth(60)) {
    std::fprintf(stderr, "the booth did not come up with the live channel open\n");
    return 1;
  }
  booth.runFor(3);  // first fetches and renders

  Load load{booth.site(), {}};
  load.cars = booth.site().run([](sim::Sim& s) {
    std::vector<std::pair<std::string, std::string>> cars;
    for (const auto& p : s.sessions)
      if (p.open) cars.emplace_back(p.identity, p.plate.value_or(""));
    return cars;
  });

  // What the benchmark itself costs on the main thread (parsing frames, matching renders).
  double ownCpu = 0;
  std::vector<Arrival> arrivals;
  std::size_t unmatched = 0;               // first arrival not yet shown by a render
  std::map<long long, std::pair<std::size_t, std::size_t>> shownBy;  // render → arrivals [first, last)
  bool measuring = false;
  long long rendersMeasured = 0;

  booth.onFrame = [&](const std::string& text, gint64 at) {
    const double c0 = threadCpuSeconds();
    json m = json::parse(text, nullptr, false);
    if (m.is_object() && m.value("kind", "") == "ledger" && m.contains("event") && m["event"].is_object()) {
      Arrival a;
      a.id = m["event"].value("id", "");
      a.at = at;
      a.measured = measuring;
      arrivals.push_back(std::move(a));
    }
    ownCpu += threadCpuSeconds() - c0;
  };
  std::map<std::string, long long> partsSent;  // during the measured run, by part (rows grouped)
  long long bytesSent = 0;
  booth.onRender = [&](const json& render, gint64) {
    const double c0 = threadCpuSeconds();
    if (measuring) {
      ++rendersMeasured;
      for (const auto& part : render.value("parts", json::array())) {
        const std::string id = part.value("id", "");
        ++partsSent[id.rfind("session-", 0) == 0 ? "session-*" : id.rfind("feed-event-", 0) == 0 ? "feed-event-*" : id];
        bytesSent += static_cast<long long>(part.value("html", "").size());
      }
    }
    std::string html;
    for (const auto& part : render.value("parts", json::array())) html += part.value("html", "");
    const long long seq = render["seq"].get<long long>();
    // The feed lists the newest first: the newest arrival this render shows marks all before it.
    for (std::size_t i = arrivals.size(); i > unmatched; --i) {
      const Arrival& a = arrivals[i - 1];
      if (!a.id.empty() && html.find("\"" + a.id + "\"") != std::string::npos) {
        for (std::size_t k = unmatched; k < i; ++k) arrivals[k].seq = seq;
        shownBy[seq] = {unmatched, i};
        unmatched = i;
        break;
      }
    }
    ownCpu += threadCpuSeconds() - c0;
  };
  booth.onPainted = [&](long long seq, gint64 at) {
    auto it = shownBy.find(seq);
    if (it == shownBy.end()) return;
    for (std::size_t k = it->second.first; k < it->second.second; ++k) arrivals[k].painted = at;
    shownBy.erase(it);
  };

  // Fill the feed to its 200 events, then let it settle.
  {
    std::thread fill([&] { load.run(rate, 200.0 / rate); });
    booth.runUntil([&] { return load.sent.load() >= 200 && arrivals.size() >= 200; }, 60);
    fill.join();
    booth.runFor(3);
  }
  const long long feedBefore = static_cast<long long>(arrivals.size());

  // The measured run.
  const double simCpu0 = booth.site().run([](sim::Sim&) { return threadCpuSeconds(); });
  const json pageStats0 = booth.evaluate("window.varnellRuntime.stats()");
  const double self0 = bench::selfCpuSeconds(), web0 = bench::webCpuSeconds(), own0 = ownCpu;
  const gint64 t0 = g_get_monotonic_time();
  measuring = true;
  Load run{booth.site(), load.cars};
  std::atomic<bool> pumping{true};
  std::thread pump([&] {
    run.run(rate, seconds);
    pumping = false;
  });
  booth.runUntil([&] { return !pumping.load(); }, seconds + 120);
  pump.join();
  // Let the last frames reach the client.
  booth.runUntil([&] { return static_cast<long long>(arrivals.size()) >= feedBefore + run.sent.load(); }, 10);
  const gint64 t1 = g_get_monotonic_time();
  measuring = false;
  const double self1 = bench::selfCpuSeconds(), web1 = bench::webCpuSeconds(), own1 = ownCpu;
  const json pageStats1 = booth.evaluate("window.varnellRuntime.stats()");
  const double simCpu1 = booth.site().run([](sim::Sim&) { return threadCpuSeconds(); });
  const long long renders = rendersMeasured;

  std::size_t notPaintedAtEnd = 0, measuredCount = 0;
  for (const Arrival& a : arrivals)
    if (a.measured) {
      ++measuredCount;
      if (!a.painted || a.painted > t1) ++notPaintedAtEnd;
    }
  const bool drained = booth.runUntil(
      [&] {
        for (const Arrival& a : arrivals)
          if (a.measured && !a.painted) return false;
        return true;
      },
      15);
  const double drainMs = static_cast<double>(g_get_monotonic_time() - t1) / 1000.0;

  std::vector<double> latency;
  std::map<int, std::vector<double>> windows;  // 5-second windows of arrival time
  for (const Arrival& a : arrivals) {
    if (!a.measured || !a.painted) continue;
    const double ms = static_cast<double>(a.painted - a.at) / 1000.0;
    latency.push_back(ms);
    windows[static_cast<int>((a.at - t0) / 5'000'000)].push_back(ms);
  }

  const double wall = static_cast<double>(t1 - t0) / 1e6;
  const double shellCpu = (self1 - self0) - (simCpu1 - simCpu0) - run.cpuSeconds - (own1 - own0);
  std::printf("booth_feed_bench: %d vehicles inside, feed full (%lld events before the run), "
              "%.0f ledger messages/s for %.1f s\n",
              inside, feedBefore, rate, seconds);
  std::printf("  messages sent %lld, received %zu (%.1f/s)\n", run.sent.load(), measuredCount,
              static_cast<double>(measuredCount) / wall);
  std::printf("  arrival -> painted  p50 %.1f ms   p99 %.1f ms   max %.1f ms   (%zu painted)\n",
              percentile(latency, 50), percentile(latency, 99), percentile(latency, 100), latency.size());
  std::printf("  renders %lld in %.1f s = %.1f renders/s (%.1f messages per render)\n", renders, wall,
              static_cast<double>(renders) / wall,
              renders ? static_cast<double>(measuredCount) / static_cast<double>(renders) : 0.0);
  std::printf("  CPU: terminal process %.2f s = %.0f %% of a core (demo site thread %.2f s and load thread %.2f s "
              "and benchmark bookkeeping %.2f s taken out); web process %.2f s = %.0f %% of a core\n",
              shellCpu, 100 * shellCpu / wall, simCpu1 - simCpu0, run.cpuSeconds, own1 - own0, web1 - web0,
              100 * (web1 - web0) / wall);
  std::printf("  terminal CPU per ledger message: %.2f ms; sent to the page: %.0f bytes per message in %lld renders, parts:",
              measuredCount ? 1000.0 * shellCpu / static_cast<double>(measuredCount) : 0.0,
              measuredCount ? static_cast<double>(bytesSent) / static_cast<double>(measuredCount) : 0.0, renders);
  for (const auto& [id, n] : partsSent) std::printf(" %s×%lld", id.empty() ? "root" : id.c_str(), n);
  std::printf("\n");
  if (pageStats0.is_object() && pageStats1.is_object()) {
    const double n = pageStats1.value("renders", 0.0) - pageStats0.value("renders", 0.0);
    const double ms = pageStats1.value("patchMs", 0.0) - pageStats0.value("patchMs", 0.0);
    std::printf("  page script patching the renders: %.2f ms per render (%.0f renders), %.0f %% of a core\n",
                n > 0 ? ms / n : 0.0, n, 100 * ms / 1000 / wall);
  }
  std::printf("  backlog: %zu of %zu messages not yet painted when the load stopped; %s after %.0f ms\n",
              notPaintedAtEnd, measuredCount, drained ? "all painted" : "still not all painted", drainMs);
  std::printf("  p50 latency by 5-second window of arrival:");
  for (const auto& [w, v] : windows) std::printf(" [%ds] %.1f", w * 5, percentile(v, 50));
  std::printf(" ms\n");
  std::fflush(stdout);
  booth.onFrame = nullptr;
  booth.onRender = nullptr;
  booth.onPainted = nullptr;
  return 0;
}
