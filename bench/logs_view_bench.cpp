// The system log under a large store: the demo site holds 100,000 log entries (every level, both
// sources, repeats, contexts, stacks and its hostile lines) and the administrator reads them.
// Measures, from the action in the page to the frame that shows its result painted (p50, p95
// over the runs):
//   - the Logs tab chosen (from the Backup tab) to the newest 500 rows painted;
//   - a filter changed and Apply pressed to the filtered list painted;
//   - a row with details clicked to its details painted;
// and for the 15 s refresh with nothing new, the bytes sent to the page and the time from the
// answer to the frame painted. Each time is split where it is spent: until the site's answer
// reached the terminal, the terminal until the render was sent, the page until it was painted.
//
// Usage: logs_view_bench [--runs N] [--refreshes N] [--log-lines N]   (needs a display)

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/booth_bench_host.hpp"
#include "sim/options.hpp"

namespace {

using nlohmann::json;

double ms(gint64 from, gint64 to) { return static_cast<double>(to - from) / 1000.0; }

// What happened after one action: the renders sent (with their size and when each was painted)
// and the answers of the log reads.
struct Step {
  gint64 startedAt = 0;
  struct Render {
    long long seq;
    gint64 sentAt;
    std::size_t bytes;
    gint64 paintedAt = 0;
  };
  std::vector<Render> renders;
  gint64 answerAt = 0;  // the first log read answered after the start
  std::size_t answerBytes = 0;
  gint64 lastChange = 0;
  double patchMs = 0;  // the page's script patching the renders (the engine's style, layout, paint not counted)

  bool painted() const {
    return std::all_of(renders.begin(), renders.end(), [](const Render& r) { return r.paintedAt != 0; });
  }
  // The first render sent at or after `t` (null when none).
  const Render* firstFrom(gint64 t) const {
    for (const auto& r : renders)
      if (r.sentAt >= t) return &r;
    return nullptr;
  }
  std::size_t bytesFrom(gint64 t) const {
    std::size_t n = 0;
    for (const auto& r : renders)
      if (r.sentAt >= t) n += r.bytes;
    return n;
  }
};

class Recorder {
 public:
  explicit Recorder(bench::BoothBench& b) : booth_(b) {
    booth_.onRender = [this](const json& render, gint64 at) {
      if (!step_) return;
      step_->renders.push_back({render.value("seq", -1LL), at, render.dump().size()});
      step_->lastChange = at;
    };
    booth_.onPainted = [this](long long seq, gint64 at) {
      if (!step_) return;
      for (auto& r : step_->renders)
        if (r.seq == seq && !r.paintedAt) r.paintedAt = at;
    };
    booth_.onRequest = [this](const std::string& method, const std::string& url, gint64 at) {
      if (method == "GET" && url.find("/api/logs") != std::string::npos) lastLogRequest_ = at;
    };
    booth_.onAnswer = [this](const std::string& method, const std::string& url, int, std::size_t bytes, gint64 at) {
      if (!step_ || method != "GET" || url.find("/api/logs") == std::string::npos || step_->answerAt) return;
      step_->answerAt = at;
      step_->answerBytes = bytes;
      step_->lastChange = at;
    };
  }
  ~Recorder() {
    booth_.onRender = nullptr;
    booth_.onPainted = nullptr;
    booth_.onRequest = nullptr;
    booth_.onAnswer = nullptr;
  }

