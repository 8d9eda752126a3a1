/*
 * Runs the signed-in frame against a scripted server and checks what the shift control shows and
 * which requests it sends. A test first scripts the answers, then starts the app, clicks, and
 * moves the clock forward by hand; an answer with a delay stays pending until the clock has passed
 * it, which is how the busy and loading states are caught. Request counts matter as much as texts,
 * because opening and closing must be sent once while the shift state is read again after each
 * outcome. The header tests cover the booth till, and the last group repeats the main paths for
 * the wash till.
 */
#include "cash/shift_toggle.hpp"

#include <gtest/gtest.h>

#include "cash/testing/shift_fixture.hpp"

namespace cash {
namespace {

using namespace ui::testing;
using namespace cash::testing;

// The booth till is asked for without a query; the wash till uses the same path with
// "?till=carwash".
const char* const kBoothReportPath = "/api/shift/report";

// An X report of the booth till with every figure.
json boothReport(json charges = {{"carwash", 500}, {"validation", 0}}) {
  // The default charges pair a real amount with a zero one: 500 minor units become the row "5
  // EUR", while the zero validation charge gets no row.
  return sampleReport({{"chargesByModuleMinor", std::move(charges)}});
}

// Shortcuts to the parts of the booth toggle. statusText() and errorText() answer "" when their
// element is missing, so comparing them with "" checks that nothing is shown; buttonText() has no
// such fallback and is for states that have a button.
struct HeaderToggle : ShiftFixture {
  const ui::Element& toggle() const { return get(byTestId("shift-toggle-booth")); }
  bool hasButton() const { return exists(byTestId("shift-toggle-button")); }
  std::string buttonText() const { return textOf(byTestId("shift-toggle-button")); }
  bool buttonDisabled() const { return h.ui->isDisabled(byTestId("shift-toggle-button")); }
  std::string statusText() const { return exists(byTestId("shift-toggle-text")) ? textOf(byTestId("shift-toggle-text")) : ""; }
  std::string errorText() const { return exists(byTestId("shift-toggle-error")) ? textOf(byTestId("shift-toggle-error")) : ""; }
  bool dialogOpen() const { return exists(byId("shift-close-booth")); }
};

// ---- what the header shows ------------------------------------------------------------------------

TEST_F(HeaderToggle, ShowsEachStateOfTheBoothTill) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::string button;        // "" when there is no button
    const char* buttonKind;    // class token of the button
    bool disabled;
    std::string tooltip;
    std::string text;          // the text beside it
    const char* textTone;
  };
  // The silent, non-JSON, list and 500 answers all end in the same picture as a user who may not
  // work with no shift open: no button and an amber "No shift". In the mistyped case canWork is
  // valid, so a button appears, but the operator 42 is no usable name and "yes" does not count as
  // mine, which gives a disabled "Shift: ?".
  const std::vector<Case> cases = {
      {"no shift, may work", ScriptedAnswer::json(200, noShift()), "Open shift", "btn-go", false, "", "No shift",
       "tone-amber"},
      {"my shift", ScriptedAnswer::json(200, heldBy("ana", true)), "Close shift", "btn-danger", false, "", "", ""},
      {"another operator's", ScriptedAnswer::json(200, heldBy("besa", false)), "Shift: besa", "shift-held", true,
       "Shift open — besa", "", ""},
      {"another operator's, name missing", ScriptedAnswer::json(200, heldBy(nullptr, false)), "Shift: ?", "shift-held",
       true, "Shift open — ?", "", ""},
      {"held, may not work", ScriptedAnswer::json(200, heldBy("besa", false, false)), "", "", false, "", "Shift: besa",
       "tone-muted"},
      {"no shift, may not work", ScriptedAnswer::json(200, noShift(false)), "", "", false, "", "No shift", "tone-amber"},
      {"still loading", ScriptedAnswer::silent(), "", "", false, "", "No shift", "tone-amber"},
      {"not JSON", ScriptedAnswer{200, "<html>oops</html>", {{"Content-Type", "text/html"}}, 0, false, {}}, "", "",
       false, "", "No shift", "tone-amber"},
      {"a list", ScriptedAnswer::json(200, json::array({1, 2})), "", "", false, "", "No shift", "tone-amber"},
      {"mistyped fields", ScriptedAnswer::json(200, {{"open", {{"operator", 42}}}, {"isMine", "yes"}, {"canWork", true}}),
       "Shift: ?", "shift-held", true, "Shift open — ?", "", ""},
      {"server failure", ScriptedAnswer::json(500, {{"error", "down"}}), "", "", false, "", "No shift", "tone-amber"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own app and server, so no cached shift state carries over from the case
    // before.
    frame::testing::AppHarness app;
    app.server.on("GET", "/api/shift/current", c.answer);
    app.startSignedIn(frame::testing::AppHarness::user({"shift:read", "shift:create"}, {"parking"}, {{"language", "en"}}));
    app.advance(1500);  // past the cache's one retry
    const ui::Element& box = app.ui->get(byTestId("shift-toggle-booth"));
    const ui::Element* b = app.ui->find(byTestId("shift-toggle-button"));
    // An empty expectation means the element must be absent, not merely blank.
    if (c.button.empty()) {
      EXPECT_EQ(b, nullptr);
    } else {
      ASSERT_NE(b, nullptr);
      EXPECT_EQ(b->textContent(), c.button);
      EXPECT_TRUE(hasClassToken(*b, c.buttonKind));
      EXPECT_EQ(app.ui->isDisabled(byTestId("shift-toggle-button")), c.disabled);
      // A missing title attribute counts as an empty tooltip.
      EXPECT_EQ(b->attr("title") ? *b->attr("title") : "", c.tooltip);
    }
    const ui::Element* text = app.ui->find(byTestId("shift-toggle-text"));
    if (c.text.empty()) {
      EXPECT_EQ(text, nullptr);
    } else {
      ASSERT_NE(text, nullptr);
      EXPECT_EQ(text->textContent(), c.text);
      EXPECT_TRUE(hasClassToken(*text, c.textTone));
    }
    std::vector<std::string> parts;
    // Empty expectations are skipped, as the box has no part for them: "no shift, may work"
    // expects two parts, "my shift" just the button.
    for (const auto& part : {c.button, c.text}) {
      if (!part.empty()) parts.push_back(part);
    }
    EXPECT_EQ(partsOf(box), parts);  // the button first, then the text
  }
}

TEST_F(HeaderToggle, IsShownOnlyToUsersWhoMayReadShifts) {
  // Without the right to read shifts the toggle is not even created, so the state request must be
  // missing too, not only the element.
  start({"report:read"});
  EXPECT_FALSE(exists(byTestId("shift-toggle-booth")));
  EXPECT_EQ(requests("GET", "/api/shift/current"), 0u);
}

TEST_F(HeaderToggle, SpeaksAlbanian) {
  h.server.on("GET", "/api/shift/current", ScriptedAnswer::json(200, heldBy("besa", false)));
  start({"shift:read", "shift:create"}, "sq");
  // The button and its tooltip come from two different texts, a short and a long one, so both are
  // checked.
  EXPECT_EQ(buttonText(), "Turni: besa");
  EXPECT_EQ(*get(byTestId("shift-toggle-button")).attr("title"), "Turn i hapur nga besa");
}

// ---- opening --------------------------------------------------------------------------------------

TEST_F(HeaderToggle, OpeningSendsOneRequestAtOnceThenRefetchesWhatTheShiftTouches) {
  // The first answer serves the start, the second the read that follows the opening. The toggle
  // can therefore reach "Close shift" only by asking the server again.
  h.server.onSequence("GET", "/api/shift/current",
                      {ScriptedAnswer::json(200, noShift()), ScriptedAnswer::json(200, heldBy("ana", true))});
  // The last argument delays the answer by 200 ms, leaving time to look at the busy button.
  h.server.on("POST", "/api/shift/open", ScriptedAnswer::json(200, {{"ok", true}}, 200));
  for (const char* path : {"/api/shifts", "/api/drawer", "/api/events", "/api/occupancy", "/api/tariff"}) {
    h.server.on("GET", path, ScriptedAnswer::json(200, json::object()));
  }
  start();
  // These stand in for other views that have data on screen. The first four hold data a shift
  // change touches; the tariff is the control that must stay as it was read.
  host->read({"shifts", "week"}, "/api/shifts");
  host->read({"drawer", "booth"}, "/api/drawer");
  host->read({"events"}, "/api/events");
  host->read({"occupancy"}, "/api/occupancy");
  host->read({"tariff"}, "/api/tariff");
  h.advance(10);
  ASSERT_EQ(buttonText(), "Open shift");

  h.ui->click(byRole("button", "Open shift"));
  // No confirmation: the request goes at once, and the button is busy until it answers.
  EXPECT_FALSE(dialogOpen());
  // The body names the till even for the booth, unlike the booth's GET requests, which leave it
  // out.
  EXPECT_EQ(bodies("POST", "/api/shift/open"), (std::vector<json>{json{{"till", "booth"}}}));
  EXPECT_EQ(buttonText(), "Opening…");
  EXPECT_TRUE(buttonDisabled());
  EXPECT_EQ(withClass(get(byTestId("shift-toggle-button")), "spinner").size(), 1u);
  // A second click on the busy button sends nothing.
  h.ui->sendEvent("click", "shiftToggle", "booth");
  h.advance(100);
  h.ui->sendEvent("click", "shiftToggle", "booth");
  EXPECT_EQ(requests("POST", "/api/shift/open"), 1u);
  EXPECT_EQ(requests("GET", "/api/shift/current"), 1u);  // nothing refetched before the answer

  // 100 ms have passed already, so this brings the clock to 250 ms, beyond the 200 ms answer and
  // the reads it sets off.
  h.advance(150);
  EXPECT_EQ(requests("GET", "/api/shift/current"), 2u);
  for (const char* path : {"/api/shifts", "/api/drawer", "/api/events", "/api/occupancy"}) {
    EXPECT_EQ(requests("GET", path), 2u) << path;
  }
  // A count of 1 shows that the invalidation is selective and does not empty the whole cache.
  EXPECT_EQ(requests("GET", "/api/tariff"), 1u);
  EXPECT_EQ(buttonText(), "Close shift");
  EXPECT_EQ(statusText(), "");
  EXPECT_EQ(requests("POST", "/api/shift/open"), 1u);
}

TEST_F(HeaderToggle, AFailedOpenShowsTheServersMessageInRedUntilTheNextAttempt) {
  h.server.on("GET", "/api/shift/current", ScriptedAnswer::json(200, noShift()));
  // The second answer is delayed by 100 ms so that the cleared message can be seen while that
  // request is still running.
  h.server.onSequence("POST", "/api/shift/open",
                      {ScriptedAnswer::json(409, {{"error", "besa has an open shift on this till."}}),
                       ScriptedAnswer::json(200, {{"ok", true}}, 100)});
  start();
  h.ui->click(byRole("button", "Open shift"));
  h.advance(10);
  EXPECT_EQ(errorText(), "besa has an open shift on this till.");
  EXPECT_TRUE(hasClassToken(get(byTestId("shift-toggle-error")), "tone-red"));
  EXPECT_EQ(buttonText(), "Open shift");  // usable again
  EXPECT_FALSE(buttonDisabled());
  EXPECT_EQ(requests("GET", "/api/shift/current"), 2u);  // a failure has the state read again

  h.ui->click(byRole("button", "Open shift"));
  // Checked before the clock moves: openShiftNow() resets the error at the click, not when the
  // answer arrives.
  EXPECT_EQ(errorText(), "");  // the next attempt clears it
  h.advance(200);
  EXPECT_EQ(errorText(), "");
  EXPECT_EQ(requests("POST", "/api/shift/open"), 2u);
}

// The site opened the shift but its answer was lost: the failure is shown, the open is not sent
// again, and the shift state read afterwards turns the toggle into "Close shift".
TEST_F(HeaderToggle, AnOpenWhoseAnswerWasLostShowsTheFailureAndThenTheShiftTheSiteOpened) {
  // The state changes between the two reads although the POST fails, as it would when the server
  // did the work and only the reply went missing.
  h.server.onSequence("GET", "/api/shift/current",
                      {ScriptedAnswer::json(200, noShift()), ScriptedAnswer::json(200, heldBy("ana", true))});
  h.server.on("POST", "/api/shift/open", ScriptedAnswer::error("Connection terminated unexpectedly", 20));
  start();
  EXPECT_EQ(buttonText(), "Open shift");
  h.ui->click(byRole("button", "Open shift"));
  // 30 ms is enough for the failure, which comes after 20 ms; the further 10 ms below let the new
  // state reading arrive.
  h.advance(30);
  EXPECT_EQ(errorText(), "Connection terminated unexpectedly");
  h.advance(10);
  EXPECT_EQ(buttonText(), "Close shift");
  // A single POST shows that the failed opening was not retried, neither by the toggle nor beneath
  // it.
  EXPECT_EQ(requests("POST", "/api/shift/open"), 1u);
  EXPECT_EQ(requests("GET", "/api/shift/current"), 2u);
}

// ---- closing --------------------------------------------------------------------------------------

TEST_F(HeaderToggle, ClosingAsksFirstWithTheFiguresOfTheBoothTill) {
  h.server.on("GET", "/api/shift/current", ScriptedAnswer::json(200, heldBy("ana", true)));
  // The report takes 100 ms, so the dialog is first seen loading, with its confirm button
  // disabled.
  h.server.on("GET", kBoothReportPath, ScriptedAnswer::json(200, boothReport(), 100));
  start();

  h.ui->click(byRole("button", "Close shift"));
  ASSERT_TRUE(dialogOpen());
  // The page must be told about the dialog as well: this list is filled by the dialogOpen effect
  // and emptied by dialogClose.
  EXPECT_EQ(h.fakePage.openDialogs, std::vector<std::string>{"shift-close-booth"});
  EXPECT_EQ(textOf(byId("shift-close-booth-title")), "End shift");
  EXPECT_EQ(textOf(byTestId("shift-end-confirm")), "End this shift? A signed Z-report is recorded and printed.");
  EXPECT_EQ(textOf(byTestId("shift-report-loading")), "Loading…");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("shift-close-confirm")));  // not before the report is there
  EXPECT_EQ(urls("GET", kBoothReportPath), std::vector<std::string>{"http://10.1.1.1:3000/api/shift/report"});

  h.advance(100);
  EXPECT_FALSE(exists(byTestId("shift-report-loading")));
  // Cells are listed in grid order, blanks included, so a moved or missing empty() call fails
  // here. Of the two blanks after the car wash, one comes with the odd module row; a report
  // without module rows has a single blank there. The expected drawer of 1,291.5 is not the sum of
  // 1,234.5 and 50, which shows that the report's own figure is displayed.
  EXPECT_EQ(dialogCells(), (std::vector<std::string>{"Payments: | 3", "",                                   //
                                                     "Tickets: | 12 EUR", "Subscriptions: | 6.5 EUR",        //
                                                     "Car wash (on ticket): | 5 EUR", "",                    //
                                                     "", "out-of-window | 1.5 EUR (indented)",               //
                                                     "---",                                                  //
                                                     "Cash: | 1,234.5 EUR", "Opening cash: | 50 EUR",        //
                                                     "", "Expected drawer: | 1,291.5 EUR (bold)"}));
  EXPECT_FALSE(h.ui->isDisabled(byTestId("shift-close-confirm")));

  // Cancel closes without a request.
  h.ui->click(byRole("button", "Cancel"));
  EXPECT_FALSE(dialogOpen());
  EXPECT_TRUE(h.fakePage.openDialogs.empty());
  // The three other ways out are Escape, the frame's Close button and a click outside. They share
  // the cancel handler, so each must close the dialog, and the loop reopens it for the next one.
  for (auto close : {std::function<void()>([&] { h.ui->escape(byRole("dialog")); }),
                     std::function<void()>([&] { h.ui->click(byRole("button", "Close")); }),
                     std::function<void()>([&] { h.ui->sendEvent("click", "shift-close-booth.outside"); })}) {
    h.ui->click(byRole("button", "Close shift"));
    ASSERT_TRUE(dialogOpen());
    close();
    EXPECT_FALSE(dialogOpen());
  }
  // Covers all four ways of leaving the dialog at once.
  EXPECT_EQ(requests("POST", "/api/shift/close"), 0u);
}

