/*
 * Drives the start button and both dialogs through a rendered page and a scripted server, checking
 * what the operator reads and which requests go out. A test scripts its answers first, has the
 * host create the element, then moves the clock with h.advance() so that redraws and answers
 * arrive. The host counts the owner callbacks (startedTills, endDones, endCloses, takingsCloses),
 * which shows whether onDone and onClose ran at the right moment. Answers with a delay leave a gap
 * in which the busy or loading state can be seen.
 */
#include "cash/shift_dialogs.hpp"

#include <gtest/gtest.h>

#include "cash/testing/shift_fixture.hpp"

namespace cash {
namespace {

using namespace ui::testing;
using namespace cash::testing;

// Fields in extra replace those of the sample report, so a test names only what matters to it.
json report(json extra = json::object()) { return sampleReport(std::move(extra)); }

// Uses EXPECT_TRUE because the ASSERT macros can't be used in a function that returns a value. The
// fallback to an empty report lets the test run on without reading an empty optional.
ShiftReport shiftOf(const json& j) {
  auto r = ShiftReport::fromAnswer(&j);
  EXPECT_TRUE(r.has_value());
  return r.value_or(ShiftReport{});
}

// The grid of a report shown on its own (Z report, takings so far) with the figures of report().
const std::vector<std::string> kFullGridEur = {
    "Payments: | 3", "",                                           //
    "Tickets: | €12.00", "Subscriptions: | €6.50",                 //
    "Car wash (on ticket): | €5.00", "",                           //
    "", "out-of-window | €1.50 (indented)",                        //
    "---",                                                         //
    "Cash: | €1,234.50", "Opening cash: | €50.00",                 //
    "Receipts: | €10.00", "Disbursements: | €3.00",                //
    "Expected drawer: | €1,291.50 (bold)"};

struct Dialogs : ShiftFixture {
  void SetUp() override {
    ShiftFixture::SetUp();
    start({});  // nobody who reads shifts: the header has no toggle
  }
  // Looks at the rendered page rather than at the host's objects, so it also proves that a redraw
  // took place.
  bool endOpen() const { return exists(byId(EndShiftDialog::kDialogId)); }
  bool takingsOpen() const { return exists(byId(TakingsDialog::kDialogId)); }
};

// ---- start button -----------------------------------------------------------------------------------

TEST_F(Dialogs, TheStartButtonNamesItsTillOnlyOnSitesWithSeveralTills) {
  // The second argument is `named`: false gives the general label, true puts the till's name in
  // it.
  host->addStartButton("booth", false);
  h.advance(0);
  EXPECT_TRUE(exists(byRole("button", "Start shift")));

  // Removes the unnamed booth button first; otherwise two buttons would carry the test id
  // shift-start-booth.
  host->startButtons.clear();
  host->addStartButton("booth", true);
  host->addStartButton("carwash", true);
  h.advance(0);
  EXPECT_TRUE(exists(byRole("button", "Open Booth shift")));
  EXPECT_TRUE(exists(byRole("button", "Open Wash shift")));
  EXPECT_TRUE(hasClassToken(get(byRole("button", "Open Wash shift")), "btn-go"));
}

TEST_F(Dialogs, StartingSendsOneRequestAndTellsTheOwnerOnSuccess) {
  // The 100 ms delay keeps the request open while the busy state is checked below.
  h.server.on("POST", "/api/shift/open", ScriptedAnswer::json(200, {{"ok", true}}, 100));
  h.server.on("GET", "/api/shift/current", ScriptedAnswer::json(200, noShift()));
  // The host needs a read of its own on this key: that is the first request, and the refetch after
  // the shift opens makes the second one counted below.
  host->read(shiftCurrentKey("booth"), "/api/shift/current");
  host->addStartButton("booth", true);
  host->addStartButton("carwash", true);
  h.advance(10);

  h.ui->click(byRole("button", "Open Wash shift"));
  // No time passes after the click except what the click itself takes: start() sets busy_ before
  // the answer is due, so the label has already changed.
  const auto& busy = get(byTestId("shift-start-carwash"));
  EXPECT_EQ(busy.textContent(), "Starting…");
  EXPECT_EQ(withClass(busy, "spinner").size(), 1u);
  EXPECT_TRUE(h.ui->isDisabled(byRole("button", "Starting…")));
  EXPECT_FALSE(h.ui->isDisabled(byRole("button", "Open Booth shift")));  // only this till's button is busy
  // An event sent directly goes past the disabled button and reaches start(), where busy_ must
  // stop it. The single body below shows that it did.
  h.ui->sendEvent("click", "shiftStart", "carwash");
  EXPECT_EQ(bodies("POST", "/api/shift/open"), (std::vector<json>{json{{"till", "carwash"}}}));
  EXPECT_TRUE(host->startedTills.empty());

  h.advance(100);
  EXPECT_EQ(host->startedTills, std::vector<std::string>{"carwash"});
  EXPECT_EQ(requests("GET", "/api/shift/current"), 2u);  // the shift reads are refetched
  EXPECT_TRUE(exists(byRole("button", "Open Wash shift")));
}

TEST_F(Dialogs, AFailedStartStandsInRedBeforeTheButtonUntilTheNextAttempt) {
  // The first attempt gets the 409 and the second gets the success, held back 50 ms so the page
  // can be checked before it arrives.
  h.server.onSequence("POST", "/api/shift/open",
                      {ScriptedAnswer::json(409, {{"error", "genti has an open shift on this till."}}),
                       ScriptedAnswer::json(200, {{"ok", true}}, 50)});
  host->addStartButton("carwash", false);
  h.advance(0);
  h.ui->click(byRole("button", "Start shift"));
  h.advance(10);
  const auto& box = get(byTestId("shift-start-carwash"));
  // The error is a child of the box only while there is one, and it comes before the button, so
  // the order of the two is checked as well.
  ASSERT_EQ(box.children().size(), 2u);
  EXPECT_EQ(box.children()[0].textContent(), "genti has an open shift on this till.");
  EXPECT_TRUE(hasClassToken(box.children()[0], "tone-red"));
  EXPECT_EQ(box.children()[1].textContent(), "Start shift");
  EXPECT_TRUE(host->startedTills.empty());

  h.ui->click(byRole("button", "Start shift"));
  // The old message goes as the new attempt begins, not when its answer arrives.
  EXPECT_FALSE(exists(byText("genti has an open shift on this till.")));
  h.advance(60);
  EXPECT_EQ(host->startedTills, std::vector<std::string>{"carwash"});
}

// ---- end shift --------------------------------------------------------------------------------------

TEST_F(Dialogs, EndingAsksFirstWithTheShiftsFiguresAndOnlyModuleChargesAboveZero) {
  struct Case {
    const char* name;
    json charges;
    std::vector<std::string> moduleRows;  // the cells between the subscriptions and the out-of-window line
  };
  // A charge of 500 gives its row plus a blank cell to fill the pair. A zero or null charge gives
  // no cells at all, and a module without a translation, such as kiosk, appears under its own key.
  const std::vector<Case> cases = {
      {"a charge", {{"carwash", 500}}, {"Car wash (on ticket): | €5.00", ""}},
      {"a zero charge", {{"carwash", 0}}, {}},
      {"missing and unknown", {{"validation", nullptr}, {"kiosk", 250}}, {"kiosk (on ticket): | €2.50", ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The charges object replaces the sample's as a whole; if the two were merged, the third case
    // would still show the car wash row.
    host->openEndDialog(shiftOf(report({{"chargesByModuleMinor", c.charges}})));
    h.advance(0);
    ASSERT_TRUE(endOpen());
    EXPECT_EQ(textOf(byId(std::string(EndShiftDialog::kDialogId) + "-title")), "End shift");
    EXPECT_EQ(textOf(byTestId("shift-end-confirm")), "End this shift? A signed Z-report is recorded and printed.");
    std::vector<std::string> expected = {"Tickets: | €12.00", "Subscriptions: | €6.50"};
    expected.insert(expected.end(), c.moduleRows.begin(), c.moduleRows.end());
    // The rest of the grid is the same for every case. The second blank cell is the one that moves
    // the expected drawer to the right column.
    for (const std::string cell : {"", "out-of-window | €1.50 (indented)", "---", "Cash: | €1,234.50",
                                   "Opening cash: | €50.00", "", "Expected drawer: | €1,291.50 (bold)"}) {
      expected.push_back(cell);
    }
    EXPECT_EQ(dialogCells(), expected);
    h.ui->click(byRole("button", "Cancel"));
    EXPECT_FALSE(endOpen());
  }
  // One Cancel for each of the three cases, and cancelling must never send a close request.
  EXPECT_EQ(host->endCloses, 3);
  EXPECT_EQ(requests("POST", "/api/shift/close"), 0u);
}

TEST_F(Dialogs, ConfirmingClosesOnceThenShowsTheZReportInPlace) {
  // The delay leaves time to try a second confirm and an Escape while the request is still
  // running.
  h.server.on("POST", "/api/shift/close", ScriptedAnswer::json(200, report({{"printed", true}}), 100));
  h.server.on("GET", "/api/shift/current", ScriptedAnswer::json(200, heldBy("ana", true)));
  host->read(shiftCurrentKey("booth"), "/api/shift/current");
  host->openEndDialog(shiftOf(report()));
  h.advance(10);
  // The page learned the id from the dialogOpen effect sent by the constructor; the list is empty
  // again after dialogClose.
  EXPECT_EQ(h.fakePage.openDialogs, std::vector<std::string>{EndShiftDialog::kDialogId});

  h.ui->click(byRole("button", "End shift"));
  EXPECT_EQ(textOf(byTestId("end-shift-confirm")), "Ending…");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("end-shift-confirm")));
  // Goes past the disabled button to confirm(), which must refuse because busy_ is set.
  h.ui->sendEvent("click", "endShift.confirm");
  h.ui->escape(byRole("dialog"));  // not while the request runs
  EXPECT_TRUE(endOpen());
  EXPECT_EQ(bodies("POST", "/api/shift/close"), (std::vector<json>{json{{"till", "booth"}}}));

  h.advance(100);
  EXPECT_EQ(host->endDones, 1);  // at once, so the history refreshes behind the dialog
  // The owner is told that the shift is closed, but not that the dialog is: that waits for the
  // operator's click on Close.
  EXPECT_EQ(host->endCloses, 0);
  ASSERT_TRUE(endOpen());
  EXPECT_EQ(textOf(byRole("heading", "SHIFT CLOSE — ana")), "SHIFT CLOSE — ana");
  // The figures agree with each other: 1,234.50 in cash plus the 50.00 float plus 10.00 received
  // less 3.00 paid out makes 1,291.50 expected in the drawer.
  EXPECT_EQ(dialogCells(), kFullGridEur);
  EXPECT_EQ(textOf(byTestId("z-print")), "Printed to booth receipt.");
  EXPECT_TRUE(hasClassToken(get(byTestId("z-print")), "tone-green"));
  EXPECT_EQ(requests("GET", "/api/shift/current"), 2u);
  EXPECT_FALSE(exists(byRole("button", "End shift")));

  h.ui->click(byRole("button", "Close"));  // the report's own button
  EXPECT_FALSE(endOpen());
  EXPECT_EQ(host->endCloses, 1);
  EXPECT_TRUE(h.fakePage.openDialogs.empty());
  EXPECT_EQ(requests("POST", "/api/shift/close"), 1u);
}

TEST_F(Dialogs, AZReportSaysWhetherItWasPrinted) {
  struct Case {
    const char* name;
    json answer;
    std::string line;
    const char* tone;
  };
  // The third answer has no printed field and must read like printed: false, so the operator is
  // not told of a receipt that nobody confirmed.
  const std::vector<Case> cases = {
      {"printed", report({{"printed", true}}), "Printed to booth receipt.", "tone-green"},
      {"not printed", report({{"printed", false}}), "Recorded (no printer to print to).", "tone-amber"},
      {"not said", report(), "Recorded (no printer to print to).", "tone-amber"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    h.server.on("POST", "/api/shift/close", ScriptedAnswer::json(200, c.answer));
    host->openEndDialog(shiftOf(report()));
    h.advance(0);
    h.ui->click(byRole("button", "End shift"));
    h.advance(10);
    EXPECT_EQ(textOf(byTestId("z-print")), c.line);
    EXPECT_TRUE(hasClassToken(get(byTestId("z-print")), c.tone));
    // Escape works again because the request is over. It also clears the page before the next case
    // opens its own dialog.
    h.ui->escape(byRole("dialog"));
    EXPECT_FALSE(endOpen());
  }
}

TEST_F(Dialogs, AFailedEndStaysOnTheConfirmationWithTheMessage) {
  h.server.onSequence("POST", "/api/shift/close",
                      {ScriptedAnswer::json(409, {{"error", "The open shift belongs to besa; only they can close it."}}),
                       ScriptedAnswer::json(200, report({{"till", "carwash"}}))});
  // The shift belongs to the carwash till, so the bodies checked at the end show that the till is
  // taken from the report and not from the booth default.
  host->openEndDialog(shiftOf(report({{"till", "carwash"}})));
  h.advance(0);
  h.ui->click(byRole("button", "End shift"));
  h.advance(10);
  EXPECT_EQ(textOf(byTestId("end-shift-error")), "The open shift belongs to besa; only they can close it.");
  EXPECT_TRUE(hasClassToken(get(byTestId("end-shift-error")), "tone-red"));
  // The button must be usable again after a failure, or the operator would be unable to retry.
  EXPECT_FALSE(h.ui->isDisabled(byTestId("end-shift-confirm")));
  EXPECT_FALSE(exists(byTestId("z-report")));
  EXPECT_EQ(host->endDones, 0);

  h.ui->click(byRole("button", "End shift"));
  h.advance(10);
  EXPECT_TRUE(exists(byTestId("z-report")));
  EXPECT_EQ(host->endDones, 1);
  EXPECT_EQ(bodies("POST", "/api/shift/close"),
            (std::vector<json>{json{{"till", "carwash"}}, json{{"till", "carwash"}}}));
}

TEST_F(Dialogs, WithoutACurrencyAmountsHaveExactlyTwoDecimals) {
  // Without a currency the minor units are still hundredths: 5 becomes 0.05, 1234 becomes 12.34
  // and -250 becomes -2.50, with no symbol.
  const json plain = report({{"currency", nullptr}, {"cashTotalMinor", 1234}, {"ticketTotalMinor", 5},
                             {"expectedDrawerMinor", -250}, {"printed", false}});
  h.server.on("POST", "/api/shift/close", ScriptedAnswer::json(200, plain));
  host->openEndDialog(shiftOf(plain));
  h.advance(0);
  auto cells = dialogCells();
  // Positions in the short grid with one module charge: tickets at 0, cash at 7 after the divider
  // at 6, and the expected drawer at 10.
  EXPECT_EQ(cells[0], "Tickets: | 0.05");
  EXPECT_EQ(cells[7], "Cash: | 12.34");
  EXPECT_EQ(cells[10], "Expected drawer: | -2.50 (bold)");
  h.ui->click(byRole("button", "End shift"));
  h.advance(10);
  cells = dialogCells();
  // The full grid starts with the payments count and a blank cell, so the same cash figure moves
  // from 7 to 9.
  EXPECT_EQ(cells[9], "Cash: | 12.34");
  EXPECT_EQ(cells[11], "Receipts: | 10.00");
}

TEST_F(Dialogs, AClosingAnswerWithoutFiguresStillCountsAsClosed) {
  // Three successful answers that hold no usable figures: an array instead of an object, an empty
  // 204, and an object whose fields have the wrong types. None of them may look like a failure,
  // since the server has already closed the shift.
  for (const auto& answer : {ScriptedAnswer::json(200, json::array({1})), ScriptedAnswer{204, "", {}, 0, false, {}},
                             ScriptedAnswer::json(200, {{"operator", 5}, {"paymentCount", "x"}})}) {
    h.server.on("POST", "/api/shift/close", answer);
    host->openEndDialog(shiftOf(report()));
    h.advance(0);
    h.ui->click(byRole("button", "End shift"));
    h.advance(10);
    ASSERT_TRUE(exists(byTestId("z-report")));
    EXPECT_TRUE(exists(byRole("heading", "SHIFT CLOSE")));
    const auto cells = dialogCells();
    // A missing figure must show as a dash. A zero would read as a real count or amount.
    EXPECT_EQ(cells[0], "Payments: | —");
    EXPECT_EQ(cells.back(), "Expected drawer: | — (bold)");
    h.ui->click(byRole("button", "Close"));
  }
  // One onDone for each answer, so the owner refreshes even when there was nothing to show.
  EXPECT_EQ(host->endDones, 3);
}

TEST_F(Dialogs, InAlbanianTheEndDialogAsksNothingAndNamesModulesInAlbanian) {
  // The language is switched before the dialog opens, so all its texts are built in Albanian.
  h.ui->click(byRole("button", "SQ"));
  host->openEndDialog(shiftOf(report()));
  h.advance(0);
  EXPECT_EQ(textOf(byId(std::string(EndShiftDialog::kDialogId) + "-title")), "Mbyll turnin");
  // The Albanian text of the question is empty, and confirmation() then leaves the whole paragraph
  // out.
  EXPECT_FALSE(exists(byTestId("shift-end-confirm")));
  EXPECT_EQ(dialogCells()[2], "Lavazh (në biletë): | €5.00");
}

// ---- takings so far ---------------------------------------------------------------------------------

TEST_F(Dialogs, TakingsShowLoadingThenTheFiguresAsOfTheirTime) {
  h.server.on("GET", "/api/shift/report", ScriptedAnswer::json(200, report(), 100));
  host->openTakings("booth");
  // Draws the dialog and sends its read without letting the 100 ms pass, so the loading line can
  // be seen.
  h.advance(0);
  ASSERT_TRUE(takingsOpen());
  EXPECT_EQ(textOf(byId(std::string(TakingsDialog::kDialogId) + "-title")), "TAKINGS SO FAR");
  EXPECT_EQ(textOf(byTestId("shift-report-loading")), "Loading…");
  // The booth is the default till, so its request carries no till parameter; the carwash test
  // below expects ?till=carwash.
  EXPECT_EQ(urls("GET", "/api/shift/report"), std::vector<std::string>{"http://10.1.1.1:3000/api/shift/report"});

  h.advance(100);
  // The report's time lies in the year of the test clock, so the year is left out. The 2024 report
  // in the next test shows it.
  EXPECT_EQ(textOf(byTestId("takings-as-of")), "as of 15 Dec 11:59");
  EXPECT_EQ(dialogCells(), kFullGridEur);
  const auto& hint = get(byText("View only — nothing is recorded. These figures are signed when the shift is closed."));
  EXPECT_TRUE(hasClassToken(hint, "tone-muted"));
  EXPECT_EQ(requests("POST", "/api/shift/close"), 0u);

  h.ui->click(byRole("button", "Close"));
  EXPECT_FALSE(takingsOpen());
  EXPECT_EQ(host->takingsCloses, 1);
}

TEST_F(Dialogs, TakingsOfAnEarlierYearShowTheYearAndOfTheWashTillAskForIt) {
  // The answer is scripted for the full address with its query, so the figures below can only
  // appear if the till was asked for.
  h.server.on("GET", "http://10.1.1.1:3000/api/shift/report?till=carwash",
              ScriptedAnswer::json(200, report({{"till", "carwash"}, {"asOf", "2024-03-05T09:05:00Z"}, {"currency", ""},
                                                {"cashTotalMinor", 1234}})));
  host->openTakings("carwash");
  h.advance(10);
  EXPECT_EQ(textOf(byTestId("takings-as-of")), "as of 5 Mar 2024 09:05");
  EXPECT_EQ(dialogCells()[9], "Cash: | 12.34");
}

TEST_F(Dialogs, TakingsKeepShowingLoadingWhenNoShiftIsOpen) {
  // A 204 means that no shift is open. The read succeeds but holds no report, which render()
  // treats like one that hasn't arrived.
  h.server.on("GET", "/api/shift/report", ScriptedAnswer{204, "", {}, 0, false, {}});
  host->openTakings("booth");
  h.advance(10);
  EXPECT_EQ(textOf(byTestId("shift-report-loading")), "Loading…");
  EXPECT_FALSE(exists(byTestId("shift-figures")));
  // The dialog can be closed without figures, so the operator isn't stuck on the loading line.
  h.ui->escape(byRole("dialog"));
  EXPECT_FALSE(takingsOpen());
  EXPECT_EQ(host->takingsCloses, 1);
}

}  // namespace
}  // namespace cash
