// From a scan to the payment panel on screen: the real terminal (varnell-desktop under
// WebKitWebDriver) against the demo site on loopback, signed in as a cashier with the booth shift
// open. Each run types a ticket number and Return as real X key presses (xdotool, 10 ms a key,
// focus on the page) and times, inside the page, from the Return key's event to the second
// animation frame after the panel holds the server's total (the frame with it has been painted by
// then). Every run reads a ticket that was never read before, so every panel asks the server.
//
// With --feed-rate N the demo site records N payments a second for cars inside throughout, so the
// booth's live feed takes ledger messages while the panel opens (a busy booth).
//
//   scan_panel_bench [--runs N] [--feed-rate N]      (needs DISPLAY, WebKitWebDriver and xdotool)

#include <glib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/demo_site.hpp"
#include "e2e/run_program.hpp"
#include "e2e/site_client.hpp"
#include "e2e/webdriver.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const char* kXdotool = "/usr/bin/xdotool";

using e2e::runProgram;

// Nearest-rank percentile.
double percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

std::string euros(long long minor) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "€%lld.%02lld", minor / 100, minor % 100);
  return buf;
}

// Installed before each run: the Return key's time and the painted panel's time, in the page's
// clock (performance.now()).
const char* kProbe = R"JS(
  const ticket = arguments[0];
  const probe = window.__scanProbe = { key: null, keyHandled: null, drawn: null, painted: null, total: null };
  if (window.__scanKeys) removeEventListener('keydown', window.__scanKeys, true);
  window.__scanKeys = (e) => {
    if (e.key === 'Enter' && probe.key === null) { probe.key = e.timeStamp; probe.keyHandled = performance.now(); }
  };
  addEventListener('keydown', window.__scanKeys, true);
  const ready = () => {
    const title = document.querySelector('[role=dialog] .modal-title');
    const total = document.querySelector('[role=dialog] [data-testid=pay-total]');
    return title && title.textContent.endsWith(' ' + ticket) && total ? total.textContent : null;
  };
  const observer = new MutationObserver(() => {
    const total = ready();
    if (total === null || probe.key === null) return;
    observer.disconnect();
    probe.total = total;
    probe.drawn = performance.now();
    requestAnimationFrame(() => requestAnimationFrame(() => { probe.painted = performance.now(); }));
  });
  observer.observe(document.body, { childList: true, subtree: true, characterData: true, attributes: true });
  return true;
)JS";

}  // namespace