TEST_F(HeaderToggle, ConfirmingClosesOnceShowsTheBusyStateAndClosesTheDialog) {
  h.server.onSequence("GET", "/api/shift/current",
                      {ScriptedAnswer::json(200, heldBy("ana", true)), ScriptedAnswer::json(200, noShift())});
  h.server.on("GET", kBoothReportPath, ScriptedAnswer::json(200, boothReport()));
  // The answer is delayed by 200 ms to keep the closing state on screen for the checks below.
  h.server.on("POST", "/api/shift/close", ScriptedAnswer::json(200, boothReport(), 200));
  start();
  h.ui->click(byRole("button", "Close shift"));
  h.advance(10);

  h.ui->click(byTestId("shift-close-confirm"));
  EXPECT_EQ(bodies("POST", "/api/shift/close"), (std::vector<json>{json{{"till", "booth"}}}));
  EXPECT_EQ(textOf(byTestId("shift-close-confirm")), "Ending…");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("shift-close-confirm")));
  // Cancelling is blocked too, since the request is already on its way and could not be taken
  // back.
  EXPECT_TRUE(h.ui->isDisabled(byRole("button", "Cancel")));
  // The toggle behind the dialog shows the same progress, because both are drawn from busy_ and
  // busyClosing_.
  EXPECT_EQ(buttonText(), "Ending…");
  // Neither a second confirm nor Escape may have an effect now: confirmClose() and cancelClose()
  // both return while busy_ is set.
  h.ui->sendEvent("click", "shiftClose.confirm", "booth");
  h.ui->escape(byRole("dialog"));  // the dialog stays while the request runs
  EXPECT_TRUE(dialogOpen());
  EXPECT_EQ(requests("POST", "/api/shift/close"), 1u);

  h.advance(200);
  EXPECT_FALSE(dialogOpen());
  EXPECT_TRUE(h.fakePage.openDialogs.empty());
  // One read at the start and one after the close; the second supplies the "No shift" state
  // checked next.
  EXPECT_EQ(requests("GET", "/api/shift/current"), 2u);
  EXPECT_EQ(buttonText(), "Open shift");
  EXPECT_EQ(statusText(), "No shift");
  // The Z report is not the toggle's to show.
  EXPECT_FALSE(exists(byTextContaining("SHIFT CLOSE")));
  EXPECT_EQ(errorText(), "");
}