  // Starts recording now, runs `script` (if any), and waits until the log read has answered (when
  // `wantAnswer`), `shown` holds in the page, every render is painted and nothing changed for
  // `quietSeconds`.
  Step measure(const std::string& script, bool wantAnswer, const std::string& shown, double quietSeconds = 0.5) {
    Step step;
    step.startedAt = step.lastChange = g_get_monotonic_time();
    const double patch0 = patchMs();
    step_ = &step;
    if (!script.empty()) booth_.evaluate(script);
    // The loop wakes every 20 ms: the page's quiet time ends without an event of its own.
    const guint tick = g_timeout_add(20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    booth_.runUntil(
        [&] {
          if (wantAnswer && !step.answerAt) return false;
          if (!step.painted()) return false;
          if (g_get_monotonic_time() - step.lastChange < static_cast<gint64>(quietSeconds * 1e6)) return false;
          return shown.empty() || booth_.evaluate(shown) == true;
        },
        30);
    g_source_remove(tick);
    if (!step.painted() || (wantAnswer && !step.answerAt))
      std::fprintf(stderr, "  (a step did not finish: answer %s, %zu renders, painted %s)\n", step.answerAt ? "yes" : "no",
                   step.renders.size(), step.painted() ? "yes" : "no");
    step_ = nullptr;
    step.patchMs = patchMs() - patch0;
    return step;
  }

  gint64 lastLogRequest() const { return lastLogRequest_; }
  double patchMs() {
    const json stats = booth_.evaluate("window.varnellRuntime.stats()");
    return stats.is_object() ? stats.value("patchMs", 0.0) : 0.0;
  }

 private:
  bench::BoothBench& booth_;
  Step* step_ = nullptr;
  gint64 lastLogRequest_ = 0;
};

struct Series {
  std::vector<double> values;
  void add(double v) { values.push_back(v); }
  void print(const char* what, const char* goal = nullptr) const {
    if (values.empty()) {
      std::printf("  %s: none\n", what);
      return;
    }
    std::printf("  %-58s p50 %7.1f ms   p95 %7.1f ms   max %7.1f ms   (%zu)%s%s\n", what, bench::percentile(values, 50),
                bench::percentile(values, 95), *std::max_element(values.begin(), values.end()), values.size(),
                goal ? "   goal " : "", goal ? goal : "");
  }
};

// An action whose result comes with a log read: the whole time, and its three shares.
struct ReadSeries {
  Series firstPaint, lastPaint, shown, site, terminal, page, patch, bytes;
  void add(const Step& s) {
    if (const auto* first = s.firstFrom(s.startedAt); first && first->paintedAt) firstPaint.add(ms(s.startedAt, first->paintedAt));
    if (!s.renders.empty() && s.renders.back().paintedAt) lastPaint.add(ms(s.startedAt, s.renders.back().paintedAt));
    if (!s.answerAt) return;
    const auto* after = s.firstFrom(s.answerAt);
    if (!after || !after->paintedAt) return;
    shown.add(ms(s.startedAt, after->paintedAt));
    site.add(ms(s.startedAt, s.answerAt));
    terminal.add(ms(s.answerAt, after->sentAt));
    page.add(ms(after->sentAt, after->paintedAt));
    patch.add(s.patchMs);
    bytes.add(static_cast<double>(after->bytes));
  }
  void print(const char* what, const char* goal) const {
    std::printf(" %s\n", what);
    firstPaint.print("first frame painted (a list kept from before, if any)");
    lastPaint.print("last frame painted (the list, the page quiet after it)", goal);
    shown.print("the answer's list painted (when it differed from the kept one)");
    site.print("  of which: until the site's answer reached the terminal");
    terminal.print("  of which: terminal, answer -> render sent");
    page.print("  of which: page, render sent -> painted");
    patch.print("    the page's script patching (every render of the step)");
    if (!bytes.values.empty())
      std::printf("  the answer's render: %.0f bytes (p50)\n", bench::percentile(bytes.values, 50));
  }
};

const char* kRows = "document.querySelectorAll('[data-testid=log-row]').length";

std::string clickTab(const char* sq, const char* en) {
  return std::string("[...document.querySelectorAll('[data-testid=setup-tabs] button.tab')].find((b) => b.textContent === '") +
         sq + "' || b.textContent === '" + en + "').click(); true";
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 30;
  int refreshes = 4;
  int logLines = 100000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--refreshes") == 0 && i + 1 < argc) {
      refreshes = std::max(0, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--log-lines") == 0 && i + 1 < argc) {
      logLines = std::clamp(std::atoi(argv[++i]), 0, 250000);
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--refreshes N] [--log-lines N]\n", argv[0]);
      return 2;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "logs_view_bench needs a display (e.g. Xvfb :99 & DISPLAY=:99)\n");
    return 2;
  }
  bench::BoothBench booth(20, [logLines](sim::Options& o) { o.logLines = logLines; });
  if (!booth.waitForBooth(120)) {
    std::fprintf(stderr, "the booth did not come up with the live channel open\n");
    return 1;
  }
  std::fprintf(stderr, "booth shown\n");
  booth.evaluate("[...document.querySelectorAll('button.nav-link')].find((b) => b.textContent === 'Konfigurimi' ||"
                 " b.textContent === 'Setup').click(); true");
  if (!booth.runUntil([&] { return booth.evaluate("!!document.querySelector('[data-testid=setup-tabs]')") == true; }, 30)) {
    std::fprintf(stderr, "the setup tabs did not show\n");
    return 1;
  }
  std::fprintf(stderr, "setup shown\n");
  const std::string toLogs = clickTab("Loget", "Logs");
  const std::string toBackup = clickTab("Kopje rezervë", "Backup");
  Recorder recorder(booth);

  // Tab to rows: from the Backup tab each time.
  ReadSeries tab;
  int rowsShown = 0;
  for (int r = 0; r < runs; ++r) {
    recorder.measure(toBackup, false, "!!document.querySelector('[data-testid=backup-view]')");
    const Step s = recorder.measure(toLogs, true, std::string(kRows) + " > 0");
    tab.add(s);
    rowsShown = booth.evaluate(kRows).get<int>();
    std::fprintf(stderr, "tab run %d: %d rows\n", r, rowsShown);
  }

