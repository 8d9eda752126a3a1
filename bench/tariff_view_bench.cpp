// The tariff screens under large tariffs, the terminal against the demo site in one process.
// Two tariffs are published first through the demo site's API as the administrator: one of
// 15-minute increments with two tiers (a night package and a weekend rate), and one with 20 tiers
// (the active one after it).
//  - Tariff Lab: the two-tier version chosen, a 90-day stay (entry 90 days before the exit, typed
//    into the datetime fields), from the "Compute price" click to the frame that shows the
//    breakdown and the curve chart painted; of which the terminal's part up to the result's render
//    sent (the demo site's answer included), and the demo site's answer alone.
//  - Tariff: the 20-tier tariff in the editor, from a keystroke in a tier's name field to the
//    frame that shows the patch painted; of which up to the render sent; the render's size; and
//    the same keystrokes with the two-tier version chosen, for comparison.
// "Painted" is timed twice: by the page's own clock (the action run in the page to the second
// animation frame after the patch, with the patch and the first frame as steps), and by the
// bench's clock (its script round trip into the page and the paint probe's way back included).
// The terminal's own share runs from the page's event received to the render sent; the page's
// share from the render sent to its acknowledgement, of which its script's patching.
// Prints p50 and p95 over the runs; passes no judgement.
//
// Usage: tariff_view_bench [--runs N]   (needs a display)

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/booth_bench_host.hpp"
#include "sim/clock.hpp"
#include "sim/sim.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

namespace {

using nlohmann::json;

json ladderCard(std::string name, int priority, json window, long long perIncrement) {
  json card = {{"name", std::move(name)},
               {"priority", priority},
               {"blocks", json::array({{{"uptoMin", nullptr}, {"priceMinorPerIncrement", perIncrement}}})}};
  if (!window.is_null()) card["window"] = std::move(window);
  return card;
}

json structureWith(json tiers) {
  json base = {{"name", "default"}, {"priority", 0},
               {"blocks", json::array({{{"uptoMin", 120}, {"priceMinorPerIncrement", 75}},
                                       {{"uptoMin", nullptr}, {"priceMinorPerIncrement", 50}}})},
               {"dailyCapMinor", 1500}};
  return {{"gracePeriodEntryMin", 10}, {"incrementMin", 15}, {"lostTicketMinor", 2000},
          {"gracePeriodExitMin", 15}, {"overstay", "reprice"}, {"version", 2}, {"tz", ""},
          {"defaultCard", std::move(base)}, {"windowedCards", std::move(tiers)}};
}

// 15-minute increments, a night package and a weekend rate.
json twoTiers() {
  json night = {{"name", "Night"}, {"priority", 10},
                {"window", {{"fromHour", "22:00"}, {"toHour", "06:00"}}}, {"packageMinor", 500}};
  json weekend = {{"name", "Weekend"}, {"priority", 20},
                  {"window", {{"dow", json::array({0, 6})}, {"fromHour", "08:00"}, {"toHour", "20:00"}}},
                  {"flatMinor", 25}};
  return structureWith(json::array({night, weekend}));
}

// Twenty tiers, each an hour of the day (some on given days) with its own rate.
json twentyTiers() {
  json tiers = json::array();
  for (int n = 0; n < 20; ++n) {
    char from[6], to[6];
    std::snprintf(from, sizeof from, "%02d:00", n);
    std::snprintf(to, sizeof to, "%02d:30", n);
    json window = {{"fromHour", from}, {"toHour", to}};
    if (n % 3 == 0) window["dow"] = json::array({1, 2, 3, 4, 5});
    tiers.push_back(ladderCard("Tier " + std::to_string(n + 1), 10 + n, std::move(window), 20 + n));
  }
  return structureWith(std::move(tiers));
}

// The renders sent after an action, and when a chosen one was sent and painted.
struct Watch {
  bench::BoothBench& booth;
  gint64 startedAt = 0;
  std::string mark;  // the render wanted contains this; empty: the first render after the action
  long long seq = -1;
  gint64 sentAt = 0;
  gint64 paintedAt = 0;
  std::size_t bytes = 0;
  long long lastSeq = -1;
  int renders = 0;
  gint64 eventAt = 0;      // the page's event (the click, the keystroke) reached the terminal
  gint64 ackAt = 0;        // the page reported the render wanted patched
  double patchMs = 0;      // the page's script patching, over the renders after the action
  double pageMs = -1;      // the page's own clock: the action to the frame after the patch
  double pagePatchedMs = -1;  // ... to the patch in the page
  double pageFrameMs = -1;    // ... to the first animation frame after it (style, layout, paint follow)

