// End-to-end on the real shell against the demo site: a cashier records a receipt and a
// disbursement and is refused one above the drawer; a supervisor authorises the receipt, denies
// the disbursement with a note and sees the cashier's current shift without its end buttons; the
// cashier ends the shift from the shift history and reads both in the Z report.

#include <glib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "e2e/demo_shell.hpp"
#include "e2e/demo_site.hpp"
#include "e2e/e2e_support.hpp"
#include "e2e/site_client.hpp"
#include "e2e/webdriver.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using e2e::artefactsDir;

// Drives one shell window through three sign-ins, with an API client beside it that opens the
// shift first and reads the stored movements last. The voucher numbers cut from the status line
// are the thread: later steps find rows and server records by them. The steps build on each other,
// since movements need recording before review and the shift ends only after both reviews. The
// helpers wait on page state rather than on time, and the menu and status texts they match are
// Albanian.
class DrawerE2E : public e2e::DemoShellTest {
 protected:
  e2e::Session& s() { return *session_; }

  // Clicks the menu entry from inside the page by its exact Albanian label, so the page must be in
  // Albanian, then waits until the movements list exists.
  void openDrawer() {
    s().execute("[...document.querySelectorAll('button.nav-link')].find((b) => b.textContent === 'Arka').click();");
    s().waitFor("return !!document.querySelector('[data-testid=drawer-movements]');", "the drawer with its movements");
  }
  // Types into an empty field.
  void fill(const std::string& css, const std::string& text) {
    // Key presses add to what a field holds, so leftover text would corrupt the amount. For the
    // second movement this also checks that the form was cleared after the first.
    ASSERT_EQ(s().execute("return document.querySelector(arguments[0]).value;", json::array({css})), "");
    s().sendKeys(s().find(css), text);
  }
  // Waits until the status line contains the expected part and returns the whole line, from which
  // the caller can cut the voucher number.
  std::string recordStatus(const std::string& expectedPart) {
    return s()
        .waitFor("const l = document.querySelector('[data-testid=drawer-record-status]');"
                 "return l && l.textContent.includes(arguments[0]) ? l.textContent : null;",
                 "the record status \"" + expectedPart + "\"", std::chrono::seconds(20), json::array({expectedPart}))
        .get<std::string>();
  }
  // The id-free handle of the movement row that shows `voucher`: its index among the rows.
  int rowOf(const std::string& voucher) {
    // The index is raised by one because callers put it into nth-child, which counts from 1: the
    // first row gives 1, and null means the row is not there yet. An index holds only while the
    // list keeps its order, so take it just before use.
    return s()
        .waitFor("const i = [...document.querySelectorAll('[data-testid=drawer-movement]')]"
                 ".findIndex((r) => r.textContent.includes(arguments[0])); return i >= 0 ? i + 1 : null;",
                 "the movement " + voucher, std::chrono::seconds(20), json::array({voucher}))
        .get<int>();
  }
  // Reads once without waiting; a missing row gives an empty string, so a search in it fails.
  std::string rowText(const std::string& voucher) {
    return s()
        .execute("const r = [...document.querySelectorAll('[data-testid=drawer-movement]')]"
                 ".find((r) => r.textContent.includes(arguments[0])); return r ? r.textContent : '';",
                 json::array({voucher}))
        .get<std::string>();
  }
  void shot(const std::string& name) {
    // Waits for the fonts and then two animation frames, so the picture shows the page after its
    // latest change has been painted. The last script argument is the callback that ends the
    // asynchronous call.
    s().executeAsync("const done = arguments[arguments.length - 1];"
                     "document.fonts.ready.then(() => requestAnimationFrame(() => requestAnimationFrame(() => done(true))));");
    std::ofstream(artefactsDir() / name, std::ios::binary) << s().screenshot();
  }
  // Uses a real pointer click, so no dialog may cover the switch. The first button is dark, the
  // second light.
  void theme(const std::string& which) {
    s().click(s().find(std::string("[data-testid=theme-switch] button:nth-child(") + (which == "dark" ? "1" : "2") + ")"));
    s().waitFor("return document.documentElement.dataset.theme === arguments[0];", "the " + which + " theme",
                std::chrono::seconds(20), json::array({which}));
  }

};