int main(int argc, char** argv) {
  int runs = 50;
  double feedRate = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--feed-rate" && i + 1 < argc) {
      feedRate = std::max(0.0, std::atof(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--feed-rate PER_SECOND]\n", argv[0]);
      return 2;
    }
  }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fprintf(stderr, "no display: start Xvfb and set DISPLAY\n");
    return 2;
  }
  if (!fs::exists(kXdotool) || !fs::exists("/usr/bin/WebKitWebDriver")) {
    std::fprintf(stderr, "needs xdotool and WebKitWebDriver\n");
    return 2;
  }

  char* tmp = g_dir_make_tmp("varnell-scan-bench-XXXXXX", nullptr);
  const fs::path dataHome = tmp;
  g_free(tmp);
  int exitCode = 0;
  try {
    e2e::DemoSite site(VARNELL_SIM_BINARY);
    e2e::SiteClient admin(site.url(), "admin", "admin-demo");
    e2e::SiteClient cashier(site.url(), "operator1", "operator1-demo");

    // One fresh car per run, half an hour inside so that each owes a fee.
    std::set<std::string> before;
    for (const json& row : admin.get("/api/sessions/active").body.value("sessions", json::array()))
      before.insert(row.value("identity", ""));
    for (int i = 0; i < runs; ++i) admin.post("/api/sim/arrive", json::object());
    std::vector<std::string> tickets;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (static_cast<int>(tickets.size()) < runs) {
      if (std::chrono::steady_clock::now() > until) throw std::runtime_error("the cars did not come in");
      std::this_thread::sleep_for(200ms);
      tickets.clear();
      for (const json& row : admin.get("/api/sessions/active").body.value("sessions", json::array()))
        if (!before.count(row.value("identity", ""))) tickets.push_back(row.value("identity", ""));
    }
    admin.post("/api/sim/clock", {{"advanceSeconds", 30 * 60}});
    e2e::SiteAnswer opened = cashier.post("/api/shift/open", {{"till", "booth"}});
    if (opened.status != 200) throw std::runtime_error("could not open the booth shift: " + opened.body.dump());

    fs::create_directories(dataHome / "com.varnell.desktop");
    std::ofstream(dataHome / "com.varnell.desktop" / "backend-config.json") << json{{"backendUrl", site.url()}}.dump();
    e2e::Driver driver({{"XDG_DATA_HOME", dataHome.string()}, {"LC_ALL", ""}, {"LC_MONETARY", "en_US"}},
                       (dataHome / "driver.log").string());
    e2e::Session s(driver, VARNELL_DESKTOP_BINARY, {"--automation"});
    s.waitFor("return !!document.getElementById('signin-username');", "the sign-in view");
    s.sendKeys(s.find("#signin-username"), "operator1");
    s.sendKeys(s.find("#signin-password"), std::string("operator1-demo") + e2e::keys::kEnter);
    s.waitFor("return !!document.querySelector('[data-testid=booth-view]');", "the booth");
    s.waitFor("const p = document.querySelector('[data-testid=live-status]'); return p && p.dataset.status === 'open';",
              "the live channel");
    s.waitFor("return !!document.querySelector('[data-testid=shift-toggle-booth] .btn-danger');", "the cashier's open shift");

    std::stringstream found(runProgram({kXdotool, "search", "--onlyvisible", "--name", "^Varnell$"}));
    std::string window;
    found >> window;
    if (window.empty()) throw std::runtime_error("no window named Varnell");
    runProgram({kXdotool, "windowfocus", "--sync", window});

    // The feed's load: one payment every 1/rate seconds, from its own connection.
    std::atomic<bool> feeding{feedRate > 0};
    std::atomic<long long> fed{0};
    std::thread feeder;
    if (feedRate > 0) {
      feeder = std::thread([&] {
        e2e::SiteClient load(site.url(), "admin", "admin-demo");
        const auto start = std::chrono::steady_clock::now();
        while (feeding) {
          const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
          const long long due = static_cast<long long>(elapsed * feedRate) + 1;
          if (due > fed) {
            load.post("/api/sim/ledger-burst", {{"count", due - fed}});
            fed = due;
          }
          std::this_thread::sleep_for(5ms);
        }
      });
      std::this_thread::sleep_for(3s);  // the feed runs before the first scan
    }
    const auto feedStart = std::chrono::steady_clock::now();
    const long long fedBefore = fed;

    std::vector<double> figures, handled, drawn;
    int wrongTotal = 0;
    for (int i = 0; i < runs; ++i) {
      const std::string& ticket = tickets[static_cast<std::size_t>(i)];
      const json quote = admin.get("/api/session/" + ticket).body;
      s.execute("document.activeElement && document.activeElement.blur();");
      s.execute(kProbe, json::array({ticket}));
      runProgram({kXdotool, "type", "--args", "1", "--delay", "10", ticket, "key", "Return"});
      json probe = s.waitFor("const p = window.__scanProbe; return p && p.painted !== null ? p : null;",
                             "the panel of " + ticket, 20s);
      const double ms = probe["painted"].get<double>() - probe["key"].get<double>();
      figures.push_back(ms);
      drawn.push_back(probe["drawn"].get<double>() - probe["key"].get<double>());
      handled.push_back(probe["painted"].get<double>() - probe["keyHandled"].get<double>());
      if (!quote["amountMinor"].is_number() || probe.value("total", "") != euros(quote["amountMinor"].get<long long>())) {
        ++wrongTotal;
        std::fprintf(stderr, "run %d: the panel shows %s, the server asks %s\n", i + 1, probe.value("total", "").c_str(),
                     quote.dump().c_str());
      }
      s.execute("document.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));");
      s.waitFor("return document.querySelectorAll('[role=dialog]').length === 0;", "the panel to close", 20s);
      std::this_thread::sleep_for(100ms);
    }

    feeding = false;
    if (feeder.joinable()) feeder.join();
    const double feedSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - feedStart).count();

    std::printf("scan → panel painted with the server's quote, %d runs (loopback demo site, real shell)\n", runs);
    if (feedRate > 0) {
      std::printf("  while the live feed took %.1f ledger messages/s\n",
                  static_cast<double>(fed - fedBefore) / std::max(feedSeconds, 0.001));
    }
    std::printf("  from the Return key's event time:   p50 %.1f ms   p95 %.1f ms   max %.1f ms\n",
                percentile(figures, 50), percentile(figures, 95), percentile(figures, 100));
    std::printf("  from the page's Return handler:     p50 %.1f ms   p95 %.1f ms\n", percentile(handled, 50),
                percentile(handled, 95));
    std::printf("  of which the panel in the page (before painting): p50 %.1f ms   p95 %.1f ms\n",
                percentile(drawn, 50), percentile(drawn, 95));
    std::printf("  goal: p95 under 50 ms — %s\n", percentile(figures, 95) < 50 ? "met" : "not met");
    if (wrongTotal) std::printf("  %d panels did not show the server's total\n", wrongTotal);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "scan_panel_bench: %s\n", e.what());
    exitCode = 1;
  }
  std::error_code ec;
  fs::remove_all(dataHome, ec);
  return exitCode;
}