  explicit Watch(bench::BoothBench& b) : booth(b) {
    booth.onRender = [this](const json& render, gint64 at) {
      if (!startedAt) return;
      ++renders;
      lastSeq = render.value("seq", -1LL);
      if (seq >= 0) return;
      const std::string text = render.dump();
      if (!mark.empty() && text.find(mark) == std::string::npos) return;
      seq = lastSeq;
      sentAt = at;
      bytes = text.size();
    };
    booth.onPainted = [this](long long s, gint64 at) {
      if (startedAt && s == seq && !paintedAt) paintedAt = at;
    };
    booth.onPageMessage = [this](const json& m, gint64 at) {
      if (!startedAt || !m.is_object()) return;
      const std::string t = m.value("t", "");
      if (t == "event" && !eventAt) eventAt = at;
      if (t == "rendered" && seq >= 0 && m.value("seq", -2LL) == seq && !ackAt) ackAt = at;
    };
  }
  ~Watch() {
    booth.onRender = nullptr;
    booth.onPainted = nullptr;
    booth.onPageMessage = nullptr;
  }
  double pagePatchTotal() {
    const json stats = booth.evaluate("window.varnellRuntime.stats()");
    return stats.is_object() ? stats.value("patchMs", 0.0) : 0.0;
  }

  // Runs `action` (statements) in the page, waits for the render wanted to be painted and the page
  // to go quiet; false when it was not painted within 30 s. The page also times itself, without
  // the round trips of the bench's own scripts: from the action to the second animation frame
  // after the first patch for which `ready` (an expression) holds.
  bool measure(const std::string& action, const std::string& ready, const std::string& wanted) {
    const std::string script =
        "(() => { const root = document.getElementById('root'); const b = window.benchTiming = { t0: 0, patched: -1, frame: -1, painted: -1 };"
        " const seen = new MutationObserver(() => { if (!(" + ready + ")) return; seen.disconnect();"
        " b.patched = performance.now() - b.t0;"
        " requestAnimationFrame(() => { b.frame = performance.now() - b.t0;"
        " requestAnimationFrame(() => { b.painted = performance.now() - b.t0; }); }); });"
        " seen.observe(root, { childList: true, subtree: true, attributes: true, characterData: true });"
        " b.t0 = performance.now(); " + action + " return true; })()";
    mark = wanted;
    seq = lastSeq = -1;
    sentAt = paintedAt = 0;
    bytes = 0;
    renders = 0;
    eventAt = ackAt = 0;
    const double patch0 = pagePatchTotal();
    startedAt = g_get_monotonic_time();
    booth.evaluate(script);
    const bool painted = booth.runUntil([&] { return paintedAt != 0; }, 30);
    booth.runFor(0.3);  // anything the page sent after it
    patchMs = pagePatchTotal() - patch0;
    const json page = booth.evaluate("window.benchTiming");
    const auto at = [&](const char* k) { return page.is_object() && page[k].is_number() ? page[k].get<double>() : -1.0; };
    pageMs = at("painted");
    pagePatchedMs = at("patched");
    pageFrameMs = at("frame");
    return painted;
  }
  double sentMs() const { return static_cast<double>(sentAt - startedAt) / 1000.0; }
  // The terminal alone: from the page's event received to the render sent.
  double terminalMs() const { return eventAt ? static_cast<double>(sentAt - eventAt) / 1000.0 : -1; }
  // From the render sent to the page's acknowledgement (sent, parsed, patched by the script).
  double ackMs() const { return ackAt ? static_cast<double>(ackAt - sentAt) / 1000.0 : -1; }
  double paintedMs() const { return static_cast<double>(paintedAt - startedAt) / 1000.0; }
  void done() { startedAt = 0; }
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

}  // namespace

int main(int argc, char** argv) {
  int runs = 20;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--runs N]\n", argv[0]);
      return 2;
    }
  }
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "tariff_view_bench needs a display (e.g. Xvfb :99 & DISPLAY=:99)\n");
    return 2;
  }
  bench::BoothBench booth(20);
  if (!booth.waitForBooth(60)) {
    std::fprintf(stderr, "the booth did not come up with the live channel open\n");
    return 1;
  }

  // The two tariffs, published by the administrator; the 20-tier one last (it is the active one).
  auto admin = sim::testing::signedIn(booth.site().port(), "admin");
  std::string twoTierId;
  for (const auto& [name, structure] : {std::pair<const char*, json>{"Bench two tiers", twoTiers()},
                                        std::pair<const char*, json>{"Bench twenty tiers", twentyTiers()}}) {
    const auto r = admin->post("/api/tariff/versions", {{"currency", "EUR"}, {"structure", structure}, {"name", name}});
    if (r.status < 200 || r.status >= 300) {
      std::fprintf(stderr, "publishing \"%s\" was refused: %d %s\n", name, r.status, r.raw.substr(0, 600).c_str());
      return 1;
    }
  }
  {
    const auto overview = admin->get("/api/tariff");
    for (const auto& v : overview.body.value("versions", json::array()))
      if (v.is_object() && v.value("name", json()).is_string() && v["name"] == "Bench two tiers") twoTierId = v.value("id", "");
    if (twoTierId.empty()) {
      std::fprintf(stderr, "the published two-tier version is not listed\n");
      return 1;
    }
  }

  // ---- the Tariff Lab ---------------------------------------------------------------------------
  booth.evaluate(clickText("button.nav-link", "Konfigurimi", "Setup"));
  booth.runUntil([&] { return booth.evaluate(clickText("button.tab", "Tarifa", "Tariff")) == true; }, 20);
  booth.runUntil([&] { return booth.evaluate(clickText("button.tab", "Lab Tarife", "Tariff Lab")) == true; }, 20);
  const std::string versionEntry =
      "[...document.querySelectorAll('[data-testid=lab-version]')].find((e) => e.textContent.includes('Bench two tiers'))";
  if (!booth.runUntil([&] { return booth.evaluate("!!" + versionEntry) == true; }, 30)) {
    std::fprintf(stderr, "the Lab did not list the two-tier version\n");
    return 1;
  }
  booth.evaluate(versionEntry + ".click(); true");
  booth.runUntil([&] {
    return booth.evaluate("document.querySelector('[data-testid=lab-scenario-name]').textContent === 'Bench two tiers'") == true;
  }, 10);
  // The entry 90 days (of the calendar, same wall time) before the exit the Lab proposes, typed
  // into the field as the page's runtime reads it: the value, then an input event.
  const json entered = booth.evaluate(
      "(() => { const exit = document.getElementById('lab-exit').value; const d = new Date(exit);"
      " d.setDate(d.getDate() - 90); const p = (n) => String(n).padStart(2, '0');"
      " const v = `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())}T${p(d.getHours())}:${p(d.getMinutes())}`;"
      " const f = document.getElementById('lab-entered'); f.value = v;"
      " f.dispatchEvent(new Event('input', { bubbles: true })); return exit + ' -> ' + v; })()");
  booth.runFor(0.5);

  std::vector<double> labPainted, labSent, labTerminal, labAck, labPatch, labPage, labPatched, labFrame;
  std::size_t labBytes = 0;
  std::string amount, billed;
  int curvePoints = 0, breakdownRows = 0;
  {
    Watch watch(booth);
    for (int r = 0; r < runs; ++r) {
      // A fresh answer each run: away to the active tariff and back clears the result.
      booth.evaluate("document.querySelector('[data-testid=lab-active]').click(); true");
      booth.runFor(0.3);
      booth.evaluate(versionEntry + ".click(); true");
      booth.runUntil([&] { return booth.evaluate("!document.querySelector('[data-testid=lab-result]')") == true; }, 10);
      booth.runFor(0.3);
      const bool painted = watch.measure("document.querySelector('[data-testid=lab-price]').click();",
                                         "document.querySelector('[data-testid=lab-curve-chart] svg') &&"
                                         " document.querySelector('[data-testid=lab-breakdown]')",
                                         "lab-curve-chart");
      const bool shown = booth.evaluate(
                             "(() => { const s = document.querySelector('[data-testid=lab-curve-chart] svg');"
                             " return !!document.querySelector('[data-testid=lab-breakdown]') && !!s &&"
                             " s.getBoundingClientRect().width > 0; })()") == true;
      if (painted && shown) {
        labPainted.push_back(watch.paintedMs());
        labSent.push_back(watch.sentMs());
        labTerminal.push_back(watch.terminalMs());
        labAck.push_back(watch.ackMs());
        labPatch.push_back(watch.patchMs);
        if (watch.pageMs >= 0) {
          labPage.push_back(watch.pageMs);
          labPatched.push_back(watch.pagePatchedMs);
          labFrame.push_back(watch.pageFrameMs);
        }
        labBytes = std::max(labBytes, watch.bytes);
      } else {
        std::fprintf(stderr, "run %d: the result was not painted (%s)\n", r,
                     booth.evaluate("document.querySelector('[data-testid=lab-error]')?.textContent ?? ''").dump().c_str());
      }
      watch.done();
    }
    amount = booth.evaluate("document.querySelector('[data-testid=lab-amount]')?.textContent ?? ''").dump();
    billed = booth.evaluate("document.querySelector('[data-testid=lab-billed]')?.textContent ?? ''").dump();
    curvePoints = booth.evaluate("document.querySelectorAll('[data-testid=lab-curve-table] tr').length").get<int>();
    breakdownRows = booth.evaluate("document.querySelectorAll('[data-testid=lab-bd-table] tr').length").get<int>();
  }
  // The demo site's answer alone, asked the same way over loopback.
  std::vector<double> siteMs;
  {
    const sim::Millis now = booth.site().run([](sim::Sim& s) { return s.now(); });
    const json body = {{"enteredAt", sim::isoTime(now - 90 * sim::kDay)}, {"asOf", sim::isoTime(now)},
                       {"tariffVersionId", twoTierId}};
    for (int r = 0; r < runs; ++r) {
      const gint64 t0 = g_get_monotonic_time();
      const auto answer = admin->post("/api/tariff/simulate", body);
      if (answer.status == 200) siteMs.push_back(static_cast<double>(g_get_monotonic_time() - t0) / 1000.0);
    }
  }

  // ---- the tariff view --------------------------------------------------------------------------
  booth.evaluate(clickText("button.tab", "Tarifa", "Tariff"));
  if (!booth.runUntil([&] { return booth.evaluate("document.querySelectorAll('[data-testid=tariff-tier]').length") == 20; }, 30)) {
    std::fprintf(stderr, "the tariff view did not show the 20 tiers (%s)\n",
                 booth.evaluate("document.querySelectorAll('[data-testid=tariff-tier]').length").dump().c_str());
    return 1;
  }
  booth.runFor(0.5);
  std::vector<double> keyPainted, keySent, keyBytes, keyTerminal, keyAck, keyPatch, keyPage, keyPatched, keyFrame;
  const std::size_t pageHtml = booth.evaluate("document.getElementById('root').innerHTML.length").get<std::size_t>();
  // Keystrokes in the tiers' name fields, the tiers taken in turn.
  const auto typeInTiers = [&](int tiers, std::vector<double>& page, std::vector<double>& sent, std::vector<double>& terminal) {
    Watch watch(booth);
    for (int r = 0; r < runs; ++r) {
      const std::string field = "tv-tier" + std::to_string((r * 7) % tiers) + "-name";
      const char letter = static_cast<char>('a' + r % 26);
      // The field focused first (an operator types on in the field they are in).
      booth.evaluate("document.getElementById('" + field + "').focus(); true");
      booth.runFor(0.1);
      const bool painted = watch.measure(
          "const f = document.getElementById('" + field + "'); f.value += '" + std::string(1, letter) +
              "'; f.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: '" +
              std::string(1, letter) + "' }));",
          "true", "");
      if (painted && watch.pageMs >= 0) {
        page.push_back(watch.pageMs);
        sent.push_back(watch.sentMs());
        terminal.push_back(watch.terminalMs());
      }
      watch.done();
    }
  };
  {
    Watch watch(booth);
    for (int r = 0; r < runs; ++r) {
      const std::string field = "tv-tier" + std::to_string((r * 7) % 20) + "-name";
      const char letter = static_cast<char>('a' + r % 26);
      // The field focused first (an operator types on in the field they are in).
      booth.evaluate("document.getElementById('" + field + "').focus(); true");
      booth.runFor(0.1);
      const bool painted = watch.measure(
          "const f = document.getElementById('" + field + "'); f.value += '" + std::string(1, letter) +
              "'; f.dispatchEvent(new InputEvent('input', { bubbles: true, inputType: 'insertText', data: '" +
              std::string(1, letter) + "' }));",
          "true", "");
      if (painted) {
        keyPainted.push_back(watch.paintedMs());
        keySent.push_back(watch.sentMs());
        keyTerminal.push_back(watch.terminalMs());
        keyAck.push_back(watch.ackMs());
        keyPatch.push_back(watch.patchMs);
        if (watch.pageMs >= 0) {
          keyPage.push_back(watch.pageMs);
          keyPatched.push_back(watch.pagePatchedMs);
          keyFrame.push_back(watch.pageFrameMs);
        }
        keyBytes.push_back(static_cast<double>(watch.bytes));
      } else {
        std::fprintf(stderr, "run %d: no render painted after the keystroke\n", r);
      }
      watch.done();
    }
  }

  // For comparison, the same keystrokes with the two-tier version chosen in the list.
  std::vector<double> smallPage, smallSent, smallTerminal;
  std::size_t smallHtml = 0;
  booth.evaluate("[...document.querySelectorAll('[data-testid=tariff-version]')].find((e) => e.textContent.includes('Bench two"
                 " tiers')).click(); true");
  if (booth.runUntil([&] { return booth.evaluate("document.querySelectorAll('[data-testid=tariff-tier]').length") == 2; }, 10)) {
    booth.runFor(0.5);
    smallHtml = booth.evaluate("document.getElementById('root').innerHTML.length").get<std::size_t>();
    typeInTiers(2, smallPage, smallSent, smallTerminal);
  }

  std::printf("tariff_view_bench: %d runs each\n", runs);
  std::printf(" Tariff Lab, 90-day stay (entry %s), 15-min increments, two tiers: amount %s, billed %s,"
              " %d breakdown rows, %d curve rows\n",
              entered.dump().c_str(), amount.c_str(), billed.c_str(), breakdownRows, curvePoints);
  printFigures("\"Compute price\" -> breakdown and chart painted, the page's clock", labPage);
  printFigures("  the page's clock: -> the result patched in", labPatched);
  printFigures("  the page's clock: -> the next animation frame begins", labFrame);
  printFigures("\"Compute price\" -> breakdown and chart painted, the bench's clock (+ its round trips)", labPainted);
  printFigures("of which -> the result's render sent (bench's clock: site's answer, read, built, written)", labSent);
  printFigures("  the terminal alone: click received -> render sent (site's answer included)", labTerminal);
  printFigures("the demo site's answer alone (loopback POST)", siteMs);
  printFigures("render sent -> patched by the page's script (acknowledged)", labAck);
  printFigures("  the page's script patching alone", labPatch);
  std::printf("  the result's render: %zu bytes\n", labBytes);
  std::printf(" Tariff view, 20 tiers (page HTML %zu characters):\n", pageHtml);
  printFigures("keystroke in a tier name -> patch painted, the page's clock", keyPage);
  printFigures("  the page's clock: -> the patch in", keyPatched);
  printFigures("  the page's clock: -> the next animation frame begins", keyFrame);
  printFigures("keystroke in a tier name -> patch painted, the bench's clock (+ its round trips)", keyPainted);
  printFigures("of which -> the render sent (bench's clock)", keySent);
  printFigures("  the terminal alone: keystroke received -> render sent", keyTerminal);
  printFigures("render sent -> patched by the page's script (acknowledged)", keyAck);
  printFigures("  the page's script patching alone", keyPatch);
  if (!keyBytes.empty())
    std::printf("  the keystroke's render: p50 %.0f bytes, max %.0f bytes\n", bench::percentile(keyBytes, 50),
                *std::max_element(keyBytes.begin(), keyBytes.end()));
  std::printf(" For comparison, the two-tier version chosen in the tariff view (page HTML %zu characters):\n", smallHtml);
  printFigures("keystroke in a tier name -> patch painted, the page's clock", smallPage);
  printFigures("of which -> the render sent", smallSent);
  printFigures("  the terminal alone: keystroke received -> render sent", smallTerminal);
  std::fflush(stdout);
  return 0;
}