TEST_F(DrawerE2E, ACashierRecordsMovementsAndASupervisorReviewsThem) {
  e2e::SiteClient operatorApi(site_->url(), "operator1", "operator1-demo");
  // The shift is opened through the API before the sign-in, so the page already meets an open
  // shift when it loads.
  ASSERT_EQ(operatorApi.post("/api/shift/open", {{"till", "booth"}}).status, 200);

  signIn("operator1", "operator1-demo");
  openDrawer();
  fill("#drawer-amount", "20.00");
  fill("#drawer-reason", "Kusur për ditën");
  s().click(s().find("#drawer-cash-in"));
  const std::string receipt = recordStatus("u regjistrua");
  // The voucher is everything before the first space: "MA-5 u regjistrua" would give "MA-5".
  const std::string receiptVoucher = receipt.substr(0, receipt.find(' '));
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(receiptVoucher.rfind("MA-", 0), 0u) << receipt;
  EXPECT_EQ(s().execute("return document.getElementById('drawer-amount').value;"), "");

  fill("#drawer-amount", "12.50");
  fill("#drawer-reason", "Letër për printerin");
  s().click(s().find("#drawer-cash-out"));
  const std::string disbursement = recordStatus("u regjistrua");
  const std::string disbursementVoucher = disbursement.substr(0, disbursement.find(' '));
  EXPECT_EQ(disbursementVoucher.rfind("MP-", 0), 0u) << disbursement;

  // More than the drawer holds: the server's words in red, the amount kept.
  fill("#drawer-amount", "99999");
  s().click(s().find("#drawer-cash-out"));
  recordStatus("The drawer holds");
  EXPECT_EQ(s().execute("return document.getElementById('drawer-amount').value;"), "99999");
  // The computed style comes back in rgb() form whatever notation the stylesheet uses; a new shade
  // of red there must be changed here too.
  EXPECT_EQ(s().execute("return getComputedStyle(document.querySelector('[data-testid=drawer-record-status]')).color;"),
            "rgb(232, 65, 43)");
  // Called for their waits alone: both movements must be listed before the screenshots.
  rowOf(receiptVoucher);
  rowOf(disbursementVoucher);
  // Either a card or the empty notice proves that the history has loaded, so the count below is
  // not taken too early and zero is a valid result.
  s().waitFor("return !!document.querySelector('[data-testid=drawer-shift-card], [data-testid=drawer-history-empty]');",
              "the closed shifts");
  const int closedBefore = s().execute("return document.querySelectorAll('[data-testid=drawer-shift-card]').length;").get<int>();
  shot("drawer-cashier.png");
  theme("light");
  shot("drawer-cashier-light.png");
  theme("dark");

  s().click(s().find("[data-testid=logout]"));
  signIn("supervisor", "supervisor-demo");
  openDrawer();
  // Authorise the receipt.
  const int receiptRow = rowOf(receiptVoucher);
  s().click(s().find("[data-testid=drawer-movement]:nth-child(" + std::to_string(receiptRow) +
                     ") [data-testid=drawer-authorize]"));
  // Finds the row by voucher again instead of by index, so the check still holds if the list is
  // redrawn in another order.
  s().waitFor("const r = [...document.querySelectorAll('[data-testid=drawer-movement]')]"
              ".find((r) => r.textContent.includes(arguments[0]));"
              "return !!r && r.querySelector('[data-testid=drawer-status]').textContent === 'autorizuar';",
              "the receipt authorised", std::chrono::seconds(20), json::array({receiptVoucher}));
  // Deny the disbursement: the first click opens the note.
  const std::string deny = "[data-testid=drawer-movement]:nth-child(" + std::to_string(rowOf(disbursementVoucher)) + ") ";
  // The row index in this selector was looked up after the authorisation had shown, not reused
  // from before it.
  s().click(s().find(deny + "[data-testid=drawer-deny]"));
  s().sendKeys(s().find(deny + "[data-testid=drawer-deny-note]"), "Pa faturë");
  // The second click on the same button sends the denial with the typed note.
  s().click(s().find(deny + "[data-testid=drawer-deny]"));
  s().waitFor("const r = [...document.querySelectorAll('[data-testid=drawer-movement]')]"
              ".find((r) => r.textContent.includes(arguments[0]));"
              "return !!r && r.querySelector('[data-testid=drawer-status]').textContent === 'refuzuar';",
              "the disbursement denied", std::chrono::seconds(20), json::array({disbursementVoucher}));
  EXPECT_NE(rowText(disbursementVoucher).find("supervisor · Pa faturë"), std::string::npos) << rowText(disbursementVoucher);
  shot("drawer-reviewer.png");
  theme("light");
  shot("drawer-reviewer-light.png");

  // The supervisor sees operator1's current shift in the history, without its end buttons.
  theme("dark");
  s().execute("[...document.querySelectorAll('button.nav-link')].find((b) => b.textContent === 'Turnet').click();");
  s().waitFor("return [...document.querySelectorAll('[data-testid=shift-card]')].some((c) => c.textContent.startsWith('aktual'));",
              "operator1's current shift");
  s().execute("[...document.querySelectorAll('[data-testid=shift-card]')].find((c) => c.textContent.startsWith('aktual')).click();");
  // The click took the first card marked current; the name in the heading confirms that it is
  // operator1's. Until the heading exists the expression is undefined and the wait goes on.
  s().waitFor("return (document.querySelector('[data-testid=shift-detail-head]') || {}).textContent?.includes('operator1');",
              "the current shift's detail");
  // An absence proves something only once the detail is up, hence the wait before it.
  EXPECT_EQ(s().execute("return !!document.querySelector('[data-testid=shift-end]');"), false);

  // operator1 ends the shift from the history: the Z report holds the receipt and the disbursement.
  s().click(s().find("[data-testid=logout]"));
  signIn("operator1", "operator1-demo");
  s().execute("[...document.querySelectorAll('button.nav-link')].find((b) => b.textContent === 'Turnet').click();");
  // No card is clicked here: for the shift's owner the end button appears on opening the history.
  s().waitFor("return !!document.querySelector('[data-testid=shift-end]');", "the end button of the own current shift");
  shot("shifts-detail.png");
  theme("light");
  shot("shifts-detail-light.png");
  theme("dark");
  s().click(s().find("[data-testid=shift-end]"));
  // A click on a disabled button would do nothing, so the wait asks for an enabled one.
  s().waitFor("const b = document.querySelector('[data-testid=end-shift-confirm]'); return !!b && !b.disabled;",
              "the end confirmation");
  s().click(s().find("[data-testid=end-shift-confirm]"));
  const std::string z = s().waitFor("const z = document.querySelector('[data-testid=z-report]'); return z ? z.textContent : null;",
                                    "the Z report")
                            .get<std::string>();
  EXPECT_NE(z.find("20.00"), std::string::npos) << z;
  EXPECT_NE(z.find("12.50"), std::string::npos) << z;
  shot("shifts-z-report.png");

  // The drawer lists the shift among its closed shifts.
  s().execute("document.querySelector('[role=dialog] .modal-close').click();");
  // The dialog must be gone before the drawer is opened and its list counted.
  s().waitFor("return document.querySelectorAll('[role=dialog]').length === 0;", "the Z report to close");
  openDrawer();
  // The expected count stops at 50, the most cards the list is taken to show: 3 before gives 4,
  // while 50 before stays 50.
  s().waitFor("return document.querySelectorAll('[data-testid=drawer-shift-card]').length === arguments[0];",
              "one more closed shift in the drawer", std::chrono::seconds(20),
              json::array({std::min(closedBefore + 1, 50)}));

  // What the server holds.
  const json movements = operatorApi.get("/api/drawer/movements?till=booth").body["movements"];
  std::map<std::string, std::string> states;
  for (const auto& m : movements) states[m.value("voucherNo", "")] = m.value("status", "");
  // A voucher the server does not list yields an empty state here, so a lost movement fails the
  // comparison too.
  EXPECT_EQ(states[receiptVoucher], "authorized");
  EXPECT_EQ(states[disbursementVoucher], "denied");
}

}  // namespace
