// Typing in the device dialog with a long device list behind it, the terminal against the demo
// site in one process. 150 devices are configured first through the demo site's API as the
// administrator (30 controllers, 50 readers, 40 cameras, 30 printers); the device setup then
// shows them all, and a camera's dialog is opened over the list. Measured: from a keystroke in a
// text field of the dialog to the frame that shows the patch painted, timed by the page's own
// clock (the input event dispatched in the page to the second animation frame after the patch)
// and by the bench's clock (its script round trip and the paint probe's way back included); of
// which the terminal alone (the page's event received to the render sent); and the render's size.
// Prints p50 and p95 over the runs; passes no judgement.
//
// Usage: device_dialog_bench [--runs N]   (needs a display)

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/booth_bench_host.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

namespace {

using nlohmann::json;

constexpr int kControllers = 30, kReaders = 50, kCameras = 40, kPrinters = 30;

// The renders sent after a keystroke, and when the first one was sent and painted.
struct Watch {
  bench::BoothBench& booth;
  gint64 startedAt = 0;
  gint64 t0 = 0;  // when the last keystroke was sent
  long long seq = -1;
  gint64 sentAt = 0;
  gint64 paintedAt = 0;
  gint64 eventAt = 0;
  std::size_t bytes = 0;
  double pageMs = -1;

  explicit Watch(bench::BoothBench& b) : booth(b) {
    booth.onRender = [this](const json& render, gint64 at) {
      if (!startedAt || seq >= 0) return;
      seq = render.value("seq", -1LL);
      sentAt = at;
      bytes = render.dump().size();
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

  // Runs `action` in the page and waits for the first render after it to be painted.
  bool measure(const std::string& action) {
    const std::string script =
        "(() => { const root = document.getElementById('root'); const b = window.benchTiming = { t0: 0, painted: -1 };"
        " const seen = new MutationObserver(() => { seen.disconnect();"
        " requestAnimationFrame(() => requestAnimationFrame(() => { b.painted = performance.now() - b.t0; })); });"
        " seen.observe(root, { childList: true, subtree: true, attributes: true, characterData: true });"
        " b.t0 = performance.now(); " + action + " return true; })()";
    seq = -1;
    sentAt = paintedAt = eventAt = 0;
    bytes = 0;
    startedAt = t0 = g_get_monotonic_time();
    booth.evaluate(script);
    const bool painted = booth.runUntil([&] { return paintedAt != 0; }, 30);
    booth.runFor(0.2);
    const json page = booth.evaluate("window.benchTiming");
    pageMs = page.is_object() && page["painted"].is_number() ? page["painted"].get<double>() : -1.0;
    startedAt = 0;
    return painted;
  }
  double paintedMs() const { return static_cast<double>(paintedAt - t0) / 1000.0; }
  double terminalMs() const { return eventAt ? static_cast<double>(sentAt - eventAt) / 1000.0 : -1; }
};

void printFigures(const char* what, const std::vector<double>& ms) {
  if (ms.empty()) {
    std::printf("  %s: nothing\n", what);
    return;
  }
  std::printf("  %s: p50 %.1f ms   p95 %.1f ms   max %.1f ms   (%zu runs)\n", what, bench::percentile(ms, 50),
              bench::percentile(ms, 95), *std::max_element(ms.begin(), ms.end()), ms.size());
}

std::string clickText(const std::string& css, const char* sq, const char* en) {
  return "(() => { const b = [...document.querySelectorAll('" + css + "')].find((e) => e.textContent.trim() === '" + sq +
         "' || e.textContent.trim() === '" + en + "'); if (!b) return false; b.click(); return true; })()";
}

std::string host(int n) { return "192.168.10." + std::to_string(100 + n); }

}  // namespace

int main(int argc, char** argv) {
  int runs = 40;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
      return 2;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "device_dialog_bench needs a display (e.g. Xvfb :99 & DISPLAY=:99)\n");
    return 2;
  }
  bench::BoothBench booth(20);
  if (!booth.waitForBooth(60)) {
    std::fprintf(stderr, "the booth did not come up with the live channel open\n");
    return 1;
  }