TEST_F(HeaderToggle, AFailedCloseClosesTheDialogAndShowsTheMessageBesideTheToggle) {
  h.server.on("GET", "/api/shift/current", ScriptedAnswer::json(200, heldBy("ana", true)));
  h.server.on("GET", kBoothReportPath, ScriptedAnswer::json(200, boothReport()));
  // Two kinds of failure in a row: a refusal with the server's own message, then a broken
  // connection after 50 ms.
  h.server.onSequence("POST", "/api/shift/close",
                      {ScriptedAnswer::json(409, {{"error", "No shift is open on this till."}}),
                       ScriptedAnswer::error("Connection refused", 50)});
  start();
  h.ui->click(byRole("button", "Close shift"));
  h.advance(10);
  h.ui->click(byTestId("shift-close-confirm"));
  h.advance(10);
  EXPECT_FALSE(dialogOpen());
  EXPECT_EQ(errorText(), "No shift is open on this till.");
  EXPECT_EQ(requests("GET", "/api/shift/current"), 2u);  // read again after the failure
  // The scripted state still says the shift is held by this user, so the toggle offers to close it
  // again.
  EXPECT_EQ(buttonText(), "Close shift");

  // The next attempt clears the message; its own failure takes its place.
  h.ui->click(byRole("button", "Close shift"));
  h.advance(10);
  h.ui->click(byTestId("shift-close-confirm"));
  // The second request is still pending here, so the empty text comes from the reset in
  // confirmClose().
  EXPECT_EQ(errorText(), "");
  // 60 ms takes the clock past the 50 ms failure.
  h.advance(60);
  EXPECT_EQ(errorText(), "Connection refused");
}

