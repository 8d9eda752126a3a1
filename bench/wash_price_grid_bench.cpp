// Typing a price into the car wash settings' grid of 30 categories × 10 services, the terminal
// against the demo site in one process. The settings (every pair priced) and the review feed are
// answered by the benchmark in the demo site's place, from texts built once, so the figures are
// the terminal's and the page's. Measured: from a keystroke in a price cell to the frame that shows
// the patch painted, timed by the page's own clock (the input event dispatched in the page to the
// second animation frame after the patch); of which the terminal alone (the page's event received
// to the render sent); and the render's size. Two kinds of keystroke:
//   - a digit that keeps the cell a price (only the cell's row changes);
//   - a letter typed and taken back (the cell turns invalid and valid again, Save turns off and on).
// Prints p50 and p95 over the runs; passes no judgement.
//
// Usage: wash_price_grid_bench [--runs N]   (needs a display)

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

constexpr int kCategories = 30, kServices = 10;

std::string pathOf(const std::string& url) {
  const auto scheme = url.find("://");
  const auto slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return slash == std::string::npos ? "/" : url.substr(slash);
}

json settings() {
  static const char* const kClasses[] = {"car", "sedan", "hatchback", "suv", "minivan", "pickup", "van", "truck", "bus", "motorcycle"};
  json categories = json::array(), services = json::array(), prices = json::array();
  for (int c = 0; c < kCategories; ++c) {
    categories.push_back({{"id", "c" + std::to_string(c)},
                          {"name", "Category " + std::to_string(c)},
                          {"active", c % 7 != 0},
                          {"visionClasses", {kClasses[c % 10], kClasses[(c + 3) % 10]}}});
  }
  for (int s = 0; s < kServices; ++s)
    services.push_back({{"id", "s" + std::to_string(s)}, {"name", "Service " + std::to_string(s)}, {"active", true}});
  for (int c = 0; c < kCategories; ++c) {
    for (int s = 0; s < kServices; ++s)
      prices.push_back({{"categoryId", "c" + std::to_string(c)}, {"serviceId", "s" + std::to_string(s)},
                        {"priceMinor", 500 + 50 * c + 125 * s}});
  }
  return {{"currency", "EUR"}, {"categories", categories}, {"services", services}, {"prices", prices},
          {"payAt", "booth"},  {"visionThreshold", 0.8}};
}

// After a keystroke: the page's event, the first render sent after it and when the page painted it.
struct Watch {
  bench::BoothBench& booth;
  gint64 startedAt = 0;
  long long seq = -1;
  gint64 sentAt = 0, paintedAt = 0, eventAt = 0;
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
    startedAt = g_get_monotonic_time();
    booth.evaluate(script);
    const bool painted = booth.runUntil([&] { return paintedAt != 0; }, 30);
    booth.runFor(0.1);
    const json page = booth.evaluate("window.benchTiming");
    pageMs = page.is_object() && page["painted"].is_number() ? page["painted"].get<double>() : -1.0;
    startedAt = 0;
    return painted;
  }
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

// A keystroke in the field: `edit` is a JS expression of the field's new value from `f.value`.
std::string keystroke(const std::string& field, const std::string& edit, const std::string& inputType) {
  return "const f = " + field + "; f.value = " + edit + "; f.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: '" +
         inputType + "' }));";
}

struct Series {
  std::vector<double> page, terminal, bytes;
};