  // Apply: a level and a source each time (12 filters in turn; a filter read before shows its
  // kept list at once, then the new answer).
  const char* levels[] = {"warn", "error", "info", ""};
  const char* sources[] = {"backend", "frontend", ""};
  ReadSeries apply;
  std::map<std::string, int> rowsOf;
  for (int r = 0; r < runs + 1; ++r) {
    const std::string level = levels[r % 4], source = sources[(r / 4) % 3];
    const std::string script =
        "(() => { const set = (id, v) => { const s = document.querySelector(`[data-testid=${id}]`); s.value = v;"
        " s.dispatchEvent(new Event('change', { bubbles: true })); }; set('logs-level', '" + level + "');"
        " set('logs-source', '" + source + "'); return true; })()";
    booth.evaluate(script);
    booth.runFor(0.3);
    const Step s = recorder.measure("document.querySelector('[data-testid=logs-apply]').click(); true", true,
                                    std::string(kRows) + " > 0");
    if (r > 0) apply.add(s);  // the first only leaves the unfiltered list
    rowsOf[level + "/" + source] = booth.evaluate(kRows).get<int>();
    std::fprintf(stderr, "apply run %d: %s/%s %d rows\n", r, level.c_str(), source.c_str(), rowsOf[level + "/" + source]);
  }
  // Back to every entry.
  booth.evaluate("document.querySelector('[data-testid=logs-clear]').click(); true");
  recorder.measure("", true, std::string(kRows) + " > 0");

  // Row to details: a different row with details each time, the open one closed first.
  Series details, detailsTerminal, detailsPatch, detailsBytes;
  const int openable = booth.evaluate("document.querySelectorAll('button.log-line-open').length").get<int>();
  for (int r = 0; r < runs && openable > 0; ++r) {
    const int index = (r * 37) % std::min(openable, 200);
    booth.evaluate("document.querySelectorAll('[data-testid=log-details]').forEach((d) =>"
                   " d.parentElement.querySelector('button.log-line-open').click()); true");
    booth.runFor(0.3);
    const Step s = recorder.measure("document.querySelectorAll('button.log-line-open')[" + std::to_string(index) +
                                        "].click(); true",
                                    false, "document.querySelectorAll('[data-testid=log-details]').length === 1");
    if (const auto* first = s.firstFrom(s.startedAt); first && first->paintedAt) {
      details.add(ms(s.startedAt, first->paintedAt));
      detailsTerminal.add(ms(s.startedAt, first->sentAt));
      detailsPatch.add(s.patchMs);
      detailsBytes.add(static_cast<double>(first->bytes));
    }
  }

  // The 15 s refresh: wait for the poll's request, then its answer and whatever it sends.
  Series refreshPaint, refreshBytes, refreshRenders, answerBytes;
  for (int r = 0; r < refreshes; ++r) {
    const gint64 before = recorder.lastLogRequest();
    booth.runUntil([&] { return recorder.lastLogRequest() != before; }, 20);
    if (recorder.lastLogRequest() == before) break;
    const Step s = recorder.measure("", true, "", 1.0);
    answerBytes.add(static_cast<double>(s.answerBytes));
    refreshBytes.add(static_cast<double>(s.bytesFrom(s.answerAt)));
    refreshRenders.add(static_cast<double>(std::count_if(s.renders.begin(), s.renders.end(),
                                                         [&](const Step::Render& x) { return x.sentAt >= s.answerAt; })));
    if (const auto* after = s.firstFrom(s.answerAt); after && after->paintedAt) refreshPaint.add(ms(s.answerAt, after->paintedAt));
  }

  std::printf("logs_view_bench: %d log entries at the demo site, %d runs each\n", logLines, runs);
  std::printf("  rows shown on the Logs tab: %d; with details: %d; per filter:", rowsShown, openable);
  for (const auto& [f, n] : rowsOf) std::printf(" %s=%d", f == "/" ? "all" : f.c_str(), n);
  std::printf("\n");
  tab.print("Logs tab -> rows painted", "150 ms p95");
  apply.print("logs.apply -> filtered list painted", "150 ms p95");
  std::printf(" row clicked -> details painted\n");
  details.print("details painted", "33 ms (two frames)");
  detailsTerminal.print("  of which: click -> render sent (page event, terminal)");
  detailsPatch.print("  the page's script patching");
  if (!detailsBytes.values.empty()) std::printf("  the render: %.0f bytes (p50)\n", bench::percentile(detailsBytes.values, 50));
  std::printf(" 15 s refresh, nothing new (%zu polls)\n", refreshBytes.values.size());
  if (!refreshBytes.values.empty()) {
    std::printf("  answer from the site: %.0f bytes; sent to the page: min %.0f  max %.0f bytes in %.0f..%.0f renders"
                "   goal a few hundred bytes\n",
                answerBytes.values.front(), *std::min_element(refreshBytes.values.begin(), refreshBytes.values.end()),
                *std::max_element(refreshBytes.values.begin(), refreshBytes.values.end()),
                *std::min_element(refreshRenders.values.begin(), refreshRenders.values.end()),
                *std::max_element(refreshRenders.values.begin(), refreshRenders.values.end()));
    refreshPaint.print("answer -> painted (when a render was sent)");
  }
  std::fflush(stdout);
  return 0;
}