// An answer without a report (204, or null) means the server has no shift open on the till, for
// instance after a close whose answer was lost: the dialog says so instead of loading forever,
// the confirm stays disabled, and the toggle's shift state is read again once per opening.
TEST_F(HeaderToggle, AReportSayingNoShiftIsShownAndTheShiftStateIsReadAgain) {
  h.server.on("GET", "/api/shift/current", ScriptedAnswer::json(200, heldBy("ana", true)));
  // Both forms of "no report" are covered, one per opening: an empty 204 answer and a JSON null.
  h.server.onSequence("GET", kBoothReportPath,
                      {ScriptedAnswer{204, "", {}, 0, false, {}}, ScriptedAnswer::json(200, nullptr)});
  start();
  // Later counts are compared with this baseline, so the test does not depend on how many reads
  // the start makes.
  const std::size_t stateReads = requests("GET", "/api/shift/current");
  h.ui->click(byRole("button", "Close shift"));
  h.advance(10);
  EXPECT_FALSE(exists(byTestId("shift-report-loading")));
  EXPECT_EQ(textOf(byTestId("shift-report-error")), "No shift");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("shift-close-confirm")));
  // confirmClose() checks busy_ but not whether a report is there, so the disabled button is what
  // holds this request back. That state must be kept whenever the dialog has no figures.
  h.ui->sendEvent("click", "shiftClose.confirm", "booth");
  EXPECT_EQ(requests("POST", "/api/shift/close"), 0u);
  h.advance(10);
  // Exactly one more read, although the empty report is still there on later passes through
  // sync(); stateRefetched_ stops the repeats.
  EXPECT_EQ(requests("GET", "/api/shift/current"), stateReads + 1);

  h.ui->click(byRole("button", "Cancel"));
  h.advance(6000);  // the second reading answers null as well
  h.ui->click(byRole("button", "Close shift"));
  h.advance(10);
  EXPECT_EQ(requests("GET", kBoothReportPath), 2u);
  EXPECT_EQ(textOf(byTestId("shift-report-error")), "No shift");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("shift-close-confirm")));
  h.advance(10);
  // The second opening adds one read of its own, because open() clears the flag.
  EXPECT_EQ(requests("GET", "/api/shift/current"), stateReads + 2);
}

