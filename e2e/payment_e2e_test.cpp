// End-to-end at the booth till, on the real shell against the demo site: a cashier's shift from
// opening to the Z report, with the typical exit in the middle: the exit reader refuses an unpaid
// ticket, the cashier scans it (real X key presses), takes the payment and releases the car, and
// the booth follows. Beside it the panel's other faces: the shift gate, an overstay, a suspected
// ticket swap.

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/demo_site.hpp"
#include "e2e/e2e_support.hpp"
#include "e2e/run_program.hpp"
#include "e2e/shell_actions.hpp"
#include "e2e/site_client.hpp"
#include "e2e/webdriver.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

using e2e::artefactsDir;
using e2e::haveDisplay;

using e2e::kElementKey;
using e2e::kXdotool;

// What the cashier reads, in English.
const std::string kOpenShift = "Open shift";
const std::string kCloseShift = "Close shift";
const std::string kNoShift = "No shift";
const std::string kEndShift = "End shift";
// Button labels are compared with the button's whole trimmed text in buttonEnabled, so "Pay + open
// barrier" and "Open barrier" stay two different buttons although one label ends much like the
// other.
const std::string kPayAndOpen = "Pay + open barrier";
const std::string kOpenBarrier = "Open barrier";
// Compared for equality with the whole success line, so the dash and the full stops count and any
// text added to the line fails the check.
const std::string kPaidOpened = "Paid — barrier opened. Car may exit.";
// Searched for as part of a longer text, in two places: the gate inside the payment panel, and the
// live feed once the shift is closed again.
const std::string kGateTitle = "Open a shift to process tickets";
const std::string kOpenShiftNow = "Open shift now";
const std::string kRefused = "REFUSED";
const std::string kUnpaidReason = "Exit refused — not paid (take payment first)";
const std::string kSwapTitle = "Possible ticket swap";
// Compared with textContent, where the ampersand is the plain character and not an HTML entity.
const std::string kSwapOverride = "Override & release";

// The booth computer's money conventions for this test: English (United States). The shell reads
// them from LC_MONETARY.
const char* kMoneyLocale = "en_US";

