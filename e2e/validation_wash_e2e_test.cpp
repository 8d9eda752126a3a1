// End-to-end on the real shell against the demo site, with the booth's money in English (United
// States): the administrator turns the bar's program into an amount typed at the scan; a merchant
// scans a customer's ticket at the validation desk and takes 2.50 off; the cashier's panel shows
// the discount and the lower total, and the payment uses the validation up. The car wash: the
// administrator prices a full wash and makes the wash price come off the parking; the washer takes
// the order and marks it done; the cashier takes the wash with the parking fee at the booth.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "e2e/demo_shell.hpp"
#include "e2e/site_client.hpp"
#include "e2e/webdriver.hpp"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

// An amount in euro as en_US writes it: "€12.50".
std::string euros(long long minor) {
  // Splits minor units into euros and two-digit cents: 1350 gives "€13.50" and 205 gives "€2.05",
  // where %02 keeps the zero. The minus sign of a discount is added by the caller.
  char text[48];
  std::snprintf(text, sizeof text, "€%lld.%02lld", minor / 100, minor % 100);
  return text;
}

// Both tests work on two levels: the browser session does what a person does at the screen, while
// SiteClient calls to the site's API set the scene (arrivals, clock, shift) and read back what the
// server stored. Helpers that cannot go on throw, which ends the test as failed, while the EXPECT
// checks let it continue.
class ValidationAndWashE2E : public e2e::DemoShellTest {
 protected:
  // A non-empty LC_ALL would override LC_MONETARY, so it is emptied first. The amounts on the page
  // then have the form that euros() builds.
  std::map<std::string, std::string> shellEnvironment() const override {
    return {{"LC_ALL", ""}, {"LC_MONETARY", "en_US"}};
  }

  e2e::Session& s() { return *session_; }
  // Created on first use and kept for the rest of the test, so the address of site_ is read only
  // when a call needs it.
  e2e::SiteClient& admin() {
    if (!admin_) admin_ = std::make_unique<e2e::SiteClient>(site_->url(), "admin", "admin-demo");
    return *admin_;
  }

  // Returns the script's first truthy answer, so one call can both wait for a text or an element
  // and fetch it.
  json waitFor(const std::string& script, const std::string& what, const json& args = json::array()) {
    return s().waitFor(script, what, 20s, args);
  }
  // Reads once without waiting, and a missing element gives "" just like an empty one. Wait for
  // the element first when that difference matters.
  std::string textOf(const std::string& css) {
    json v = s().execute("const el = document.querySelector(arguments[0]); return el ? el.textContent : null;",
                         json::array({css}));
    return v.is_string() ? v.get<std::string>() : "";
  }
  // One matching element that contains the text is enough; the comparison is case-sensitive and
  // needs no exact match.
  void waitForText(const std::string& css, const std::string& text) {
    waitFor("return [...document.querySelectorAll(arguments[0])].some((e) => e.textContent.includes(arguments[1]));",
            "\"" + text + "\" in " + css, json::array({css, text}));
  }

  // Signs in and switches the interface to English.
  void signInInEnglish(const std::string& user, const std::string& password) {
    signIn(user, password);
    // The switch is clicked only if another language is on. The wait matters because later steps
    // find buttons, tabs and options by their English text.
    if (s().execute("return document.documentElement.lang;") != "en") {
      s().execute("document.querySelector('[data-testid=language-switch] button:nth-child(2)').click();");
      waitFor("return document.documentElement.lang === 'en';", "the English interface");
    }
  }
  // A tab of the Setup bar, scrolled into view first (the bar may be wider than the window).
  void clickSetupTab(const std::string& label) {
    // Compares the whole trimmed label, and gives null while the tab is not drawn yet, which keeps
    // the wait below polling.
    const auto find = "return [...document.querySelectorAll('[data-testid=setup-tabs] button.tab')]"
                      ".find((b) => b.textContent.trim() === arguments[0]) || null;";
    waitFor(find, "the tab " + label, json::array({label}));
    // The tab is looked up again for scrolling and again for clicking, so a bar redrawn in between
    // does not leave a stale element reference. An element answered by execute can be passed back
    // as an argument and arrives in the script as the DOM node.
    s().execute("arguments[0].scrollIntoView({block: 'center', inline: 'center'});",
                json::array({s().execute(find, json::array({label}))}));
    clickOrSayWhatCovers(s().execute(find, json::array({label})).at(e2e::kElementKey).get<std::string>());
  }
  void signOut() {
    press("[data-testid=logout]");
    // Without this wait the next sign-in could start before its form exists.
    waitFor("return !!document.getElementById('signin-username');", "the sign-in view");
  }