TEST_F(HeaderToggle, AReportWithWrongFiguresShowsDashesAndNoModuleRow) {
  h.server.on("GET", "/api/shift/current", ScriptedAnswer::json(200, heldBy("ana", true)));
  // Each bad figure fails in its own way: text instead of a number, null, a missing field, and a
  // fraction of a minor unit. All become a dash and none turns into 0. Zero and mistyped module
  // charges get no row. The one good amount, 1234, reads "12.34" without a currency, as this
  // report names none.
  h.server.on("GET", kBoothReportPath,
              ScriptedAnswer::json(200, {{"paymentCount", "3"},
                                         {"ticketTotalMinor", nullptr},
                                         {"chargesByModuleMinor", {{"carwash", 0}, {"validation", "250"}}},
                                         {"cashTotalMinor", 1234},
                                         {"expectedDrawerMinor", 1.5}}));
  start();
  h.ui->click(byRole("button", "Close shift"));
  h.advance(10);
  EXPECT_EQ(dialogCells(), (std::vector<std::string>{"Payments: | —", "", "Tickets: | —", "Subscriptions: | —", "",
                                                     "out-of-window | — (indented)", "---", "Cash: | 12.34",
                                                     "Opening cash: | —", "", "Expected drawer: | — (bold)"}));
}

