// The bar program's editor on the site page with 2,000 users who may be bound to it, the terminal
// against the demo site in one process. The site configuration (with the validation module in
// force), the programs (the bar's, active, 50 users bound) and the users are answered by the
// benchmark in the demo site's place, from texts built once, so the figures are the terminal's and
// the page's. Measures, from a click on one user's box to the frame that shows the patch painted
// (the page's own clock: the click in the page to the second animation frame after the patch);
// the terminal's own share (the page's event received to the render sent) and the render's size.
// Also the site page opened to the users' boxes painted, once. Prints p50 and p95 over the runs;
// passes no judgement.
//
// Usage: program_editor_bench [--runs N] [--users N]   (needs a display)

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

json users(int n) {
  json list = json::array();
  for (int i = 0; i < n; ++i) {
    list.push_back({{"id", "u" + std::to_string(i)},
                    {"username", "user" + std::to_string(i)},
                    {"fullName", i % 5 == 0 ? json(nullptr) : json("Full Name " + std::to_string(i))},
                    {"roleName", i % 3 ? "merchant" : "cashier"},
                    {"active", true}});
  }
  return {{"users", std::move(list)}};
}

json programs(int n) {
  json bound = json::array();
  for (int i = 0; i < std::min(n, 50); ++i) bound.push_back("u" + std::to_string(i * 7 % std::max(n, 1)));
  return {{"programs",
           {{{"id", "bar"}, {"name", "Bar Lira"}, {"mode", "timeCredit"}, {"minutes", 60}, {"percent", nullptr},
             {"maxAmountMinor", nullptr}, {"maxPerDay", 200}, {"active", true}, {"userIds", std::move(bound)}}}}};
}

json siteConfig() {
  return {{"capacity", 120},          {"exitVoucherDefault", false},
          {"reserveSubscriberSpots", false}, {"anprEntryEnabled", true},
          {"modulesEntitled", {"parking", "validation", "carwash"}},
          {"modulesActivated", {"validation"}},
          {"modules", {"parking", "validation"}},
          {"parkName", "Parkimi Qendra"}, {"operatorName", "Varnell Sh.p.k."}, {"nius", "L01234567A"},
          {"address", "Rruga e Durrësit 5"}, {"phone", nullptr}, {"email", nullptr},
          {"bypassPresenceRadar", false}, {"bypassPresenceCamera", false}};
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

std::string clickButton(const char* css, const char* sq, const char* en) {
  return "const n = [...document.querySelectorAll('" + std::string(css) + "')].find((e) => e.textContent.trim() === '" +
         sq + "' || e.textContent.trim() === '" + en + "'); if (n) n.click();";
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 40;
  int count = 2000;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--users") == 0 && i + 1 < argc) {
      count = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--users N]\n", argv[0]);
      return 2;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "program_editor_bench needs a display (e.g. Xvfb :99 & DISPLAY=:99)\n");
    return 2;
  }
  const std::string usersText = users(count).dump();
  const std::string programsText = programs(count).dump();
  const std::string configText = siteConfig().dump();
  bench::BoothBench booth(20);
  booth.serve = [&](const std::string& method, const std::string& url,
                    const std::optional<std::string>&) -> std::optional<bench::BoothBench::Served> {
    const std::string path = pathOf(url);
    if (method == "GET" && path == "/api/users") return bench::BoothBench::Served{200, usersText};
    if (method == "GET" && path == "/api/validation/programs") return bench::BoothBench::Served{200, programsText};
    if (method == "GET" && path == "/api/site-config") return bench::BoothBench::Served{200, configText};
    return std::nullopt;
  };
  if (!booth.waitForBooth(60)) {
    std::fprintf(stderr, "the booth did not come up with the live channel open\n");
    return 1;
  }
  booth.runFor(1);

  // The site page, from the setup's navigation link to the users' boxes painted.
  const std::string boxCount = "document.querySelectorAll('.program-user-list input[type=checkbox]').length";
  const std::string allBoxes = boxCount + " === " + std::to_string(count);
  std::vector<double> open;
  std::size_t openBytes = 0;
  booth.evaluate("(() => { " + clickButton("button.nav-link", "Konfigurimi", "Setup") + " return true; })()");
  const std::string siteTab = "[...document.querySelectorAll('button.tab')].some((e) => ['Park', 'Site'].includes(e.textContent.trim()))";
  if (!booth.runUntil([&] { return booth.evaluate(siteTab) == true; }, 20)) {
    std::fprintf(stderr, "the setup did not open\n");
    return 1;
  }
  booth.runFor(0.5);
  {
    Watch watch(booth);
    const bool painted = watch.measure(clickButton("button.tab", "Park", "Site"), allBoxes, "program-user-list");
    if (painted) {
      open.push_back(watch.pageMs);
      openBytes = watch.bytes;
    }
  }
  if (!booth.runUntil([&] { return booth.evaluate(allBoxes) == true; }, 60)) {
    std::fprintf(stderr, "the editor did not show the %d users (%s boxes; the page shows: %s)\n", count,
                 booth.evaluate(boxCount).dump().c_str(),
                 booth.evaluate("document.getElementById('root').innerText.slice(0, 1500)").dump().c_str());
    return 1;
  }
  booth.runFor(1);
  const std::size_t pageHtml = booth.evaluate("document.getElementById('root').innerHTML.length").get<std::size_t>();

  std::vector<double> tickPage, tickTerminal, tickBytes;
  {
    Watch watch(booth);
    for (int r = 0; r < runs; ++r) {
      const std::string box = "u" + std::to_string((101 + r * 37) % count);
      const bool painted =
          watch.measure("document.querySelector('[data-testid=program-user-" + box + "]').click();", "true", "");
      if (painted) {
        tickPage.push_back(watch.pageMs);
        tickTerminal.push_back(watch.terminalMs());
        tickBytes.push_back(static_cast<double>(watch.bytes));
      } else {
        std::fprintf(stderr, "run %d: no render painted after the tick\n", r);
      }
      booth.runFor(0.1);
    }
  }
  const int ticked = booth.evaluate("document.querySelectorAll('.program-user-list input:checked').length").get<int>();

  std::printf("program_editor_bench: %d users, %d ticks (page HTML %zu characters, %d boxes ticked at the end)\n", count,
              runs, pageHtml, ticked);
  printFigures("site tab opened -> users' boxes painted, the page's clock", open);
  if (openBytes) std::printf("  its render: %zu bytes\n", openBytes);
  printFigures("a user's box ticked -> patch painted, the page's clock", tickPage);
  printFigures("  the terminal alone: change received -> render sent", tickTerminal);
  if (!tickBytes.empty())
    std::printf("  the tick's render: p50 %.0f bytes, max %.0f bytes\n", bench::percentile(tickBytes, 50),
                *std::max_element(tickBytes.begin(), tickBytes.end()));
  std::fflush(stdout);
  return 0;
}
