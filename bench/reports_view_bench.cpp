// The reports under a long period: the demo site's summary of 90 days grouped by hour (2,160
// buckets). Measures, from choosing "Hour" in the page to the frame that shows every chart
// painted (p50, p95 over the runs; each run a fresh period, so the summary is asked and drawn
// anew), and prints the size of the page's HTML and of the largest render sent.
//
// Usage: reports_view_bench [--runs N]   (needs a display)

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/booth_bench_host.hpp"

namespace {

using nlohmann::json;

// Every chart drawn, for a grouping with at least `min` and at most `max` buckets.
std::string chartsPainted(int min, int max) {
  return "(() => { const b = document.querySelector('[data-testid=report-body]'); if (!b) return false;"
         " const hits = b.querySelector('[data-testid=report-chart-flow] .chart-hits');"
         " const n = hits ? Number(hits.dataset.categories) : 0;"
         " if (n < " + std::to_string(min) + " || n > " + std::to_string(max) + ") return false;"
         " const svgs = b.querySelectorAll('svg');"
         " return svgs.length >= 5 && [...svgs].every((s) => s.getBoundingClientRect().width > 0); })()";
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
      return 2;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "reports_view_bench needs a display (e.g. Xvfb :99 & DISPLAY=:99)\n");
    return 2;
  }
  bench::BoothBench booth(20);
  if (!booth.waitForBooth(60)) {
    std::fprintf(stderr, "the booth did not come up with the live channel open\n");
    return 1;
  }
  booth.evaluate("[...document.querySelectorAll('button.nav-link')].find((b) => b.textContent === 'Raportet' ||"
                 " b.textContent === 'Reports').click(); true");
  if (!booth.runUntil([&] { return booth.evaluate(chartsPainted(1, 100)) == true; }, 30)) {
    std::fprintf(stderr, "the reports did not show\n");
    return 1;
  }

  std::size_t largestRender = 0;
  gint64 changedAt = 0, paintedAt = 0, bigSentAt = 0;
  long long lastSeq = -1;
  booth.onRender = [&](const json& render, gint64 at) {
    if (!changedAt) return;
    lastSeq = render.value("seq", -1LL);
    const std::size_t size = render.dump().size();
    largestRender = std::max(largestRender, size);
    if (size > 100'000) bigSentAt = at;
  };
  booth.onPainted = [&](long long seq, gint64 at) {
    if (changedAt && seq == lastSeq) paintedAt = at;
  };

  std::vector<double> ms, sentMs;
  std::size_t pageHtml = 0;
  for (int r = 0; r < runs; ++r) {
    // A new moment: another preset, then 90 days again (grouped by month).
    booth.evaluate("document.querySelector('[data-testid=report-presets] button:nth-child(2)').click(); true");
    booth.runFor(0.5);
    booth.evaluate("document.querySelector('[data-testid=report-presets] button:nth-child(4)').click(); true");
    booth.runUntil([&] {
      return booth.evaluate("document.querySelector('[data-testid=reports-view]').dataset.bucket === 'month'") == true &&
             booth.evaluate(chartsPainted(1, 100)) == true;
    }, 30);
    booth.runFor(0.3);
    paintedAt = 0;
    bigSentAt = 0;
    lastSeq = -1;
    changedAt = g_get_monotonic_time();
    booth.evaluate("(() => { const s = document.querySelector('[data-testid=report-bucket]'); s.value = 'hour';"
                   " s.dispatchEvent(new Event('change', { bubbles: true })); return true; })()");
    const bool shown = booth.runUntil([&] { return paintedAt != 0 && booth.evaluate(chartsPainted(2000, 100000)) == true; }, 30);
    booth.runFor(0.3);  // anything the page sent after it
    if (shown) ms.push_back(static_cast<double>(paintedAt - changedAt) / 1000.0);
    if (shown && bigSentAt) sentMs.push_back(static_cast<double>(bigSentAt - changedAt) / 1000.0);
    else
      std::fprintf(stderr, "run %d: not shown (bucket %s, %s buckets drawn)\n", r,
                   booth.evaluate("document.querySelector('[data-testid=reports-view]').dataset.bucket").dump().c_str(),
                   booth.evaluate("Number(document.querySelector('[data-testid=report-chart-flow] .chart-hits').dataset.categories)").dump().c_str());
    changedAt = 0;
    pageHtml = booth.evaluate("document.getElementById('root').innerHTML.length").get<std::size_t>();
  }
  const int buckets = booth.evaluate("Number(document.querySelector('[data-testid=report-chart-flow] .chart-hits').dataset.categories)").get<int>();
  std::printf("reports_view_bench: 90 days by hour (%d buckets), %d runs\n", buckets, runs);
  if (ms.empty()) {
    std::printf("  nothing painted\n");
    return 1;
  }
  std::printf("  Hour chosen -> every chart painted: p50 %.1f ms   p95 %.1f ms   max %.1f ms   (%zu runs)\n",
              bench::percentile(ms, 50), bench::percentile(ms, 95), *std::max_element(ms.begin(), ms.end()), ms.size());
  if (!sentMs.empty())
    std::printf("  of which Hour chosen -> the charts' render sent (answer read, built, written): p50 %.1f ms   p95 %.1f ms\n",
                bench::percentile(sentMs, 50), bench::percentile(sentMs, 95));
  std::printf("  page HTML %zu characters; largest render sent %zu bytes\n", pageHtml, largestRender);
  std::fflush(stdout);
  return 0;
}
