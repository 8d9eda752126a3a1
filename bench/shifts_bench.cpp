// The shift history and the drawer under a long history: the demo site holds 3,000 closed shifts
// and the open booth shift 1,000 ledger events. Measures, from the click in the page to the frame
// that shows the result painted: a card chosen to its detail, and a timeframe preset to its list
// (p50, p95 over the runs). Then leaves the drawer open with the shift current and prints the CPU
// of the terminal and of its web process, and their memory at the start and the end.
//
// Usage: shifts_bench [--runs N] [--idle-seconds N]   (needs a display)

#include <gtk/gtk.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/booth_bench_host.hpp"
#include "sim/sim.hpp"
#include "sim/testing/sim_host.hpp"

namespace {

using nlohmann::json;

// Click-to-painted: the renders sent after a click, and when the last of them was painted once
// the page stopped changing.
struct ClickTimer {
  bench::BoothBench& booth;
  gint64 clickedAt = 0;
  long long firstSeq = -1;
  long long lastSeq = -1;
  gint64 firstPainted = 0;
  gint64 lastPainted = 0;

  explicit ClickTimer(bench::BoothBench& b) : booth(b) {
    booth.onRender = [this](const json& render, gint64 at) {
      if (!clickedAt || at < clickedAt) return;
      const long long seq = render.value("seq", -1LL);
      if (firstSeq < 0) firstSeq = seq;
      lastSeq = seq;
    };
    booth.onPainted = [this](long long seq, gint64 at) {
      if (seq == firstSeq && !firstPainted) firstPainted = at;
      if (seq == lastSeq) lastPainted = at;
    };
  }
  ~ClickTimer() {
    booth.onRender = nullptr;
    booth.onPainted = nullptr;
  }

