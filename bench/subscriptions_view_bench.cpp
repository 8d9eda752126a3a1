// The subscription register with 5,000 subscriptions, the terminal against the demo site in one
// process. The register's lists (5,000 subscriptions, a few plans) are answered by the benchmark
// in the demo site's place, from texts built once, so the figures are the terminal's and the
// page's. Measures, from the action in the page to the frame that shows its result painted:
//   - the register opened (its navigation link clicked, from the booth) to its first page of rows
//     painted (the list shows 100 rows, and 100 more at each "Show more");
//   - a key typed into the dialog's holder field (the dialog open over the list) to the patch
//     painted;
// and for each the terminal's own share (the page's event received to the render sent) and the
// render's size. "Painted" is timed by the page's own clock: from the action to the second
// animation frame after the patch. Prints p50 and p95 over the runs; passes no judgement.
//
// Usage: subscriptions_view_bench [--runs N] [--subscriptions N]   (needs a display)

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
  return slash == std::string::npos ? "/" : url.substr(slash);
}

json subscriptions(int n) {
  static const char* const kStatus[] = {"active", "active", "active", "suspended", "revoked"};
  json list = json::array();
  for (int i = 0; i < n; ++i) {
    const bool planned = i % 3 != 0;
    json credentials = json::array({{{"kind", i % 4 == 0 ? "rf" : "qr"}, {"value", "C-" + std::to_string(100000 + i)}}});
    if (i % 7 == 0) credentials.push_back({{"kind", "rf"}, {"value", std::to_string(9000000 + i)}});
    json plates = json::array();
    for (int p = 0; p < i % 3; ++p) plates.push_back("AA " + std::to_string(100 + (i + p) % 900) + " BB");
    list.push_back({{"id", "SUB-" + std::to_string(i)},
                    {"holderName", i % 11 == 0 ? json(nullptr) : json("Holder " + std::to_string(i))},
                    {"contact", "+355 69 " + std::to_string(1000000 + i)},
                    {"planId", planned ? json(i % 2 ? "plan-month" : "plan-week") : json(nullptr)},
                    {"planVersionId", planned ? json(i % 2 ? "v-month-2" : "v-week-1") : json(nullptr)},
                    {"quantity", 1 + i % 3},
                    {"maxConcurrent", i % 5 == 0 ? json(nullptr) : json(1 + i % 3)},
                    {"validFrom", "2026-01-01T00:00:00.000Z"},
                    {"validTo", "2026-12-31T00:00:00.000Z"},
                    {"credentials", std::move(credentials)},
                    {"plates", std::move(plates)},
                    {"status", kStatus[i % 5]},
                    {"priceMinor", planned ? json(3000 * (1 + i % 3)) : json(nullptr)},
                    {"currency", planned ? json("EUR") : json(nullptr)}});
  }
  return {{"subscriptions", std::move(list)}};
}

json plans() {
  auto version = [](const char* id, const char* plan, const char* name, const char* period, long long price, const char* from) {
    return json{{"id", id}, {"planId", plan}, {"name", name}, {"period", period}, {"pricePerPeriodMinor", price},
                {"currency", "EUR"}, {"timeframes", nullptr}, {"effectiveFrom", from}, {"active", true}};
  };
  return {{"plans",
           {version("v-month-2", "plan-month", "Monthly", "month", 3000, "2026-01-01T00:00:00.000Z"),
            version("v-month-1", "plan-month", "Monthly", "month", 2500, "2025-01-01T00:00:00.000Z"),
            version("v-week-1", "plan-week", "Weekly", "week", 900, "2025-06-01T00:00:00.000Z")}}};
}

// After an action: the page's event, the first render sent after it and when the page painted it.
struct Watch {
  bench::BoothBench& booth;
  gint64 startedAt = 0;
  std::string mark;  // the render wanted contains this; empty: the first render after the action
  long long seq = -1;
  gint64 sentAt = 0, paintedAt = 0, eventAt = 0;
  std::size_t bytes = 0;
  double pageMs = -1;

