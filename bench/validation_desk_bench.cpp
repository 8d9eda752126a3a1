// The merchant validation desk, the terminal against the demo site in one process. The desk's
// programs and the tickets it looks up are answered by the benchmark in the demo site's place (a
// fixed-amount program with a cap; each ticket open with a few validations on it, one of them the
// signed-in user's own), so the figures are the terminal's and the page's. Measures, from the
// scan's Return in the ticket field (the form submitted as the Enter key submits it) to the frame
// that shows the ticket's result painted (its identity, the apply block and the validations):
//   - the page's clock: the Return to the second animation frame after the patch;
//   - the terminal's own share: the page's submit received to the render of the result sent;
//   - the result's render size;
// and, as the reference of the same moment on the same machine, an amount typed into the apply
// block's field that turns Apply on or off to the patch painted (no request in between).
// Each run scans another ticket. Prints p50 and p95 over the runs; passes no judgement.
//
// Usage: validation_desk_bench [--runs N] [--lines N]   (needs a display)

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

std::string pathOf(const std::string& url) {
  const auto scheme = url.find("://");
  const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  std::string path = slash == std::string::npos ? "/" : url.substr(slash);
  const auto query = path.find('?');
  return query == std::string::npos ? path : path.substr(0, query);
}

json programs() {
  return {{"programs",
           {{{"id", "bar"}, {"name", "Bar Lira"}, {"mode", "fixed"}, {"minutes", nullptr}, {"percent", nullptr},
             {"maxAmountMinor", 500}, {"maxPerDay", nullptr}, {"active", true}, {"userIds", json::array()}}}}};
}

// The ticket `ticket` as the server would answer it: open, entered an hour ago, with `lines`
// validations of which the first is the signed-in administrator's own and still in force under
// another program, the rest voided or used.
std::string lookupAnswer(const std::string& ticket, int lines) {
  json validations = json::array();
  for (int i = 0; i < lines; ++i) {
    validations.push_back({{"eventId", "ev-" + ticket + "-" + std::to_string(i)},
                           {"programId", i == 0 ? "carwash" : "bar"},
                           {"label", i == 0 ? "Car wash" : "Bar Lira"},
                           {"amountMinor", i == 0 ? json(nullptr) : json(100 + i)},
                           {"minutes", i == 0 ? json(60) : json(nullptr)},
                           {"percent", nullptr},
                           {"voided", i % 2 == 1},
                           {"consumedBy", i > 0 && i % 2 == 0 ? json("pay-" + std::to_string(i)) : json(nullptr)},
                           {"operator", i % 3 == 0 ? "admin" : "bar2"}});
  }
  const gint64 nowS = g_get_real_time() / 1'000'000 - 3600;
  GDateTime* at = g_date_time_new_from_unix_utc(nowS);
  gchar* iso = g_date_time_format(at, "%Y-%m-%dT%H:%M:%SZ");
  json answer = {{"found", true},      {"subscription", false}, {"open", true},
                 {"identity", "SRV-" + ticket}, {"enteredAt", iso}, {"validations", std::move(validations)}};
  g_free(iso);
  g_date_time_unref(at);
  return answer.dump();
}

// After an action: the page's event, the first render sent after it that holds `mark` and when
// the page painted it.
struct Watch {
  bench::BoothBench& booth;
  gint64 startedAt = 0;
  std::string mark;
  long long seq = -1;
  gint64 sentAt = 0, paintedAt = 0, eventAt = 0;
  std::size_t bytes = 0;
  double pageMs = -1;
  int rendersBefore = 0;  // renders sent after the action before the one wanted

  explicit Watch(bench::BoothBench& b) : booth(b) {
    booth.onRender = [this](const json& render, gint64 at) {
      if (!startedAt || seq >= 0) return;
      ++rendersBefore;
      const std::string text = render.dump();
      if (!mark.empty() && text.find(mark) == std::string::npos) return;
      seq = render.value("seq", -1LL);
      sentAt = at;
      bytes = text.size();
    };
    booth.onPainted = [this](long long s, gint64 at) {
      if (startedAt && s == seq && !paintedAt) paintedAt = at;
    };
    booth.onPageMessage = [this](const json& m, gint64 at) {
      if (startedAt && m.is_object() && m.value("t", "") == "event" && !eventAt) eventAt = at;
    };
  }
  ~Watch() {
    booth.onRender = nullptr;
    booth.onPainted = nullptr;
    booth.onPageMessage = nullptr;
  }

  bool measure(const std::string& action, const std::string& ready, const std::string& wanted) {
    const std::string script =
        "(() => { const root = document.getElementById('root'); const b = window.benchTiming = { t0: 0, painted: -1 };"
        " const seen = new MutationObserver(() => { if (!(" + ready + ")) return; seen.disconnect();"
        " requestAnimationFrame(() => requestAnimationFrame(() => { b.painted = performance.now() - b.t0; })); });"
        " seen.observe(root, { childList: true, subtree: true, attributes: true, characterData: true });"
        " b.t0 = performance.now(); " + action + " return true; })()";
    mark = wanted;
    seq = -1;
    rendersBefore = 0;
    sentAt = paintedAt = eventAt = 0;
    bytes = 0;
    startedAt = g_get_monotonic_time();
    booth.evaluate(script);
    const bool painted = booth.runUntil([&] { return paintedAt != 0; }, 30);
    booth.runUntil([&] { return booth.evaluate("window.benchTiming.painted >= 0") == true; }, 10);
    const json page = booth.evaluate("window.benchTiming");
    pageMs = page.is_object() && page["painted"].is_number() ? page["painted"].get<double>() : -1.0;
    startedAt = 0;
    return painted && pageMs >= 0;
  }
  // The page's submit reached the terminal to the result's render sent.
  double terminalMs() const { return eventAt && sentAt ? static_cast<double>(sentAt - eventAt) / 1000.0 : -1; }
};