  // Runs `script` (a click) and waits until the page has been quiet for `quietSeconds`; returns
  // {first paint, last paint} in ms after the click (negative: nothing painted).
  std::pair<double, double> measure(const std::string& script, double quietSeconds = 0.6) {
    firstSeq = lastSeq = -1;
    firstPainted = lastPainted = 0;
    clickedAt = g_get_monotonic_time();
    booth.evaluate(script);
    long long seenSeq = -2;
    gint64 quietSince = g_get_monotonic_time();
    booth.runUntil(
        [&] {
          if (lastSeq != seenSeq) {
            seenSeq = lastSeq;
            quietSince = g_get_monotonic_time();
          }
          const bool painted = lastSeq < 0 || lastPainted != 0;
          return painted && g_get_monotonic_time() - quietSince > static_cast<gint64>(quietSeconds * 1e6);
        },
        30);
    const gint64 origin = clickedAt;
    clickedAt = 0;
    return {firstPainted ? static_cast<double>(firstPainted - origin) / 1000.0 : -1.0,
            lastPainted ? static_cast<double>(lastPainted - origin) / 1000.0 : -1.0};
  }
};

void printFigures(const char* what, std::vector<double> ms) {
  ms.erase(std::remove_if(ms.begin(), ms.end(), [](double v) { return v < 0; }), ms.end());
  if (ms.empty()) {
    std::printf("  %s: nothing painted\n", what);
    return;
  }
  std::printf("  %s: p50 %.1f ms   p95 %.1f ms   max %.1f ms   (%zu runs)\n", what, bench::percentile(ms, 50),
              bench::percentile(ms, 95), *std::max_element(ms.begin(), ms.end()), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  double idleSeconds = 60;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--idle-seconds") == 0 && i + 1 < argc) {
      idleSeconds = std::max(1.0, std::atof(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--idle-seconds N]\n", argv[0]);
      return 2;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "shifts_bench needs a display (e.g. Xvfb :99 & DISPLAY=:99)\n");
    return 2;
  }

  bench::BoothBench booth(20);
  if (!booth.waitForBooth(60)) {
    std::fprintf(stderr, "the booth did not come up with the live channel open\n");
    return 1;
  }
  // 3,000 closed shifts over the last 40 days on both tills, and 1,000 events in the open shift.
  const std::size_t shiftsBefore = booth.site().run([](sim::Sim& s) {
    const sim::Millis now = s.now();
    const sim::Millis day = 24LL * 3600 * 1000;
    for (int i = 0; i < 3000; ++i) {
      sim::Shift shift;
      shift.id = "bench-" + std::to_string(i);
      shift.till = i % 3 == 2 ? "carwash" : "booth";
      shift.operatorName = i % 3 == 0 ? "operator1" : i % 3 == 1 ? "operator2" : "washer";
      shift.startedAt = now - 40 * day + (i * 40 * day) / 3000;
      shift.closedAt = shift.startedAt + 8 * 3600 * 1000;
      shift.openingFloatMinor = 5000;
      shift.figures.paymentCount = 10 + i % 30;
      shift.figures.cashTotalMinor = 100 * (50 + i % 400);
      shift.figures.cardTotalMinor = 100 * (20 + i % 300);
      shift.figures.ticketTotalMinor = shift.figures.cashTotalMinor + shift.figures.cardTotalMinor;
      s.closedShifts.push_back(std::move(shift));
    }
    for (int i = 0; i < 1000; ++i) {
      s.record({"payment", "BENCH-" + std::to_string(i), std::nullopt, std::nullopt, std::nullopt, "manual",
                {{"amountMinor", 250}, {"currency", "EUR"}, {"tender", i % 4 == 0 ? "card" : "cash"}, {"till", "booth"}}});
    }
    return s.closedShifts.size();
  });
  booth.runFor(3);  // the live messages of those events reach the booth

  // The shift history, every period.
  booth.evaluate("[...document.querySelectorAll('button.nav-link')].find((b) => b.getAttribute('href') === '/shifts' ||"
                 " b.textContent === 'Turnet' || b.textContent === 'Shifts').click(); true");
  if (!booth.runUntil([&] { return booth.evaluate("!!document.querySelector('[data-testid=shift-card]')") == true; }, 30)) {
    std::fprintf(stderr, "the shift history did not show\n");
    return 1;
  }
  ClickTimer timer(booth);
  // Preset to list: between all 3,000 and the last week.
  std::vector<double> presetFirst, presetList, cardFirst, cardLast;
  auto preset = [&](const char* key) {
    const std::string script = std::string("document.querySelector('[data-testid=shift-presets] button:nth-child(") + key +
                               ")').click(); true";
    return timer.measure(script);
  };
  for (int r = 0; r < runs; ++r) {
    auto [first, last] = preset(r % 2 == 0 ? "4" : "2");  // all, last week
    presetFirst.push_back(first);
    presetList.push_back(last);
  }
  // Back to all, then card to detail across the list.
  preset("4");
  const int cards = booth.evaluate("document.querySelectorAll('[data-testid=shift-card]').length").get<int>();
  for (int r = 0; r < runs; ++r) {
    const int index = 1 + (r * 37) % std::max(1, std::min(cards, 200));
    auto [first, last] = timer.measure("document.querySelectorAll('[data-testid=shift-card]')[" + std::to_string(index) +
                                       "].click(); true");
    cardFirst.push_back(first);
    cardLast.push_back(last);
  }

  std::printf("shifts_bench: %zu closed shifts at the demo site, 1000 events in the open booth shift, %d runs each\n",
              shiftsBefore, runs);
  std::printf("  cards listed on \"All\": %d\n", cards);
  printFigures("preset -> first paint", presetFirst);
  printFigures("preset -> list painted (the page quiet after it)", presetList);
  printFigures("card -> detail painted", cardFirst);
  printFigures("card -> activity painted (the page quiet after it)", cardLast);

  // The drawer left open with the shift current.
  booth.onRender = nullptr;
  booth.onPainted = nullptr;
  booth.evaluate("[...document.querySelectorAll('button.nav-link')].find((b) => b.textContent === 'Arka' ||"
                 " b.textContent === 'Drawer').click(); true");
  booth.runFor(5);
  const double sim0 = booth.site().run([](sim::Sim&) { return bench::threadCpuSeconds(); });
  const double self0 = bench::selfCpuSeconds(), web0 = bench::webCpuSeconds();
  const long self0Kb = bench::residentKb(getpid()), web0Kb = bench::webResidentKb();
  const long long renders0 = booth.rendersSent();
  const gint64 t0 = g_get_monotonic_time();
  booth.runFor(idleSeconds);
  const double wall = static_cast<double>(g_get_monotonic_time() - t0) / 1e6;
  const double sim1 = booth.site().run([](sim::Sim&) { return bench::threadCpuSeconds(); });
  const double terminal = (bench::selfCpuSeconds() - self0) - (sim1 - sim0);
  const double web = bench::webCpuSeconds() - web0;
  std::printf("  drawer open, shift current, %.0f s: terminal %.2f %% of a core, web process %.2f %%, %lld renders;"
              " memory terminal %ld -> %ld kB, web %ld -> %ld kB\n",
              wall, 100 * terminal / wall, 100 * web / wall, booth.rendersSent() - renders0, self0Kb,
              bench::residentKb(getpid()), web0Kb, bench::webResidentKb());
  std::fflush(stdout);
  return 0;
}