  explicit Watch(bench::BoothBench& b) : booth(b) {
    booth.onRender = [this](const json& render, gint64 at) {
      if (!startedAt || seq >= 0) return;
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

  // Runs `action` in the page and waits for the render wanted painted; the page times itself from
  // the action to the second animation frame after the first patch for which `ready` holds.
  bool measure(const std::string& action, const std::string& ready, const std::string& wanted) {
    const std::string script =
        "(() => { const root = document.getElementById('root'); const b = window.benchTiming = { t0: 0, painted: -1 };"
        " const seen = new MutationObserver(() => { if (!(" + ready + ")) return; seen.disconnect();"
        " requestAnimationFrame(() => requestAnimationFrame(() => { b.painted = performance.now() - b.t0; })); });"
        " seen.observe(root, { childList: true, subtree: true, attributes: true, characterData: true });"
        " b.t0 = performance.now(); " + action + " return true; })()";
    mark = wanted;
    seq = -1;
    sentAt = paintedAt = eventAt = 0;
    bytes = 0;
    startedAt = g_get_monotonic_time();
    booth.evaluate(script);
    const bool painted = booth.runUntil([&] { return paintedAt != 0; }, 60);
    booth.runUntil([&] { return booth.evaluate("window.benchTiming.painted >= 0") == true; }, 10);
    const json page = booth.evaluate("window.benchTiming");
    pageMs = page.is_object() && page["painted"].is_number() ? page["painted"].get<double>() : -1.0;
    startedAt = 0;
    return painted && pageMs >= 0;
  }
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

std::string clickNav(const char* sq, const char* en) {
  return "const n = [...document.querySelectorAll('button.nav-link')].find((e) => e.textContent.trim() === '" +
         std::string(sq) + "' || e.textContent.trim() === '" + en + "'); n.click();";
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  int count = 5000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--subscriptions") == 0 && i + 1 < argc) {
      count = std::max(0, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--subscriptions N]\n", argv[0]);
      return 2;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "subscriptions_view_bench needs a display (e.g. Xvfb :99 & DISPLAY=:99)\n");
    return 2;
  }
  const std::string listText = subscriptions(count).dump();
  const std::string plansText = plans().dump();
  bench::BoothBench booth(20);
  booth.serve = [&](const std::string& method, const std::string& url,
                    const std::optional<std::string>&) -> std::optional<bench::BoothBench::Served> {
    const std::string path = pathOf(url);
    if (method == "GET" && path == "/api/subscriptions") return bench::BoothBench::Served{200, listText};
    if (method == "GET" && path.rfind("/api/subscription-plans", 0) == 0) return bench::BoothBench::Served{200, plansText};
    if (method == "POST" && path == "/api/subscriptions/quote")
      return bench::BoothBench::Served{200, R"({"periods":1,"period":"month","amountMinor":3000,"currency":"EUR","quantity":1})"};
    return std::nullopt;
  };
  if (!booth.waitForBooth(60)) {
    std::fprintf(stderr, "the booth did not come up with the live channel open\n");
    return 1;
  }
  booth.runFor(1);

  // The register shows its first 100 rows; the rest come with "Show more".
  const std::string rowsShown =
      "document.querySelectorAll('[data-testid=subs-row]').length === " + std::to_string(std::min(count, 100));
  std::vector<double> openPage, openTerminal, openBytes;
  std::size_t pageHtml = 0;
  {
    Watch watch(booth);
    for (int r = 0; r < runs; ++r) {
      const bool painted = watch.measure(clickNav("Abonimet", "Subscriptions"), rowsShown, "subs-list");
      if (painted) {
        openPage.push_back(watch.pageMs);
        openTerminal.push_back(watch.terminalMs());
        openBytes.push_back(static_cast<double>(watch.bytes));
      } else {
        std::fprintf(stderr, "run %d: the register was not painted\n", r);
      }
      if (r == 0) pageHtml = booth.evaluate("document.getElementById('root').innerHTML.length").get<std::size_t>();
      // Back to the booth for the next run.
      booth.evaluate("(() => { " + clickNav("Kabina", "Booth") + " return true; })()");
      booth.runUntil([&] { return booth.evaluate("!document.querySelector('[data-testid=subs-view]')") == true; }, 20);
      booth.runFor(0.5);
    }
  }

  // The dialog open over the list, keys typed into the holder field.
  booth.evaluate("(() => { " + clickNav("Abonimet", "Subscriptions") + " return true; })()");
  booth.runUntil([&] { return booth.evaluate(rowsShown) == true; }, 60);
  booth.evaluate("document.querySelector('[data-testid=subs-add]').click(); true");
  booth.runUntil([&] { return booth.evaluate("!!document.getElementById('subs-holder')") == true; }, 20);
  booth.evaluate("document.getElementById('subs-holder').focus(); true");
  booth.runFor(0.5);
  std::vector<double> keyPage, keyTerminal, keyBytes;
  {
    Watch watch(booth);
    for (int r = 0; r < runs; ++r) {
      const std::string letter(1, static_cast<char>('a' + r % 26));
      const bool painted = watch.measure(
          "const f = document.getElementById('subs-holder'); f.value += '" + letter +
              "'; f.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: '" + letter + "' }));",
          "true", "");
      if (painted) {
        keyPage.push_back(watch.pageMs);
        keyTerminal.push_back(watch.terminalMs());
        keyBytes.push_back(static_cast<double>(watch.bytes));
      } else {
        std::fprintf(stderr, "run %d: no render painted after the key\n", r);
      }
      booth.runFor(0.1);
    }
  }

  std::printf("subscriptions_view_bench: %d subscriptions, %d runs each (page HTML %zu characters)\n", count, runs, pageHtml);
  printFigures("register opened -> rows painted, the page's clock", openPage);
  printFigures("  the terminal alone: click received -> render sent", openTerminal);
  if (!openBytes.empty()) std::printf("  the register's render: p50 %.0f bytes\n", bench::percentile(openBytes, 50));
  printFigures("key typed in the dialog -> patch painted, the page's clock", keyPage);
  printFigures("  the terminal alone: key received -> render sent", keyTerminal);
  if (!keyBytes.empty())
    std::printf("  the key's render: p50 %.0f bytes, max %.0f bytes\n", bench::percentile(keyBytes, 50),
                *std::max_element(keyBytes.begin(), keyBytes.end()));
  std::fflush(stdout);
  return 0;
}