void printFigures(const char* what, const std::vector<double>& ms) {
  if (ms.empty()) {
    std::printf("  %s: nothing\n", what);
    return;
  }
  std::printf("  %s: p50 %.1f ms   p95 %.1f ms   max %.1f ms   (%zu runs)\n", what, bench::percentile(ms, 50),
              bench::percentile(ms, 95), *std::max_element(ms.begin(), ms.end()), ms.size());
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 40;
  int lines = 6;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--lines") == 0 && i + 1 < argc) {
      lines = std::max(0, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--lines N]\n", argv[0]);
      return 2;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "validation_desk_bench needs a display (e.g. Xvfb :99 & DISPLAY=:99)\n");
    return 2;
  }
  const std::string programsText = programs().dump();
  const std::string sessionPrefix = "/api/validation/session/";
  bench::BoothBench booth(20);
  booth.serve = [&](const std::string& method, const std::string& url,
                    const std::optional<std::string>&) -> std::optional<bench::BoothBench::Served> {
    const std::string path = pathOf(url);
    if (method == "GET" && path == "/api/validation/mine") return bench::BoothBench::Served{200, programsText};
    if (method == "GET" && path.rfind(sessionPrefix, 0) == 0)
      return bench::BoothBench::Served{200, lookupAnswer(path.substr(sessionPrefix.size()), lines)};
    return std::nullopt;
  };
  if (!booth.waitForBooth(60)) {
    std::fprintf(stderr, "the booth did not come up with the live channel open\n");
    return 1;
  }
  booth.runFor(1);

  // To the desk by its navigation entry.
  booth.evaluate(
      "(() => { const n = [...document.querySelectorAll('button.nav-link')].find((e) => e.textContent.trim() === 'Validime'"
      " || e.textContent.trim() === 'Validations'); if (n) n.click(); return !!n; })()");
  if (!booth.runUntil([&] { return booth.evaluate("!!document.getElementById('val-ticket')") == true; }, 20)) {
    std::fprintf(stderr, "the validation desk did not open\n");
    return 1;
  }
  booth.runFor(0.5);

  std::vector<double> pageMs, terminalMs, bytes;
  int rendersMax = 0;
  {
    Watch watch(booth);
    for (int r = 0; r < runs; ++r) {
      const std::string ticket = std::to_string(4'100'000 + r);
      const std::string identity = "SRV-" + ticket;
      // The scanner has typed the number; its Return submits the form.
      const std::string action =
          "const f = document.getElementById('val-ticket'); f.focus(); f.value = '" + ticket +
          "'; f.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: '" + ticket +
          "' })); f.form.requestSubmit();";
      const std::string ready =
          "(() => { const e = document.querySelector('[data-testid=val-identity]'); return !!e && e.textContent === '" +
          identity + "' && !!document.querySelector('[data-testid=val-existing]'); })()";
      if (watch.measure(action, ready, identity)) {
        pageMs.push_back(watch.pageMs);
        terminalMs.push_back(watch.terminalMs());
        bytes.push_back(static_cast<double>(watch.bytes));
        rendersMax = std::max(rendersMax, watch.rendersBefore);
      } else {
        std::fprintf(stderr, "run %d: the result was not painted\n", r);
      }
      booth.runFor(0.1);
    }
  }

  // The reference: the amount field of the last result, alternately valid and empty.
  std::vector<double> keyMs;
  {
    Watch watch(booth);
    for (int r = 0; r < runs; ++r) {
      const std::string typed = r % 2 == 0 ? "3" : "";
      const std::string action = "const f = document.getElementById('val-amount'); f.focus(); f.value = '" + typed +
                                 "'; f.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: '" +
                                 typed + "' }));";
      const std::string ready = std::string("document.querySelector('[data-testid=val-apply-button]').disabled === ") +
                                (r % 2 == 0 ? "false" : "true");
      if (watch.measure(action, ready, "")) keyMs.push_back(watch.pageMs);
      booth.runFor(0.1);
    }
  }

  std::printf("validation_desk_bench: %d runs, %d validations on each ticket\n", runs, lines);
  printFigures("scan's Return -> result painted, the page's clock", pageMs);
  printFigures("  the terminal alone: submit received -> result render sent (the in-process answer included)", terminalMs);
  if (!bytes.empty())
    std::printf("  the result's render: p50 %.0f bytes, max %.0f bytes\n", bench::percentile(bytes, 50),
                *std::max_element(bytes.begin(), bytes.end()));
  std::printf("  renders sent from the Return to the result's, the result's included: at most %d\n", rendersMax);
  printFigures("reference: amount typed -> Apply's state painted, no request", keyMs);
  std::fflush(stdout);
  return 0;
}