void report(const char* title, const Series& s) {
  std::printf(" %s\n", title);
  printFigures("keystroke -> patch painted, the page's clock", s.page);
  printFigures("  the terminal alone: keystroke received -> render sent", s.terminal);
  if (!s.bytes.empty())
    std::printf("    the keystroke's render: p50 %.0f bytes, max %.0f bytes\n", bench::percentile(s.bytes, 50),
                *std::max_element(s.bytes.begin(), s.bytes.end()));
}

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
    std::fprintf(stderr, "wash_price_grid_bench needs a display (e.g. Xvfb :99 & DISPLAY=:99)\n");
    return 2;
  }
  const std::string settingsText = settings().dump();
  const std::string reviewText = json{{"enabled", true}, {"queued", 2}, {"sent", 118}, {"failed", 1}, {"entrySample", 10}}.dump();
  bench::BoothBench booth(20);
  booth.serve = [&](const std::string& method, const std::string& url,
                    const std::optional<std::string>&) -> std::optional<bench::BoothBench::Served> {
    const std::string path = pathOf(url);
    if (method == "GET" && path == "/api/carwash/settings") return bench::BoothBench::Served{200, settingsText};
    if (method == "GET" && path == "/api/carwash/review/status") return bench::BoothBench::Served{200, reviewText};
    return std::nullopt;
  };
  if (!booth.waitForBooth(60)) {
    std::fprintf(stderr, "the booth did not come up with the live channel open\n");
    return 1;
  }
  booth.runFor(1);

  booth.evaluate(clickText("button.nav-link", "Konfigurimi", "Setup"));
  booth.runUntil([&] { return booth.evaluate(clickText("button.tab", "Lavazh", "Car wash")) == true; }, 20);
  const std::string cellCount = "document.querySelectorAll('input.wash-price').length";
  const int cells = kCategories * kServices;
  if (!booth.runUntil([&] { return booth.evaluate(cellCount).get<int>() >= cells; }, 30)) {
    std::fprintf(stderr, "the settings did not show the %d price cells (%s)\n", cells, booth.evaluate(cellCount).dump().c_str());
    return 1;
  }
  booth.runFor(0.5);
  const std::size_t pageHtml = booth.evaluate("document.getElementById('root').innerHTML.length").get<std::size_t>();
  const std::string field = "document.querySelector('[data-testid=\"wash-price-c17|s6\"]')";
  booth.evaluate(field + ".focus(); true");
  booth.runFor(0.1);

  Series digits, flips;
  {
    Watch watch(booth);
    for (int r = 0; r < runs; ++r) {
      // A digit appended while the text stays short, else the cell starts again at one digit.
      const std::string digit(1, static_cast<char>('1' + r % 9));
      const bool painted = watch.measure(
          keystroke(field, "f.value.length < 6 ? f.value + '" + digit + "' : '" + digit + "'", "insertText"));
      if (!painted) {
        std::fprintf(stderr, "run %d: no render painted after the digit\n", r);
        continue;
      }
      if (watch.pageMs >= 0) digits.page.push_back(watch.pageMs);
      if (watch.terminalMs() >= 0) digits.terminal.push_back(watch.terminalMs());
      digits.bytes.push_back(static_cast<double>(watch.bytes));
    }
    for (int r = 0; r < runs; ++r) {
      const bool letter = r % 2 == 0;
      const bool painted = watch.measure(letter ? keystroke(field, "f.value + 'x'", "insertText")
                                                : keystroke(field, "f.value.slice(0, -1)", "deleteContentBackward"));
      if (!painted) {
        std::fprintf(stderr, "run %d: no render painted after the %s\n", r, letter ? "letter" : "backspace");
        continue;
      }
      if (watch.pageMs >= 0) flips.page.push_back(watch.pageMs);
      if (watch.terminalMs() >= 0) flips.terminal.push_back(watch.terminalMs());
      flips.bytes.push_back(static_cast<double>(watch.bytes));
    }
  }
  const std::string typed = booth.evaluate(field + ".value").dump();
  const std::string invalid = booth.evaluate("document.querySelectorAll('input.wash-price[aria-invalid]').length").dump();

  std::printf("wash_price_grid_bench: %d keystrokes of each kind in a %d x %d price grid (%d cells), page HTML %zu characters,"
              " cell now %s, cells marked invalid now %s\n",
              runs, kCategories, kServices, cells, pageHtml, typed.c_str(), invalid.c_str());
  report("a digit (the cell stays a price):", digits);
  report("a letter typed and taken back (the cell marked and cleared, Save off and on):", flips);
  std::fflush(stdout);
  return 0;
}