// "1,234" with the thousands grouped by commas.
std::string grouped(long long whole) {
  // A comma goes before digit i when the digits still to come, including i, are a multiple of
  // three; i > 0 keeps one from leading. For 1234567 that is at i = 1 (six left) and i = 4 (three
  // left), giving "1,234,567". The amount must not be negative, since a minus sign would be
  // counted as a digit.
  std::string digits = std::to_string(whole);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

// An amount in euro as en_US writes it: "€12.50".
std::string euros(long long minor) {
  // Expects minor >= 0, which keeps the remainder within 0 to 99. The padding matters for small
  // cents: 5 gives "€0.05", and 123456 gives "€1,234.56".
  char cents[8];
  std::snprintf(cents, sizeof cents, "%02lld", minor % 100);
  return "€" + grouped(minor / 100) + "." + cents;
}

// The shift close dialog writes the amount as a plain number of the locale, then the code:
// "12.5 EUR", "54 EUR".
std::string plainAmount(long long minor, const std::string& currency) {
  // Unlike euros(), trailing zeros of the cents are dropped, and the decimal point with them when
  // nothing is left.
  std::string out = grouped(minor / 100);
  const long long cents = minor % 100;
  // Cents with a non-zero last digit need both places, so 1205 gives "12.05 EUR" with its padding
  // zero. With a last digit of zero only the tens are written: 1250 has 50 cents and gives "12.5
  // EUR". 5400 takes neither branch and gives "54 EUR".
  if (cents % 10 != 0) {
    char buf[8];
    std::snprintf(buf, sizeof buf, ".%02lld", cents);
    out += buf;
  } else if (cents != 0) {
    out += "." + std::to_string(cents / 10);
  }
  return out + " " + currency;
}

using e2e::runProgram;

// Reads `what` from the site again and again until `ok` accepts it; throws after 20 s.
template <typename Read, typename Ok>
auto pollSite(const std::string& what, Read read, Ok ok) {
  // The steady clock keeps the limit right even when the system time is changed during the wait.
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (true) {
    // The value is tested before the deadline, so there is at least one read, and a value that
    // turns good on the last read is still returned. An exception thrown by read() is not retried;
    // it leaves the loop at once.
    auto value = read();
    if (ok(value)) return value;
    if (std::chrono::steady_clock::now() > until) throw std::runtime_error("gave up waiting for " + what);
    std::this_thread::sleep_for(100ms);
  }
}

// Each test gets its own data folder, demo site, driver and shell session. The test drives the
// page through session_ and asks the same site through admin_, so what the screen shows can be
// compared with what the server holds.
class PaymentE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp and the test body is not run, but TearDown still is, so
    // TearDown has to cope with members that were never filled.
    if (!haveDisplay()) GTEST_SKIP() << "no display: start Xvfb and set DISPLAY";
    if (!fs::exists("/usr/bin/WebKitWebDriver")) GTEST_SKIP() << "WebKitWebDriver is not installed";
    if (!fs::exists(kXdotool)) GTEST_SKIP() << "xdotool is not installed";
    // GLib replaces the six X with a unique suffix and creates the folder. The returned string
    // belongs to the caller, so it is copied into dataHome_ before g_free; it is null when the
    // folder could not be made.
    char* tmp = g_dir_make_tmp("varnell-payment-e2e-XXXXXX", nullptr);
    ASSERT_NE(tmp, nullptr);
    dataHome_ = tmp;
    g_free(tmp);
    // The site comes first because its URL goes into both the admin client and the shell's
    // configuration.
    site_ = std::make_unique<e2e::DemoSite>(VARNELL_SIM_BINARY);
    admin_ = std::make_unique<e2e::SiteClient>(site_->url(), "admin", "admin-demo");
    fs::create_directories(dataHome_ / "com.varnell.desktop");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file, so the configuration is complete on disk before the session below starts the shell.
    std::ofstream(dataHome_ / "com.varnell.desktop" / "backend-config.json") << json{{"backendUrl", site_->url()}}.dump();
    // XDG_DATA_HOME leads to the folder with the configuration just written. LC_ALL outranks
    // LC_MONETARY whenever it holds a value, so the two are set together. The driver's log goes to
    // the artefacts folder and not to the data folder, because TearDown deletes the latter.
    driver_ = std::make_unique<e2e::Driver>(
        std::map<std::string, std::string>{
            {"XDG_DATA_HOME", dataHome_.string()}, {"LC_ALL", ""}, {"LC_MONETARY", kMoneyLocale}},
        (artefactsDir() / "PaymentE2E.driver.log").string());
    session_ = std::make_unique<e2e::Session>(*driver_, VARNELL_DESKTOP_BINARY, std::vector<std::string>{"--automation"});
  }

  void TearDown() override {
    // Taken down in the reverse order of SetUp: the session before the driver it runs on, the
    // client before its site. The data folder goes last, when these objects are gone.
    session_.reset();
    driver_.reset();
    admin_.reset();
    site_.reset();
    // With an error_code, remove_all reports a failure there instead of throwing, so a leftover
    // file does not fail the test. dataHome_ is still empty when SetUp skipped early.
    std::error_code ec;
    if (!dataHome_.empty()) fs::remove_all(dataHome_, ec);
  }

  e2e::Session& s() { return *session_; }

  // The scripts passed here yield false or null until the page is in the wanted state. The result
  // is handed back, so a script may return a text for the caller to compare instead of a plain
  // true.
  json waitFor(const std::string& script, const std::string& what, const json& args = json::array()) {
    return s().waitFor(script, what, 20s, args);
  }

  void screenshot(const std::string& name) { e2e::settledScreenshot(s(), artefactsDir() / name); }

  std::string buttonNamed(const std::string& scope, const std::string& label) { return e2e::buttonNamed(s(), scope, label); }

  // Looks once, without waiting. A missing button gives null and throws, so a check that a button
  // is disabled cannot pass just because the button is not there.
  bool buttonEnabled(const std::string& scope, const std::string& label) {
    json v = s().execute(R"JS(
      const b = [...document.querySelectorAll(arguments[0] + ' button')].find((b) => b.textContent.trim() === arguments[1]);
      return b ? !b.disabled : null;
    )JS",
                         json::array({scope, label}));
    if (!v.is_boolean()) throw std::runtime_error("no button \"" + label + "\" in " + scope);
    return v.get<bool>();
  }

  // Looks once, without waiting, so callers wait for the element first. A missing element and an
  // element without text both give an empty string, and a check against "" accepts either.
  std::string textOf(const std::string& css) {
    json v = s().execute("const el = document.querySelector(arguments[0]); return el ? el.textContent : null;",
                         json::array({css}));
    return v.is_string() ? v.get<std::string>() : "";
  }

  // A scanner at the booth: the ticket number and Return as real X key presses into the page.
  void scan(const std::string& ticket) { e2e::scanWithKeys(s(), ticket); }

  // Scans the ticket and waits for its panel with the server's quote drawn.
  void scanAndWaitForQuote(const std::string& ticket) {
    // The list starts empty for each scan, but the listener is added only once per page; a second
    // one would record each key twice. It looks up window.__keys at the time of the key press and
    // so writes to the new list. Listening in the capture phase on the window records a key even
    // when an element's own handler stops it.
    s().execute("window.__keys = [];"
                "if (!window.__keysHooked) addEventListener('keydown', (e) => window.__keys.push(e.key), true);"
                "window.__keysHooked = true;");
    scan(ticket);
    // Only the wait is inside the try: an error from sending the keys passes through unchanged.
    // Keys recorded but no dialog points at the page, no keys at all at the key presses.
    try {
      waitForQuote(ticket);
    } catch (const std::exception& e) {
      // What the page got and what it shows, for the failure message.
      json seen = s().execute("const d = document.querySelector('[role=dialog]');"
                              "return {keys: window.__keys.join(' '), dialog: d ? d.textContent : null};");
      throw std::runtime_error(std::string(e.what()) + "; the page saw " + seen.dump());
    }
  }

  // Title and total are checked in one script, so neither a panel of another ticket nor a panel
  // still without its total is accepted. The title must match in full, so ticket 12 does not pass
  // for ticket 123.
  void waitForQuote(const std::string& ticket) {
    waitFor(R"JS(
      const title = document.querySelector('[role=dialog] .modal-title');
      return !!title && title.textContent === 'Ticket ' + arguments[0] &&
             !!document.querySelector('[role=dialog] [data-testid=pay-total]');
    )JS",
            "the payment panel of ticket " + ticket + " with its total", json::array({ticket}));
  }

  // For panels that still offer Cancel; after a completed release the test uses the Close button
  // instead. Waiting until no dialog is left keeps the next scan from finding the old panel.
  void closePanel() {
    s().click(buttonNamed("[role=dialog] .pay-actions", "Cancel"));
    waitFor("return document.querySelectorAll('[role=dialog]').length === 0;", "the payment panel to close");
  }

  // The server's answer for one ticket.
  json quote(const std::string& ticket) {
    // Asked through the admin client and not through the page, so it is an independent figure to
    // hold the panel against. A failed request throws, so callers can go straight to the fields.
    e2e::SiteAnswer a = admin_->get("/api/session/" + ticket);
    if (a.status != 200 || !a.body.is_object()) throw std::runtime_error("no quote for " + ticket + ": " + a.body.dump());
    return a.body;
  }

  json activeSessions() {
    // contains() is false for a body that is not an object, so such an answer also ends in the
    // exception and not in a bad lookup.
    e2e::SiteAnswer a = admin_->get("/api/sessions/active");
    if (a.status != 200 || !a.body.contains("sessions")) throw std::runtime_error("no active sessions: " + a.body.dump());
    return a.body["sessions"];
  }

  // Open tickets (not a subscriber's) for which `pick` accepts the server's quote.
  std::vector<std::string> openTickets(const std::function<bool(const json& session, const json& quote)>& pick) {
    // The result is a snapshot in the order the server lists the sessions. Each remaining row
    // costs one more request for its quote, so the cheap filters come first.
    std::vector<std::string> out;
    for (const json& row : activeSessions()) {
      // The defaults leave doubtful rows out: a row without "open" counts as closed, and one
      // without "subscription" as a subscriber's.
      if (!row.value("open", false) || row.value("subscription", true)) continue;
      const std::string identity = row.value("identity", "");
      if (pick(row, quote(identity))) out.push_back(identity);
    }
    return out;
  }

  // The ledger's newest events (newest first).
  json ledger() {
    // Checks on the ledger see at most 200 events, so they belong soon after the action they look
    // for.
    e2e::SiteAnswer a = admin_->get("/api/events?limit=200");
    if (a.status != 200 || !a.body.contains("events")) throw std::runtime_error("no events: " + a.body.dump());
    return a.body["events"];
  }

  int serverOccupancy() {
    e2e::SiteAnswer a = admin_->get("/api/occupancy");
    if (a.status != 200 || !a.body.is_object()) throw std::runtime_error("no occupancy: " + a.body.dump());
    // A missing count gives -1, a number no real occupancy can have.
    return a.body.value("count", -1);
  }

  // The count on the booth's occupancy panel once it shows `count`.
  void waitForOccupancyOnScreen(int count) {
    // The whole text must equal the number, so 12 is not found inside "112".
    waitFor("const c = document.querySelector('[data-testid=occ-count]'); return !!c && c.textContent === String(arguments[0]);",
            "the occupancy panel to show " + std::to_string(count) + " inside", json::array({count}));
  }

  // Labels, reason lines and tickets of the feed's rows, top first.
  json feedRows() {
    // A row without one of the parts gives an empty string for it, so a check on that row fails
    // with a readable message and not with a script error.
    return s().execute(R"JS(
      const text = (row, sel) => { const el = row.querySelector(sel); return el ? el.textContent : ''; };
      return [...document.querySelectorAll('[data-testid=live-feed] [data-testid=event-row]')]
        .map((row) => ({ label: text(row, '.evt-label'), line: text(row, '.evt-line'), who: text(row, '.evt-who') }));
    )JS");
  }

  // Declared in the order they depend on each other. Members are destroyed in reverse, so the
  // session would go before its driver and the client before its site even without TearDown.
  fs::path dataHome_;
  std::unique_ptr<e2e::DemoSite> site_;
  std::unique_ptr<e2e::SiteClient> admin_;
  std::unique_ptr<e2e::Driver> driver_;
  std::unique_ptr<e2e::Session> session_;
};

