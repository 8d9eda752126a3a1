// The wash operator's screen left open with a busy queue: the terminal against the demo site in
// one process, signed in, on /wash with 300 open and 50 finished orders (answered by the
// benchmark in the demo site's place). The open orders are read every 5 s and the finished ones
// every 15 s; at each read of the open orders one order changes (done, or open again), as when
// the bay's work goes on, so every such read has a row to patch. Prints, over the run:
//   - CPU as a share of one core, of the terminal (this process without the demo site's thread)
//     and of its web process;
//   - resident memory of both at the start and the end, with samples in between, so that growth
//     shows;
//   - from the open orders' answer reaching the interface to the page having painted the patch
//     (the second animation frame after it): p50 and p95; and the renders' sizes.
// It prints figures; it never fails on a time.
//
// Usage: wash_view_bench [--seconds N] [--open N] [--finished N]   (needs a display)

#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/booth_bench_host.hpp"
#include "sim/sim.hpp"
#include "sim/testing/sim_host.hpp"
#include "wash/testing/wash_answers.hpp"

namespace {

using nlohmann::json;

std::string pathOf(const std::string& url) {
  const auto scheme = url.find("://");
  const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return slash == std::string::npos ? "/" : url.substr(slash);
}

json openOrders(int n) {
  json list = json::array();
  for (int i = 0; i < n; ++i) {
    const std::string id = "W" + std::to_string(10000 + i);
    list.push_back(wash::testing::order(
        id, {{"identity", "T-" + std::to_string(500000 + i)},
             {"categoryName", i % 3 == 0 ? "SUV/Van" : "Car"},
             {"serviceName", i % 2 ? "Full" : "Exterior"},
             {"priceMinor", 500 + 100 * (i % 5)},
             {"payAt", i % 4 == 0 ? "booth" : "bay"},
             {"status", i % 5 == 0 ? "done" : "open"},
             {"createdAt", "2026-12-18T0" + std::to_string(7 + i % 3) + ":" + std::to_string(10 + i % 50) + ":00Z"}}));
  }
  return list;
}

json finishedOrders(int n) {
  json list = json::array();
  for (int i = 0; i < n; ++i) {
    const bool voided = i % 7 == 0;
    list.push_back(wash::testing::order(
        "F" + std::to_string(i), {{"status", voided ? "void" : "done"},
                                  {"closed", true},
                                  {"voidReason", voided ? json("wrong ticket") : json()},
                                  {"voidBy", voided ? json("besa") : json()},
                                  {"doneAt", voided ? json() : json("2026-12-18T06:30:00Z")},
                                  {"paidAt", voided ? json() : json("2026-12-18T06:40:00Z")},
                                  {"tender", voided ? json() : json(i % 2 ? "card" : "cash")},
                                  {"doneBy", "ana"},
                                  {"paidBy", voided ? json() : json("genti")}}));
  }
  return wash::testing::orders(std::move(list));
}

struct Sample {
  double atSeconds;
  long selfKb;
  long webKb;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 600;
  int openCount = 300;
  int finishedCount = 50;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      seconds = std::max(10.0, std::atof(argv[++i]));
    } else if (std::strcmp(argv[i], "--open") == 0 && i + 1 < argc) {
      openCount = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--finished") == 0 && i + 1 < argc) {
      finishedCount = std::max(0, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--open N] [--finished N]\n", argv[0]);
      return 2;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "wash_view_bench needs a display (e.g. Xvfb :99 & DISPLAY=:99)\n");
    return 2;
  }

  json open = openOrders(openCount);
  long long openReads = 0, recentReads = 0;
  const std::string offerText = wash::testing::offer().dump();
  const std::string finishedText = finishedOrders(finishedCount).dump();
  bench::BoothBench booth(20);
  booth.serve = [&](const std::string& method, const std::string& url,
                    const std::optional<std::string>&) -> std::optional<bench::BoothBench::Served> {
    if (method != "GET") return std::nullopt;
    const std::string path = pathOf(url);
    if (path == "/api/carwash/settings") return bench::BoothBench::Served{200, offerText};
    if (path == "/api/carwash/orders?scope=recent") {
      ++recentReads;
      return bench::BoothBench::Served{200, finishedText};
    }
    if (path == "/api/carwash/orders?scope=open") {
      // One order moves on at each read.
      json& o = open[static_cast<std::size_t>(openReads % openCount)];
      o["status"] = o["status"] == "done" ? "open" : "done";
      ++openReads;
      return bench::BoothBench::Served{200, wash::testing::orders(open).dump()};
    }
    return std::nullopt;
  };
  if (!booth.waitForBooth(60)) {
    std::fprintf(stderr, "the booth did not come up with the live channel open\n");
    return 1;
  }
  booth.runFor(1);
  booth.evaluate(
      "(() => { const n = [...document.querySelectorAll('button.nav-link')].find((e) => e.textContent.trim() === 'Lavazh'"
      " || e.textContent.trim() === 'Car wash'); n.click(); return true; })()");
  const std::string rowsShown =
      "document.querySelectorAll('[data-testid=wash-row]').length === " + std::to_string(openCount) +
      " && document.querySelectorAll('[data-testid=wash-finished-row]').length === " + std::to_string(std::min(finishedCount, 50));
  if (!booth.runUntil([&] { return booth.evaluate(rowsShown) == true; }, 60)) {
    std::fprintf(stderr, "the wash view did not show its orders\n");
    return 1;
  }
  booth.runFor(5);
  const std::size_t pageHtml = booth.evaluate("document.getElementById('root').innerHTML.length").get<std::size_t>();

  // From each open orders' answer to the page having painted the render after it.
  std::deque<gint64> answered;           // answers waiting for their render
  std::vector<std::pair<long long, gint64>> rendered;  // render seq, answer time
  std::vector<double> pollToPaint;
  std::vector<double> renderBytes;
  long long renders = 0;
  booth.onAnswer = [&](const std::string& method, const std::string& url, int status, std::size_t, gint64 at) {
    if (method == "GET" && status == 200 && pathOf(url) == "/api/carwash/orders?scope=open") answered.push_back(at);
  };
  booth.onRender = [&](const json& render, gint64) {
    ++renders;
    renderBytes.push_back(static_cast<double>(render.dump().size()));
    if (answered.empty()) return;
    rendered.emplace_back(render.value("seq", -1LL), answered.front());
    answered.clear();
  };
  booth.onPainted = [&](long long seq, gint64 at) {
    for (auto it = rendered.begin(); it != rendered.end(); ++it) {
      if (it->first != seq) continue;
      pollToPaint.push_back(static_cast<double>(at - it->second) / 1000.0);
      rendered.erase(it);
      break;
    }
  };

  const double sim0 = booth.site().run([](sim::Sim&) { return bench::threadCpuSeconds(); });
  const double self0 = bench::selfCpuSeconds(), web0 = bench::webCpuSeconds();
  const long long reads0 = openReads, recent0 = recentReads;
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
  booth.onAnswer = nullptr;
  booth.onRender = nullptr;
  booth.onPainted = nullptr;

  std::printf("wash_view_bench: /wash with %d open and %d finished orders, left for %.0f s (page HTML %zu characters)\n",
              openCount, finishedCount, wall, pageHtml);
  std::printf("  reads: open orders %lld, finished %lld\n", openReads - reads0, recentReads - recent0);
  std::printf("  CPU: terminal process %.2f s = %.2f %% of a core (demo site thread %.2f s taken out); "
              "web process %.2f s = %.2f %% of a core\n",
              terminal, 100 * terminal / wall, sim1 - sim0, web1 - web0, 100 * (web1 - web0) / wall);
  if (pollToPaint.empty()) {
    std::printf("  poll -> paint: nothing painted\n");
  } else {
    std::printf("  poll -> paint (answer received -> patch painted): p50 %.1f ms   p95 %.1f ms   max %.1f ms   (%zu reads)\n",
                bench::percentile(pollToPaint, 50), bench::percentile(pollToPaint, 95),
                *std::max_element(pollToPaint.begin(), pollToPaint.end()), pollToPaint.size());
  }
  if (!renderBytes.empty())
    std::printf("  renders %lld: p50 %.0f bytes, max %.0f bytes\n", renders, bench::percentile(renderBytes, 50),
                *std::max_element(renderBytes.begin(), renderBytes.end()));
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