TEST_F(HeaderToggle, ModuleChargesFollowTheServersOrderNotTheirNames) {
  h.server.on("GET", "/api/shift/current", ScriptedAnswer::json(200, heldBy("ana", true)));
  // The report is finished as text because a json object sorts its keys, which would put the car
  // wash first and hide the order under test. The old entry is erased so that the key does not
  // appear twice, and pop_back() removes the closing brace that the added text supplies again.
  json report = boothReport();
  report.erase("chargesByModuleMinor");
  std::string text = report.dump();
  text.pop_back();  // the server writes the car wash after the kiosk
  text += R"(,"chargesByModuleMinor":{"validation":250,"kiosk":120,"carwash":500}})";
  h.server.on("GET", kBoothReportPath, ScriptedAnswer{200, text, {{"Content-Type", "application/json"}}, 0, false, {}});
  start();
  h.ui->click(byRole("button", "Close shift"));
  h.advance(10);
  std::vector<std::string> moduleRows;
  // Keeps the label alone: "Car wash (on ticket): | 5 EUR" becomes "Car wash (on ticket)".
  for (const auto& cell : dialogCells())
    if (cell.find("(on ticket)") != std::string::npos) moduleRows.push_back(cell.substr(0, cell.find(':')));
  // The order is that of the text above, not alphabetical. The kiosk appears under its plain key,
  // so a module without a display name still gets a row.
  EXPECT_EQ(moduleRows, (std::vector<std::string>{"Merchant validations (Bar) (on ticket)", "kiosk (on ticket)",
                                                 "Car wash (on ticket)"}));
}