  // The form control a visible label names (by its `for`, or the control inside the label).
  std::string fieldLabelled(const std::string& scope, const std::string& text) {
    const auto find = R"JS(
      const box = document.querySelector(arguments[0]) || document;
      const l = [...box.querySelectorAll('label')].find((l) => l.textContent.trim().startsWith(arguments[1]));
      if (!l) return null;
      return (l.htmlFor && document.getElementById(l.htmlFor)) || l.querySelector('input, select, textarea');
    )JS";
    s().waitFor(find, "the field \"" + text + "\"", 20s, json::array({scope, text}));
    return s().execute(find, json::array({scope, text})).at(e2e::kElementKey).get<std::string>();
  }
  // Picks the option whose text is `text` in a select.
  void choose(const std::string& select, const std::string& text) {
    // Assigning `value` from a script fires no event, so the change event is sent by hand; without
    // it the page would not learn of the choice. It bubbles to reach listeners on parent elements
    // as well. An unknown option throws in the script and surfaces here as a WebDriver error
    // instead of leaving the old choice in place.
    s().execute("const o = [...arguments[0].options].find((o) => o.textContent.trim() === arguments[1]);"
                "if (!o) throw new Error('no option ' + arguments[1]);"
                "arguments[0].value = o.value; arguments[0].dispatchEvent(new Event('change', {bubbles: true}));",
                json::array({json{{e2e::kElementKey, select}}, text}));
  }
  // Replaces the content of a field through real key presses, so the page sees the same input
  // events as from a user. The field must be in view and uncovered, since the click gives it the
  // focus.
  void typeInto(const std::string& element, const std::string& text) {
    s().execute("arguments[0].scrollIntoView({block: 'center', inline: 'center'});",
                json::array({json{{e2e::kElementKey, element}}}));
    clickOrSayWhatCovers(element);
    // Ctrl+A selects what is there, and the null key releases Ctrl so that it does not combine
    // with what follows.
    s().sendKeys(element, std::string(e2e::keys::kControl) + "a" + e2e::keys::kNull);
    // Backspace deletes the selection before the text is typed: a field holding "10" ends up as
    // "2.50", not "102.50".
    s().sendKeys(element, std::string(e2e::keys::kBackspace) + text);
  }

  json activeSessions() {
    e2e::SiteAnswer a = admin().get("/api/sessions/active");
    // Throws instead of returning an empty list, because arrive() would otherwise take cars
    // already inside for new ones.
    if (a.status != 200 || !a.body.contains("sessions")) throw std::runtime_error("no active sessions: " + a.body.dump());
    return a.body["sessions"];
  }
  // A car arrives (`body` for /api/sim/arrive); its ticket.
  std::string arrive(const json& body) {
    // The identities present before the arrival. The new ticket is the first one outside this set:
    // with A and B inside and A, B and C listed later, C is returned. This holds as long as no
    // other car arrives in the meantime.
    std::set<std::string> inside;
    for (const json& row : activeSessions()) inside.insert(row.value("identity", ""));
    e2e::SiteAnswer in = admin().post("/api/sim/arrive", body);
    if (in.status != 200) throw std::runtime_error("arrive: " + in.text);
    const auto until = std::chrono::steady_clock::now() + 20s;
    // The session may be listed only after the arrival call has answered, so the list is polled
    // every 100 ms for up to 20 s.
    while (std::chrono::steady_clock::now() < until) {
      for (const json& row : activeSessions()) {
        const std::string id = row.value("identity", "");
        if (!inside.count(id)) return id;
      }
      std::this_thread::sleep_for(100ms);
    }
    throw std::runtime_error("the arriving car got no ticket");
  }
  // Moves the site's clock forward through the simulation API, so a stay of hours costs the test
  // no real time.
  void advance(long long seconds) {
    e2e::SiteAnswer a = admin().post("/api/sim/clock", {{"advanceSeconds", seconds}});
    if (a.status != 200) throw std::runtime_error("clock: " + a.text);
  }
  // The server's own figures for the ticket, which the tests compare with the panel. `amountMinor`
  // is what is due now, `grossMinor` the parking fee before discounts.
  json quote(const std::string& ticket) {
    e2e::SiteAnswer a = admin().get("/api/session/" + ticket);
    if (a.status != 200 || !a.body.is_object()) throw std::runtime_error("no quote for " + ticket + ": " + a.text);
    return a.body;
  }

  // The booth: the ticket scanned into the page, and its panel with the server's total.
  void scanAtBooth(const std::string& ticket) {
    // The booth must be on screen before the scan, or the ticket would go to whatever view is
    // still showing.
    waitFor("return !!document.querySelector('[data-testid=booth-view]');", "the booth");
    scan(ticket);
    // The title has to name this ticket, so a panel left from another one does not count, and the
    // total has to be drawn already. The title is compared in English, hence signInInEnglish
    // first.
    waitFor(R"JS(
      const title = document.querySelector('[role=dialog] .modal-title');
      return !!title && title.textContent === 'Ticket ' + arguments[0] &&
             !!document.querySelector('[role=dialog] [data-testid=pay-total]');
    )JS",
            "the payment panel of ticket " + ticket, json::array({ticket}));
  }
  // Leaves the ticket unpaid, so the session stays open for the steps that follow.
  void closePanel() {
    s().click(buttonNamed("[role=dialog] .pay-actions", "Cancel"));
    waitFor("return document.querySelectorAll('[role=dialog]').length === 0;", "the payment panel to close");
  }
  // Label and value of each line of a box of the panel.
  json panelLines(const std::string& box) {
    return s().execute(R"JS(
      const b = document.querySelector('[role=dialog] [data-testid=' + arguments[0] + ']');
      if (!b) return null;
      return [...b.querySelectorAll('.label-value, .lv-row, div')].filter((r) => r.children.length === 2)
        .map((r) => [r.children[0].textContent.trim(), r.children[1].textContent.trim()]);
    )JS",
                       json::array({box}));
  }
  void payAndOpen() {
    s().click(buttonNamed("[role=dialog] .pay-actions", "Pay + open barrier"));
    // An element that is still empty gives "", which is falsy, so polling goes on until the
    // outcome has a text.
    json success = waitFor("const m = document.querySelector('[role=dialog] [data-testid=pay-success]'); return m && m.textContent;",
                           "the outcome of the payment");
    // The texts here and on the button are English, so the interface must be switched back after
    // the screenshots.
    EXPECT_EQ(success, "Paid — barrier opened. Car may exit.");
    EXPECT_EQ(textOf("[role=dialog] [data-testid=pay-error]"), "");
  }

  std::unique_ptr<e2e::SiteClient> admin_;
};