  // The devices, made by the administrator.
  auto admin = sim::testing::signedIn(booth.site().port(), "admin");
  const json before = admin->get("/api/setup/state").body;
  std::vector<std::string> controllers;
  int refused = 0;
  auto assign = [&](const std::string& category, const std::string& driver, json config) {
    const auto r = admin->post("/api/setup/assign", {{"category", category}, {"driverId", driver}, {"config", config}});
    if (r.status < 200 || r.status >= 300) {
      if (++refused <= 3) std::fprintf(stderr, "a %s was refused: %d %s\n", category.c_str(), r.status, r.raw.substr(0, 300).c_str());
      return std::string();
    }
    return r.body.value("id", std::string());
  };
  for (int n = 0; n < kControllers; ++n) {
    json relays = json::array({{{"relay", 1}, {"direction", "entry"}}, {{"relay", 2}, {"direction", "exit"}}});
    json inputs = json::array({{{"input", 1}, {"role", "button"}, {"relay", 1}}, {{"input", 2}, {"role", "presence"}, {"relay", 1}, {"kind", "loop"}}});
    const std::string id = assign("access", "relay-board",
                                  {{"host", host(n)}, {"port", 5000}, {"model", "r4"}, {"relays", relays}, {"inputs", inputs}});
    if (!id.empty()) controllers.push_back(id);
  }
  if (controllers.empty()) {
    std::fprintf(stderr, "no controller could be configured\n");
    return 1;
  }
  for (int n = 0; n < kReaders; ++n) {
    assign("reader", "qr-reader", {{"host", host(40 + n)}, {"port", 4001}, {"readMode", "both"},
                                   {"controllerId", controllers[n % controllers.size()]}, {"relay", 1 + n % 2}});
  }
  for (int n = 0; n < kCameras; ++n) {
    assign("camera", "hikvision", {{"host", host(100 + n % 50)}, {"httpPort", 80}, {"username", "admin"}, {"password", "bench"},
                                   {"controllerId", controllers[n % controllers.size()]}, {"relay", 1 + n % 2},
                                   {"anpr", true}, {"anprAutoTrigger", n % 3 != 0}, {"alarmPushEnabled", n % 2 == 0}});
  }
  for (int n = 0; n < kPrinters; ++n) {
    assign("printer", "escpos", {{"transport", "tcp-ip"}, {"host", host(150 + n % 50)}, {"port", 9100},
                                 {"role", n % 2 ? "entry-ticket" : "booth-receipt"}});
  }
  const json state = admin->get("/api/setup/state").body;
  const std::size_t devices = state.value("assignments", json::array()).size();

  // The device setup, and a camera's dialog over it.
  booth.evaluate(clickText("button.nav-link", "Konfigurimi", "Setup"));
  booth.runUntil([&] { return booth.evaluate(clickText("button.tab", "Pajisjet", "Devices")) == true; }, 20);
  const std::string rowCount = "document.querySelectorAll('[data-testid=device-row]').length";
  if (!booth.runUntil([&] { return booth.evaluate(rowCount).get<std::size_t>() >= devices; }, 30)) {
    std::fprintf(stderr, "the setup did not list the %zu devices (%s)\n", devices, booth.evaluate(rowCount).dump().c_str());
    return 1;
  }
  booth.runFor(0.5);
  const std::size_t rows = booth.evaluate(rowCount).get<std::size_t>();
  booth.evaluate(
      "document.querySelectorAll('[data-testid=setup-section-camera] [data-testid=device-edit]')[3].click(); true");
  const std::string field = "document.querySelector('[data-testid=device-field-username]')";
  if (!booth.runUntil([&] { return booth.evaluate("!!" + field) == true; }, 10)) {
    std::fprintf(stderr, "the camera's dialog did not open\n");
    return 1;
  }
  booth.runFor(0.5);
  const std::size_t pageHtml = booth.evaluate("document.getElementById('root').innerHTML.length").get<std::size_t>();

  std::vector<double> page, benchMs, terminal, bytes;
  {
    Watch watch(booth);
    booth.evaluate(field + ".focus(); true");
    booth.runFor(0.1);
    for (int r = 0; r < runs; ++r) {
      const std::string letter(1, static_cast<char>('a' + r % 26));
      const bool painted = watch.measure("const f = " + field + "; f.value += '" + letter +
                                         "'; f.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: '" +
                                         letter + "' }));");
      if (!painted) {
        std::fprintf(stderr, "run %d: no render painted after the keystroke\n", r);
        continue;
      }
      benchMs.push_back(watch.paintedMs());
      if (watch.pageMs >= 0) page.push_back(watch.pageMs);
      if (watch.terminalMs() >= 0) terminal.push_back(watch.terminalMs());
      bytes.push_back(static_cast<double>(watch.bytes));
    }
  }
  const std::string typed = booth.evaluate(field + ".value").dump();

  std::printf("device_dialog_bench: %d keystrokes in a camera's dialog, %zu devices listed behind it"
              " (%zu before the bench added theirs, %d refused), page HTML %zu characters, field now %s\n",
              runs, rows, before.value("assignments", json::array()).size(), refused, pageHtml, typed.c_str());
  printFigures("keystroke -> patch painted, the page's clock", page);
  printFigures("keystroke -> patch painted, the bench's clock (+ its round trips)", benchMs);
  printFigures("  the terminal alone: keystroke received -> render sent", terminal);
  if (!bytes.empty())
    std::printf("  the keystroke's render: p50 %.0f bytes, max %.0f bytes\n", bench::percentile(bytes, 50),
                *std::max_element(bytes.begin(), bytes.end()));
  std::fflush(stdout);
  return 0;
}