TEST_F(HeaderToggle, AmountsInTheCloseDialogFollowTheLocalesNumberFormat) {
  // Set before start(), so the locale is in place when the app comes up. The labels below stay
  // English: number format and interface language are separate settings.
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  h.server.on("GET", "/api/shift/current", ScriptedAnswer::json(200, heldBy("ana", true)));
  h.server.on("GET", kBoothReportPath, ScriptedAnswer::json(200, boothReport()));
  start();
  h.ui->click(byRole("button", "Close shift"));
  h.advance(10);
  const auto cells = dialogCells();
  // Guards the fixed indexes below; 13 is the full booth grid with one module row, blanks and rule
  // included.
  ASSERT_EQ(cells.size(), 13u);
  // The same amounts read "6.5 EUR" and "1,234.5 EUR" in the English format, so both the decimal
  // and the thousands separator are checked.
  EXPECT_EQ(cells[3], "Subscriptions: | 6,5 EUR");
  EXPECT_EQ(cells[9], "Cash: | 1.234,5 EUR");
}

TEST_F(HeaderToggle, InAlbanianTheDialogHasNoConfirmationParagraph) {
  h.server.on("GET", "/api/shift/current", ScriptedAnswer::json(200, heldBy("ana", true)));
  h.server.on("GET", kBoothReportPath, ScriptedAnswer::json(200, boothReport()));
  start({"shift:read", "shift:create"}, "sq");
  h.ui->click(byRole("button", "Mbyll turnin"));
  h.advance(10);
  EXPECT_EQ(textOf(byId("shift-close-booth-title")), "Mbyll turnin");
  // The Albanian confirmation text is empty, and render() must then leave out the paragraph
  // instead of drawing a blank one.
  EXPECT_FALSE(exists(byTestId("shift-end-confirm")));
  // Index 4 is the car wash, after payments, a blank, tickets and subscriptions.
  EXPECT_EQ(dialogCells()[4], "Lavazh (në biletë): | 5 EUR");
  EXPECT_TRUE(exists(byRole("button", "Anulo")));
}

// ---- the wash till --------------------------------------------------------------------------------

struct WashToggle : HeaderToggle {
  void startWash(ScriptedAnswer status) {
    h.server.on("GET", "http://10.1.1.1:3000/api/shift/current?till=carwash", std::move(status));
    start({});
    host->showWashToggle();
    h.advance(10);
  }
  const ui::Element& wash() const { return get(byTestId("shift-toggle-carwash")); }
  std::string washButton() const {
    const auto b = withClass(wash(), "btn");
    return b.empty() ? "" : b[0]->textContent();
  }
};