TEST_F(ValidationAndWashE2E, TheBarTakesTwoFiftyOffAndTheBoothChargesTheRest) {
  // A car comes in and stays 2 h 10 min; the cashier holds the booth shift.
  const std::string ticket = arrive(json::object());
  // 2 × 3600 + 10 × 60 = 7800 seconds.
  advance(2 * 3600 + 10 * 60);
  e2e::SiteClient cashierApi(site_->url(), "operator1", "operator1-demo");
  // Opened over the API by the same user who later takes the payment on screen; without the shift
  // there is no point in going on, hence ASSERT.
  ASSERT_EQ(cashierApi.post("/api/shift/open", {{"till", "booth"}}).status, 200);
  const json before = quote(ticket);
  // The fee has to exceed 3.00 so that 2.50 can come off in full and still leave something to pay.
  // With a fee of 2.00 the check for exactly 250 less would make no sense. It also makes sure that
  // the value is a number before it is read as one.
  ASSERT_TRUE(before["amountMinor"].is_number() && before["amountMinor"].get<long long>() > 300) << before.dump();
  const long long fee = before["amountMinor"].get<long long>();

  // ---- The administrator makes the bar's program an amount typed at the scan, at most 5. ----
  signInInEnglish("admin", "admin-demo");
  clickText("button.nav-link", {"Setup"});
  clickSetupTab("Site");
  waitFor("return !!document.querySelector('[data-testid=site-program-card] [data-testid=program-editor]');", "the bar's program");
  choose(s().find("#program-mode"), "Amount off (typed at scan)");
  typeInto(s().find("#program-cap"), "5");
  EXPECT_EQ(s().execute("return document.querySelector('[data-testid=program-user-' + arguments[0] + ']')?.checked ?? "
                        "[...document.querySelectorAll('[data-testid=program-users] label')].find((l) => l.textContent.startsWith('merchant'))"
                        "?.querySelector('input').checked;",
                        json::array({"merchant"})),
            true)
      << "the seeded merchant is bound to the bar";
  press("[data-testid=program-save]");
  waitForText("[data-testid=program-status]", "Saved.");
  // The callback waits for a test id and not for a text, because the texts change with the
  // language.
  screenshotsInBothThemesAndLanguages("validation-program-editor", [&] {
    waitFor("return !!document.querySelector('[data-testid=program-editor]');", "the editor");
  });
  {
    // Reads the program back from the server, which shows what was stored and not just what the
    // page displays. The 5 typed above must come back as 500 minor units.
    const e2e::SiteAnswer programs = admin().get("/api/validation/programs");
    // Stays null if no program has the id "bar"; value() then throws, which fails the test as
    // well.
    json bar;
    for (const json& p : programs.body.value("programs", json::array()))
      if (p.value("id", "") == "bar") bar = p;
    EXPECT_EQ(bar.value("mode", ""), "fixed") << programs.text;
    EXPECT_EQ(bar.value("maxAmountMinor", 0), 500) << programs.text;
  }
  signOut();

  // ---- The cashier's panel: the fee and no validations. ----
  signInInEnglish("operator1", "operator1-demo");
  scanAtBooth(ticket);
  EXPECT_EQ(textOf("[role=dialog] [data-testid=pay-total]"), euros(fee));
  // No validation exists yet, so the box must be missing altogether; after the merchant's visit
  // the same selector has to find it.
  EXPECT_EQ(s().execute("return document.querySelectorAll('[role=dialog] [data-testid=pay-validations]').length;"), 0);
  closePanel();
  signOut();

  // ---- The merchant lands on the desk, scans the ticket and takes 2.50 off. ----
  signInInEnglish("merchant", "merchant-demo");
  // Waits for the focus as well as the view, so the scan starts only when the ticket field is
  // ready for it.
  waitFor("return !!document.querySelector('[data-testid=val-desk]') && document.activeElement?.dataset.testid === 'val-ticket';",
          "the desk with its ticket field focused");
  scan(ticket, false);
  waitFor("return !!document.querySelector('[data-testid=val-apply]');", "the apply block");
  // Below the cap of 5 set by the administrator.
  typeInto(s().find("[data-testid=val-amount]"), "2.50");
  s().click(buttonNamed("[data-testid=val-apply]", "Apply validation"));
  waitForText("[data-testid=val-message]", "Validation applied.");
  // The sign is the typographic minus (−), not a hyphen, and so are those in the panel checks; a
  // hyphen here would match nothing.
  waitFor("return [...document.querySelectorAll('[data-testid=val-line]')].some((l) => l.textContent.includes('−2.50') && "
          "!!l.querySelector('[data-testid=val-void]'));",
          "the new line with its Void");
  screenshotsInBothThemesAndLanguages("validation-desk", [&] {
    waitFor("return !!document.querySelector('[data-testid=val-line]');", "the line");
  });
  signOut();

  // ---- The cashier's panel: the fee, the discount and a total 2.50 lower; the payment uses it. ----
  const json discounted = quote(ticket);
  ASSERT_TRUE(discounted["amountMinor"].is_number()) << discounted.dump();
  const long long due = discounted["amountMinor"].get<long long>();
  // Compared with the gross fee of the same answer and not with `fee` from the start, so the check
  // holds even if the parking fee has grown since. A gross fee of 800 must leave 550.
  EXPECT_EQ(due, discounted.value("grossMinor", 0LL) - 250) << discounted.dump();
  signInInEnglish("operator1", "operator1-demo");
  scanAtBooth(ticket);
  const std::string box = textOf("[role=dialog] [data-testid=pay-validations]");
  EXPECT_NE(box.find("Fee"), std::string::npos) << box;
  EXPECT_NE(box.find("−" + euros(250)), std::string::npos) << box;
  EXPECT_EQ(textOf("[role=dialog] [data-testid=pay-total]"), euros(due));
  screenshotsInBothThemesAndLanguages("validation-payment-panel", [&] {
    waitFor("return !!document.querySelector('[role=dialog] [data-testid=pay-validations]');", "the panel");
  });
  // The screenshots go through both languages, so English is chosen again before payAndOpen looks
  // for its button by text.
  s().execute("document.querySelector('[data-testid=language-switch] button:nth-child(2)').click();");
  waitFor("return document.documentElement.lang === 'en';", "the English interface");
  payAndOpen();
  const e2e::SiteAnswer after = admin().get("/api/validation/session/" + ticket);
  ASSERT_EQ(after.status, 200) << after.text;
  // Looks for the merchant's 250 with a `consumedBy` that is a string; a null there means that no
  // payment has used the validation.
  bool consumed = false;
  for (const json& v : after.body.value("validations", json::array()))
    if (v.value("amountMinor", 0) == 250 && v["consumedBy"].is_string()) consumed = true;
  EXPECT_TRUE(consumed) << after.text;
}