// One continuous shift, whose steps build on each other: the gate needs the shift closed, the
// payments need it open, and the closing figures count what was paid before. An ASSERT therefore
// ends the whole run, while an EXPECT notes the failure and lets the later steps go on.
TEST_F(PaymentE2E, TheCashiersShiftFromTheRefusedExitToTheReceiptAndTheZReport) {
  // ---- Signing in, in English; no shift yet, so a scanned ticket meets the shift gate. ----
  s().waitFor("return !!document.getElementById('signin-username');", "the sign-in view");
  s().sendKeys(s().find("#signin-username"), "operator1");
  s().sendKeys(s().find("#signin-password"), std::string("operator1-demo") + e2e::keys::kEnter);
  waitFor("return !!document.querySelector('[data-testid=booth-view]');", "the booth");
  waitFor("const p = document.querySelector('[data-testid=live-status]'); return p && p.dataset.status === 'open';",
          "the live channel to open");
  // Has to come before any step that looks for a label, because the label constants above are
  // English.
  s().click(s().find("[data-testid=language-switch] button:nth-child(2)"));
  waitFor("return document.documentElement.lang === 'en';", "the English interface");

  // Scope for the header's shift button; its text is read again after opening and after closing
  // the shift.
  const std::string toggle = "[data-testid=shift-toggle-booth]";
  waitFor("const t = document.querySelector(arguments[0]); return !!t && t.textContent.includes(arguments[1]);",
          "the header's shift toggle", json::array({toggle, kOpenShift}));
  EXPECT_EQ(textOf(toggle + " [data-testid=shift-toggle-text]"), kNoShift);

  // A ticket that owes nothing would not show a refused payment, so the amount must be above zero.
  // is_number() stands before get(), which throws on a null amount.
  const std::vector<std::string> unpaid = openTickets([](const json&, const json& q) {
    return q["paidAt"].is_null() && q["amountMinor"].is_number() && q["amountMinor"].get<long long>() > 0;
  });
  ASSERT_FALSE(unpaid.empty()) << "the demo site has no unpaid ticket inside";
  {
    SCOPED_TRACE("the shift gate");
    // The server's total is drawn even while the gate is up; what the missing shift blocks is the
    // payment button, checked below.
    scanAndWaitForQuote(unpaid.front());
    const std::string gate = textOf("[role=dialog] [data-testid=shift-gate]");
    EXPECT_NE(gate.find(kGateTitle), std::string::npos) << gate;
    EXPECT_TRUE(buttonEnabled("[role=dialog] [data-testid=shift-gate]", kOpenShiftNow));
    EXPECT_FALSE(buttonEnabled("[role=dialog] .pay-actions", kPayAndOpen)) << "a payment without a shift";
    screenshot("payment-gate.png");
    closePanel();
  }

  // ---- a. The booth shift opens from the header. ----
  s().click(buttonNamed(toggle, kOpenShift));
  // The returned element is not used; the lookup alone shows that the button has changed its
  // label.
  buttonNamed(toggle, kCloseShift);
  EXPECT_EQ(textOf(toggle + " [data-testid=shift-toggle-text]"), "");
  {
    // The page could change its label by itself, so the server is asked too: it must hold an open
    // shift in the name of the signed-in cashier.
    e2e::SiteAnswer current = admin_->get("/api/shift/current");
    ASSERT_TRUE(current.body.is_object() && current.body["open"].is_object()) << current.body.dump();
    EXPECT_EQ(current.body["open"].value("operator", ""), "operator1");
  }

  // ---- b. A car comes in, stays half an hour and tries the exit without paying. ----
  const int before = serverOccupancy();
  waitForOccupancyOnScreen(before);
  // Must be filled before the arrival is posted, because the new ticket is recognised as the one
  // identity that is not in this set.
  std::set<std::string> inside;
  for (const json& row : activeSessions()) inside.insert(row.value("identity", ""));
  e2e::SiteAnswer arrived = admin_->post("/api/sim/arrive", json::object());
  ASSERT_EQ(arrived.status, 200) << arrived.body.dump();
  // An accepted arrival does not yet name the ticket, so the list is read until an unknown
  // identity turns up. The empty string stands for "not yet".
  const std::string ticket = pollSite(
      "the arriving car's ticket",
      [&] {
        for (const json& row : activeSessions())
          if (!inside.count(row.value("identity", ""))) return row.value("identity", "");
        return std::string();
      },
      [](const std::string& t) { return !t.empty(); });
  waitForOccupancyOnScreen(before + 1);
  // Moves the demo site's clock on by 1800 seconds, so the fee falls due without the test waiting
  // half an hour.
  e2e::SiteAnswer later = admin_->post("/api/sim/clock", {{"advanceSeconds", 30 * 60}});
  ASSERT_EQ(later.status, 200) << later.body.dump();
  const json due = quote(ticket);
  ASSERT_TRUE(due["amountMinor"].is_number() && due["amountMinor"].get<long long>() > 0) << due.dump();
  // euros() writes the euro sign whatever the currency, so the comparison with the panel only
  // makes sense in EUR.
  ASSERT_EQ(due.value("currency", ""), "EUR");
  // The reference for the rest of the step: the panel's total, the paid amount, the ledger entry
  // and the least the shift must have taken are all held against it.
  const long long amount = due["amountMinor"].get<long long>();

  e2e::SiteAnswer depart = admin_->post("/api/sim/depart", {{"identity", ticket}});
  // The status only says that the site took the request; the refusal itself is looked for in the
  // feed.
  ASSERT_EQ(depart.status, 200) << depart.body.dump();
  // Ticket and refusal must stand in the same top row, because an earlier event of this ticket
  // would already match the number alone.
  json top = waitFor(R"JS(
    const row = document.querySelector('[data-testid=live-feed] [data-testid=event-row]');
    const who = row && row.querySelector('.evt-who');
    return who && who.textContent === arguments[0] && row.textContent.includes(arguments[1]) ? true : null;
  )JS",
                     "the refused exit at the top of the feed", json::array({ticket, kRefused}));
  ASSERT_EQ(top, true);
  json rows = feedRows();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows[0]["label"], kRefused) << rows[0].dump();
  EXPECT_EQ(rows[0]["line"], kUnpaidReason) << rows[0].dump();

  // ---- c. The cashier scans the ticket: the panel shows the server's total. ----
  scanAndWaitForQuote(ticket);
  EXPECT_EQ(textOf("[role=dialog] [data-testid=pay-status]"), "UNPAID");
  EXPECT_EQ(textOf("[role=dialog] [data-testid=pay-total-label]"), "Total");
  EXPECT_EQ(textOf("[role=dialog] [data-testid=pay-total]"), euros(amount)) << "the server asks " << amount << " cents";
  // The shift is open now, so the gate that covered the first scan must be gone, and the scan must
  // have opened a single dialog.
  EXPECT_EQ(s().execute("return document.querySelectorAll('[role=dialog] [data-testid=shift-gate]').length;"), 0);
  EXPECT_EQ(s().execute("return document.querySelectorAll('[role=dialog]').length;"), 1);
  screenshot("payment-unpaid.png");

  // ---- d. Pay + open barrier. ----
  s().click(buttonNamed("[role=dialog] .pay-actions", kPayAndOpen));
  // Returns the line itself, so whatever outcome appears is compared and shown if it is the wrong
  // one.
  json success = waitFor("const m = document.querySelector('[role=dialog] [data-testid=pay-success]'); return m && m.textContent;",
                         "the outcome of the payment");
  // A receipt that did not print would add its note to this line.
  EXPECT_EQ(success, kPaidOpened);
  EXPECT_EQ(textOf("[role=dialog] [data-testid=pay-error]"), "");
  buttonNamed("[role=dialog] .pay-actions", "Reprint receipt");
  screenshot("payment-done.png");

  const json after = quote(ticket);
  // The default is the opposite of the expected value, so an answer without "open" fails here too.
  EXPECT_EQ(after.value("open", true), false) << after.dump();
  EXPECT_TRUE(after["paidAt"].is_string()) << after.dump();
  EXPECT_EQ(after["paidMinor"], amount) << after.dump();
  // The checks inside the loop run only when a matching event turns up. The flags prove that it
  // did; without them an empty ledger would pass.
  bool paidCash = false, exited = false, opened = false;
  for (const json& e : ledger()) {
    // Events without an identity yield null, which never equals the ticket, so they are passed
    // over.
    if (e.value("identity", json()) != ticket) continue;
    const json& p = e["payload"];
    const std::string type = e.value("type", "");
    // Only a payment with the source "manual" counts as the cashier's; its tender, amount and
    // operator are then checked.
    if (type == "payment" && e.value("source", "") == "manual") {
      EXPECT_EQ(p.value("tender", ""), "cash") << e.dump();
      // The LL suffix makes value() return a long long, the type of the amount it is compared
      // with.
      EXPECT_EQ(p.value("amountMinor", -1LL), amount) << e.dump();
      EXPECT_EQ(p.value("operator", ""), "operator1") << e.dump();
      paidCash = true;
    }
    if (type == "vehicle_exit") {
      EXPECT_EQ(e.value("source", ""), "manual") << e.dump();
      exited = true;
    }
    if (type == "barrier_open_command") opened = true;
  }
  EXPECT_TRUE(paidCash) << "no cash payment of " << ticket << " in the ledger";
  EXPECT_TRUE(exited) << "no exit of " << ticket << " in the ledger";
  EXPECT_TRUE(opened) << "the barrier was not told to open for " << ticket;

  // The booth behind the panel follows the ledger: one car fewer, the payment and the exit in the feed.
  waitForOccupancyOnScreen(before);
  EXPECT_EQ(serverOccupancy(), before);
  // Both labels must be present among this ticket's rows, in either order and anywhere in the
  // feed.
  waitFor(R"JS(
    const rows = [...document.querySelectorAll('[data-testid=live-feed] [data-testid=event-row]')]
      .filter((r) => { const w = r.querySelector('.evt-who'); return w && w.textContent === arguments[0]; })
      .map((r) => r.querySelector('.evt-label').textContent);
    return rows.includes('PAY') && rows.includes('EXIT');
  )JS",
          "the payment and the exit of the ticket in the feed", json::array({ticket}));
  s().click(buttonNamed("[role=dialog] .pay-actions", "Close"));
  waitFor("return document.querySelectorAll('[role=dialog]').length === 0;", "the payment panel to close");
  // rows.length > 0 matters: a list that is not drawn yet holds no row of the car either and would
  // pass at once.
  waitFor(R"JS(
    const rows = [...document.querySelectorAll('[data-testid=session-row]')];
    return rows.length > 0 && !rows.some((r) => r.textContent.includes(arguments[0]));
  )JS",
          "the released car to leave the list of vehicles inside", json::array({ticket}));

  // ---- e. A ticket paid earlier whose car stayed past the time to leave. ----
  const std::vector<std::string> overstays =
      openTickets([](const json& row, const json&) { return row.value("overstay", false); });
  // Also protects front() below, which needs a non-empty list.
  ASSERT_FALSE(overstays.empty()) << "the demo site has no overstayed ticket";
  {
    SCOPED_TRACE("an overstay");
    const std::string t = overstays.front();
    const json q = quote(t);
    scanAndWaitForQuote(t);
    EXPECT_EQ(textOf("[role=dialog] [data-testid=pay-status]"), "OVERSTAY");
    EXPECT_EQ(textOf("[role=dialog] [data-testid=pay-total-label]"), "New period due");
    ASSERT_TRUE(q["amountMinor"].is_number()) << q.dump();
    EXPECT_EQ(textOf("[role=dialog] [data-testid=pay-total]"), euros(q["amountMinor"].get<long long>()));
    EXPECT_NE(textOf("[role=dialog] .pay-hints").find("Payment for the new period is required"), std::string::npos);
    // The button is only checked and the panel then cancelled, so this ticket adds nothing to the
    // takings compared at the end of the shift.
    EXPECT_TRUE(buttonEnabled("[role=dialog] .pay-actions", kOpenBarrier));
    screenshot("payment-overstay.png");
    closePanel();
  }

  // ---- e. The same plate inside under two tickets: the exit is held as a possible swap. ----
  std::string swapTicket, otherTicket, swapPlate;
  {
    // Groups the open tickets by plate; rows without a readable plate are left out, as they cannot
    // be matched. The map is sorted by plate, so the same data leads to the same pair.
    std::map<std::string, std::vector<std::string>> byPlate;
    for (const json& row : activeSessions())
      if (row.value("open", false) && !row.value("subscription", true) && row["plate"].is_string())
        byPlate[row["plate"].get<std::string>()].push_back(row.value("identity", ""));
    // Exactly two tickets, so that the warning has one other ticket to name. The first one must be
    // unpaid, because it is the one the cashier pays next.
    for (const auto& [plate, tickets] : byPlate)
      if (tickets.size() == 2 && quote(tickets[0])["paidAt"].is_null()) {
        swapTicket = tickets[0], otherTicket = tickets[1], swapPlate = plate;
        break;
      }
  }
  if (swapTicket.empty()) {
    // Records a failure without ending the test, so the shift is still closed and its report
    // checked.
    ADD_FAILURE() << "the demo site with seed 7 has no plate inside under two unpaid tickets";
  } else {
    SCOPED_TRACE("a suspected swap");
    scanAndWaitForQuote(swapTicket);
    // The same button as for the typical ticket, but here the warning is awaited in place of the
    // success line.
    s().click(buttonNamed("[role=dialog] .pay-actions", kPayAndOpen));
    waitFor("return !!document.querySelector('[role=dialog] [data-testid=swap-warning]');", "the swap warning");
    const std::string warning = textOf("[role=dialog] [data-testid=swap-warning]");
    EXPECT_NE(warning.find(kSwapTitle), std::string::npos) << warning;
    EXPECT_NE(warning.find(swapPlate), std::string::npos) << warning;
    EXPECT_NE(warning.find(otherTicket), std::string::npos) << warning;
    // The override is offered but not pressed, so the car is still inside when the server is asked
    // below.
    EXPECT_TRUE(buttonEnabled("[role=dialog] .pay-actions", kSwapOverride));
    screenshot("payment-swap.png");
    // The payment went through; the exit was held.
    const json held = quote(swapTicket);
    EXPECT_TRUE(held["paidAt"].is_string()) << held.dump();
    EXPECT_EQ(held.value("open", false), true) << held.dump();
    closePanel();
  }

  // ---- f. Closing the shift: the takings as the server counts them, then the Z report. ----
  e2e::SiteAnswer x = admin_->get("/api/shift/report");
  // Read while the shift is still open and after its last payment, so the same figures serve for
  // the dialog and for the Z report.
  ASSERT_EQ(x.status, 200) << x.body.dump();
  s().click(buttonNamed(toggle, kCloseShift));
  waitFor("const t = document.querySelector('[role=dialog] .modal-title'); return !!t && t.textContent === arguments[0];",
          "the close dialog", json::array({kEndShift}));
  // Waited for separately, because the dialog's title can be there before its figures are.
  waitFor("return !!document.querySelector('[role=dialog] [data-testid=shift-figures]');", "the takings in the dialog");
  // Turns the rows into one object keyed by the label as shown, colon included, such as
  // "Payments:" with "2".
  json figures = s().execute(R"JS(
    const out = {};
    for (const row of document.querySelectorAll('[role=dialog] [data-testid=shift-figures] .lv-row'))
      out[row.querySelector('.lv-label').textContent] = row.querySelector('.lv-value').textContent;
    return out;
  )JS");
  const std::string currency = x.body.value("currency", "");
  // The two defaults differ, an empty text and "-1", so a figure missing on both sides does not
  // count as a match.
  EXPECT_EQ(figures.value("Payments:", ""), std::to_string(x.body.value("paymentCount", -1))) << figures.dump();
  EXPECT_EQ(figures.value("Cash:", ""), plainAmount(x.body.value("cashTotalMinor", 0LL), currency)) << figures.dump();
  EXPECT_EQ(figures.value("Opening cash:", ""), plainAmount(x.body.value("openingFloatMinor", 0LL), currency))
      << figures.dump();
  EXPECT_EQ(figures.value("Expected drawer:", ""), plainAmount(x.body.value("expectedDrawerMinor", 0LL), currency))
      << figures.dump();
  // This shift took the typical ticket's fee (and the swap ticket's, when it was paid).
  EXPECT_GE(x.body.value("cashTotalMinor", 0LL), amount);
  screenshot("shift-close.png");

  s().click(s().find("[role=dialog] [data-testid=shift-close-confirm]"));
  waitFor("return document.querySelectorAll('[role=dialog]').length === 0;", "the close dialog to go");
  // The label going back to "Open shift" shows that the header has noticed the close, before its
  // text is read.
  buttonNamed(toggle, kOpenShift);
  waitFor("const t = document.querySelector(arguments[0]); return !!t && t.textContent === arguments[1];",
          "the toggle to read " + kNoShift, json::array({toggle + " [data-testid=shift-toggle-text]", kNoShift}));
  EXPECT_EQ(textOf(toggle + " [data-testid=shift-toggle-error]"), "");

  e2e::SiteAnswer current = admin_->get("/api/shift/current");
  ASSERT_TRUE(current.body.is_object()) << current.body.dump();
  // contains() has to come first: operator[] on a non-const object inserts a null for a missing
  // key, and is_null() would then be true for an answer without "open".
  EXPECT_TRUE(current.body.contains("open") && current.body["open"].is_null()) << current.body.dump();
  // The newest Z report is this shift's (the demo site's history holds earlier ones).
  json zReport;
  // Keeps the report with the highest index and so does not depend on the order of the events: of
  // the indexes 40 and 97 it ends with 97. The null check lets the first report in.
  for (const json& e : ledger())
    if (e.value("type", "") == "shift_z_report" && (zReport.is_null() || e.value("index", 0) > zReport.value("index", 0)))
      zReport = e;
  ASSERT_FALSE(zReport.is_null()) << "no Z report in the ledger";
  EXPECT_EQ(zReport["payload"].value("operator", ""), "operator1") << zReport.dump();
  // The defaults -1 and -2 differ on purpose of the comparison: a count missing from both answers
  // must not look equal.
  EXPECT_EQ(zReport["payload"].value("paymentCount", -1), x.body.value("paymentCount", -2)) << zReport.dump();
  // The feed belongs to the shift: with none open it asks for one.
  waitFor("const f = document.querySelector('[data-testid=live-feed]'); return !!f && f.textContent.includes(arguments[0]);",
          "the feed to ask for a shift", json::array({kGateTitle}));
}

}  // namespace