TEST_F(WashToggle, NamesTheTillInEveryState) {
  struct Case {
    const char* name;
    json status;
    std::vector<std::string> shown;
  };
  // The same states as for the booth, but with the till named in the texts. Only a user who may
  // work and finds no shift sees two parts, the button and the status.
  const std::vector<Case> cases = {
      {"no shift", noShift(), {"Open Wash shift", "No Wash shift"}},
      {"mine", heldBy("genti", true), {"Close Wash shift"}},
      {"another's", heldBy("genti", false), {"Wash: genti"}},
      {"may not work, held", heldBy("genti", false, false), {"Wash: genti"}},
      {"may not work, none", noShift(false), {"No Wash shift"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    frame::testing::AppHarness app;
    app.server.on("GET", "http://10.1.1.1:3000/api/shift/current?till=carwash", ScriptedAnswer::json(200, c.status));
    HostView* wash = nullptr;
    // The host view takes the place of the profile page so that it is built by the app itself. The
    // returned pointer owns it; `wash` merely watches, and proves below that the view was created.
    app.viewOverrides.emplace_back(frame::RouteView::Profile, [&wash](frame::Env& env) {
      auto v = std::make_unique<HostView>(env);
      v->showWashToggle();
      wash = v.get();
      return v;
    });
    app.startSignedIn(frame::testing::AppHarness::user({}, {"parking", "carwash"}, {{"language", "en"}}));
    app.advance(10);
    ASSERT_NE(wash, nullptr);
    EXPECT_EQ(partsOf(app.ui->get(byTestId("shift-toggle-carwash"))), c.shown);
    // The header has no toggle for this user, and the booth till is never read.
    EXPECT_FALSE(app.ui->exists(byTestId("shift-toggle-booth")));
    // Requests are looked up by path without the query, so a stray read of the booth till would be
    // counted here too.
    const auto reads = app.server.requestsTo("GET", "/api/shift/current");
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].url, "http://10.1.1.1:3000/api/shift/current?till=carwash");
  }
}

TEST_F(WashToggle, TheCloseDialogShowsOnlyPaymentsAndTheDrawer) {
  h.server.on("GET", "http://10.1.1.1:3000/api/shift/report?till=carwash",
              ScriptedAnswer::json(200, {{"till", "carwash"}, {"currency", "EUR"}, {"paymentCount", 2},
                                         {"ticketTotalMinor", 700}, {"subscriptionTotalMinor", 100},
                                         {"subscriptionWindowMinor", 100}, {"chargesByModuleMinor", {{"parking", 400}}},
                                         {"cashTotalMinor", 1200}, {"openingFloatMinor", 2000},
                                         {"expectedDrawerMinor", 3200}}));
  h.server.on("POST", "/api/shift/close", ScriptedAnswer::json(200, {{"till", "carwash"}}));
  startWash(ScriptedAnswer::json(200, heldBy("ana", true)));
  h.ui->click(byRole("button", "Close Wash shift"));
  h.advance(10);
  ASSERT_TRUE(exists(byId("shift-close-carwash")));
  EXPECT_EQ(textOf(byId("shift-close-carwash-title")), "Close Wash shift");
  // Only the payment count and the cash part remain. The figures are 1200, 2000 and 3200 minor
  // units, shown as 12, 20 and 32 EUR.
  EXPECT_EQ(dialogCells(), (std::vector<std::string>{"Payments: | 2", "", "---", "Cash: | 12 EUR",
                                                     "Opening cash: | 20 EUR", "", "Expected drawer: | 32 EUR (bold)"}));
  EXPECT_EQ(urls("GET", "/api/shift/report"),
            std::vector<std::string>{"http://10.1.1.1:3000/api/shift/report?till=carwash"});

  h.ui->click(byTestId("shift-close-confirm"));
  h.advance(10);
  // For a POST the till travels in the body, so the path is the same for both tills.
  EXPECT_EQ(bodies("POST", "/api/shift/close"), (std::vector<json>{json{{"till", "carwash"}}}));
  EXPECT_FALSE(exists(byId("shift-close-carwash")));
}

TEST_F(WashToggle, OpeningSendsTheWashTill) {
  h.server.on("POST", "/api/shift/open", ScriptedAnswer::json(200, {{"ok", true}}));
  startWash(ScriptedAnswer::json(200, noShift()));
  h.ui->click(byRole("button", "Open Wash shift"));
  h.advance(10);
  EXPECT_EQ(bodies("POST", "/api/shift/open"), (std::vector<json>{json{{"till", "carwash"}}}));
  // The wash till's status is read again; the booth till is never read.
  EXPECT_EQ(urls("GET", "/api/shift/current"),
            (std::vector<std::string>{"http://10.1.1.1:3000/api/shift/current?till=carwash",
                                      "http://10.1.1.1:3000/api/shift/current?till=carwash"}));
}

}  // namespace
}  // namespace cash