TEST_F(ValidationAndWashE2E, AWashPaidAtTheBoothWithTheParkingItSponsors) {
  e2e::SiteClient cashierApi(site_->url(), "operator1", "operator1-demo");
  ASSERT_EQ(cashierApi.post("/api/shift/open", {{"till", "booth"}}).status, 200);

  // ---- The administrator: the wash price comes off the parking; Car × Full costs 13.50. ----
  signInInEnglish("admin", "admin-demo");
  clickText("button.nav-link", {"Setup"});
  clickSetupTab("Car wash");
  // The save button must be enabled too, since a click on a disabled button does nothing.
  waitFor("return !!document.querySelector('[data-testid=wash-discount-card] [data-testid=program-editor]') && "
          "document.querySelector('[data-testid=wash-save]') && !document.querySelector('[data-testid=wash-save]').disabled;",
          "the settings and the discount");
  // The quotes inside the selector are needed because of the | in the test id, which an unquoted
  // attribute value may not contain.
  typeInto(s().find("[data-testid='wash-price-cat-1|svc-2']"), "13.50");
  press("[data-testid=wash-save]");
  waitForText("[data-testid=wash-settings-view] [data-testid=wash-message]", "Saved.");
  // Prices and discount are saved separately, each with its own button and status. The selectors
  // are limited to the discount card because the bar's editor uses the same ids.
  choose(s().find("[data-testid=wash-discount-card] #program-mode"), "Wash price off the parking fee");
  press("[data-testid=wash-discount-card] [data-testid=program-save]");
  waitForText("[data-testid=wash-discount-card] [data-testid=program-status]", "Saved.");
  screenshotsInBothThemesAndLanguages("wash-settings", [&] {
    waitFor("return !!document.querySelector('[data-testid=wash-discount-card]');", "the settings");
  });
  signOut();

  // ---- A sedan arrives; the camera is 93 % sure; 1 h 30 min later it is washed. ----
  const std::string ticket = arrive({{"bodyType", "sedan"}, {"confidence", 0.93}});
  advance(90 * 60);
  signInInEnglish("washer", "washer-demo");
  waitFor("return !!document.querySelector('[data-testid=wash-view]') && document.activeElement?.dataset.testid === 'wash-ticket';",
          "the wash view with its ticket field focused");
  scan(ticket, false);
  waitFor("return !!document.querySelector('[data-testid=wash-vision]');", "the camera's reading");
  const std::string vision = textOf("[data-testid=wash-vision]");
  // Checks what the camera reported and the price category derived from it, Car. That category and
  // the service chosen next select the price.
  for (const char* seen : {"Camera saw", "sedan", "93%", "→ Car"}) EXPECT_NE(vision.find(seen), std::string::npos) << vision;
  choose(s().find("[data-testid=wash-service]"), "Full");
  // 13.50 is the price saved for Car × Full, so it also proves that the category taken from the
  // camera was used.
  waitForText("[data-testid=wash-price]", euros(1350));
  EXPECT_NE(textOf("[data-testid=wash-pay-at]").find("At the booth"), std::string::npos);
  s().click(buttonNamed("[data-testid=wash-intake]", "Create order"));
  waitForText("[data-testid=wash-message]", "Order created.");
  // Gives the queue row that mentions the ticket, or null, which keeps waitFor polling.
  const auto rowOf = "return [...document.querySelectorAll('[data-testid=wash-queue] [data-testid=wash-row]')]"
                     ".find((r) => r.textContent.includes(arguments[0])) || null;";
  waitFor(rowOf, "the order in the queue", json::array({ticket}));
  // click() needs the bare element id, so it is taken out of the reference that the script
  // returns. A row without the button gives null, and at() then throws.
  s().click(s().execute("const row = [...document.querySelectorAll('[data-testid=wash-queue] [data-testid=wash-row]')]"
                        ".find((r) => r.textContent.includes(arguments[0])); return row.querySelector('[data-testid=wash-done]');",
                        json::array({ticket}))
                .at(e2e::kElementKey)
                .get<std::string>());
  // Done and paid are separate states: the work is finished but the money is still open. The
  // payment buttons must be missing because this order is paid at the booth.
  waitFor("const row = [...document.querySelectorAll('[data-testid=wash-queue] [data-testid=wash-row]')]"
          ".find((r) => r.textContent.includes(arguments[0]));"
          "return !!row && row.querySelector('[data-testid=wash-row-status]').textContent.trim() === 'done · unpaid' &&"
          " !row.querySelector('[data-testid=wash-pay-cash], [data-testid=wash-pay-card]');",
          "the order done and unpaid, without payment buttons", json::array({ticket}));
  screenshotsInBothThemesAndLanguages("wash-view", [&] { waitFor(rowOf, "the order", json::array({ticket})); });
  signOut();

  // ---- The cashier: the wash as an extra charge, its discount taking the whole fee off. ----
  const json due = quote(ticket);
  ASSERT_TRUE(due["amountMinor"].is_number()) << due.dump();
  // The discount can take off no more than the parking fee. With a fee of 600 the sum is 600 +
  // 1350 − 600 = 1350, so just the wash price remains. This needs a fee of at most 13.50 for the
  // 90 minutes.
  EXPECT_EQ(due["amountMinor"], 1350) << due.dump();
  signInInEnglish("operator1", "operator1-demo");
  scanAtBooth(ticket);
  const std::string charges = textOf("[role=dialog] [data-testid=pay-charges]");
  EXPECT_NE(charges.find("Extra charges"), std::string::npos) << charges;
  EXPECT_NE(charges.find("+" + euros(1350)), std::string::npos) << charges;
  const std::string discounts = textOf("[role=dialog] [data-testid=pay-validations]");
  EXPECT_NE(discounts.find("Car wash"), std::string::npos) << discounts;
  // The discount equals the whole parking fee, not the wash price of 13.50.
  EXPECT_NE(discounts.find("−" + euros(due.value("grossMinor", 0LL))), std::string::npos) << discounts;
  EXPECT_EQ(textOf("[role=dialog] [data-testid=pay-total]"), euros(1350));
  screenshotsInBothThemesAndLanguages("wash-payment-panel", [&] {
    waitFor("return !!document.querySelector('[role=dialog] [data-testid=pay-charges]');", "the panel");
  });
  s().execute("document.querySelector('[data-testid=language-switch] button:nth-child(2)').click();");
  waitFor("return document.documentElement.lang === 'en';", "the English interface");
  payAndOpen();
  // The panel stays open after a payment and has to be gone before signing out.
  s().click(buttonNamed("[role=dialog] .pay-actions", "Close"));
  waitFor("return document.querySelectorAll('[role=dialog]').length === 0;", "the payment panel to close");
  signOut();

  // ---- The washer's finished list; the booth shift holds the wash under the car wash. ----
  signInInEnglish("washer", "washer-demo");
  // The name in the row is that of the cashier who took the money, not of the washer who did the
  // work.
  waitFor("const row = [...document.querySelectorAll('[data-testid=wash-finished-row]')].find((r) => r.textContent.includes(arguments[0]));"
          "return !!row && row.querySelector('[data-testid=wash-row-status]').textContent.includes('done · paid') &&"
          " row.querySelector('[data-testid=wash-row-by]').textContent.trim() === 'operator1';",
          "the finished order, paid, by operator1", json::array({ticket}));
  const e2e::SiteAnswer report = cashierApi.get("/api/shift/report?till=booth");
  ASSERT_EQ(report.status, 200) << report.text;
  // The full wash price is booked under the car wash; the discount it gave on the parking does not
  // reduce it.
  EXPECT_EQ(report.body["chargesByModuleMinor"].value("carwash", 0), 1350) << report.text;
}

}  // namespace
