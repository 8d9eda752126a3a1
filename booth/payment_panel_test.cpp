/*
 * Runs the payment panel inside the booth page against a scripted server. A typical test opens a
 * shift, sets the quote and the answers for its ticket, starts the page, opens the ticket through
 * the scan field, then presses buttons and advances the clock. Answers set with answer() take 100
 * ms, so a chain of pay, exit and receipt needs 300 ms and its busy states can be checked in
 * between. The results are compared on two sides: the texts and buttons on screen, and the ordered
 * list of requests the server received. The clock starts at 12:00:00.
 */
#include "booth/payment_panel.hpp"

#include <gtest/gtest.h>

#include "booth/testing/booth_fixture.hpp"
#include "core/testing/scripted_transport.hpp"
#include "frame/format.hpp"

namespace booth {
namespace {

using namespace ui::testing;
using namespace booth::testing;

constexpr const char* kTicketField = "Scan or type ticket number…";
constexpr const char* kPaidText = "Paid — barrier opened. Car may exit.";
constexpr const char* kNotOpenedText = "Paid and exit recorded, but the barrier did not open: open manually.";
constexpr const char* kReceiptFailedText = "(receipt didn't print — use \"Reprint receipt\".)";

// Amounts are in minor units, so 1250 stands for 12.50 euros. Expected texts come from
// frame::formatMoney, which leaves the exact money format outside these tests.
std::string eur(long long minor) { return frame::formatMoney(minor, "EUR"); }

// An open, unpaid transient ticket that entered 90 minutes before the clock's start.
json unpaidQuote(long long amount = 1250) {
  // With no validations the gross equals the amount due. Tests change single fields from here; a
  // validated ticket, for example, raises grossMinor to 1450 beside a discount of 200, which
  // leaves the same 1250 due.
  return {{"found", true},          {"open", true},
          {"withinGrace", false},   {"subscription", false},
          {"subscriptionHolder", nullptr}, {"overstay", false},
          {"amountMinor", amount},  {"currency", "EUR"},
          {"grossMinor", amount},   {"validationLines", json::array()},
          {"chargeLines", json::array()}, {"paidAt", nullptr},
          {"paidMinor", nullptr},   {"paidCurrency", nullptr},
          {"enteredAt", isoAt(kStartMs - 90 * 60'000)}, {"exitedAt", nullptr}};
}

// Paid 800 at 11:55 and still inside: paidAt is set while open stays true. The amounts due are
// null, so the total on screen has to come from paidMinor.
json paidOpenQuote() {
  json q = unpaidQuote();
  q["amountMinor"] = nullptr;
  q["grossMinor"] = nullptr;
  q["paidAt"] = isoAt(kStartMs - 5 * 60'000);
  q["paidMinor"] = 800;
  q["paidCurrency"] = "EUR";
  return q;
}

// owed is the out-of-window charge: 0 gives a prepaid subscriber, 500 one who has to pay before
// the barrier is offered.
json subscriberQuote(long long owed) {
  json q = unpaidQuote(owed);
  q["subscription"] = true;
  q["subscriptionHolder"] = "Arben Krasniqi";
  q["grossMinor"] = nullptr;
  return q;
}

// Paid, exit recorded 10 minutes ago, the barrier never confirmed.
json exitedInGraceQuote() {
  json q = paidOpenQuote();
  // A closed session can be worked on only because withinGrace is true as well; the same kind of
  // quote with withinGrace false offers no button.
  q["open"] = false;
  q["withinGrace"] = true;
  q["exitedAt"] = isoAt(kStartMs - 10 * 60'000);
  return q;
}

// The parameter is json rather than a string so that a test can also send null for the other car's
// entry time.
json swapRefusal(const json& otherEnteredAt) {
  return {{"error", "Possible ticket swap: plate AA123BB is already inside under ticket 000777."},
          {"status", "swap_suspected"},
          {"plate", "AA123BB"},
          {"otherIdentity", "000777"},
          {"otherEnteredAt", otherEnteredAt}};
}

struct Panel : BoothFixture {
  // The Cancel ticket button needs event:void, which cashier() does not include. Tests of
  // cancelling start with this list, and so do tests that expect the button to stay away for
  // another reason.
  std::vector<std::string> withVoid() {
    auto p = cashier();
    p.push_back("event:void");
    return p;
  }
  void quote(const std::string& identity, const json& q) {
    h.server.on("GET", "/api/session/" + identity, ScriptedAnswer::json(200, q));
  }
  // The server's answer to an action, 100 ms after the request.
  void answer(const std::string& path, int status, const json& body) {
    // A later call for the same path takes over from then on, which lets a test make a step fail
    // and then succeed. The delay leaves a moment to see the busy button before the answer
    // arrives.
    h.server.on("POST", path, ScriptedAnswer::json(status, body, 100));
  }
  void ownShift() { shiftOpen(isoAt(kStartMs - 3 * 3'600'000)); }
  void openTicket(const std::string& identity, const std::string& field = kTicketField) {
    // The field is found by its label, so a test in another language has to pass the translated
    // one. Advancing by 0 afterwards delivers the quote, which is scripted without a delay.
    h.ui->type(byLabel(field), identity);
    h.ui->submit(byLabel(field));
    h.advance(0);
  }

  // What the server received from the panel and the tiles, in order: path and JSON body.
  std::vector<std::string> actions() const {
    std::vector<std::string> out;
    for (const auto& r : h.server.requests()) {
      const std::string path = core::testing::pathOf(r.url);
      // These two posts do not come from the panel or the tiles, so they are left out of the
      // comparison. Parsing and dumping the body gives a compact text that does not depend on how
      // the request was spaced; a request without a body is written as "-".
      if (r.method != "POST" || path == "/api/ws/ticket" || path == "/api/logs") continue;
      out.push_back(path + " " + (r.body ? json::parse(*r.body).dump() : std::string("-")));
    }
    return out;
  }
  std::size_t gets(const std::string& path) const { return requests("GET", path); }

  std::string title() const { return textOf(byId(std::string(PaymentPanel::kDialogId) + "-title")); }
  std::string body() const { return textOf(byTestId("payment-body")); }
  bool shows(const std::string& text) const { return body().find(text) != std::string::npos; }
  // The names of the buttons in the panel's button row, in order.
  std::vector<std::string> buttons() const {
    std::vector<std::string> out;
    // Only direct button children of a pay-actions row count, so the dialog's ✕ and the preset
    // reasons are not in the list. A panel without such a row gives an empty list.
    for (const auto* row : withClass(get(byTestId("payment-body")), "pay-actions"))
      for (const auto& b : row->children())
        if (b.tag() == "button") out.push_back(b.textContent());
    return out;
  }
  bool off(const std::string& name) const { return h.ui->isDisabled(byRole("button", name)); }
  void press(const std::string& name) { h.ui->click(byRole("button", name)); }
  // The value beside a label of the panel's grid ("" when there is no such line).
  std::string grid(const std::string& label) const {
    for (const auto* row : withClass(get(byTestId("payment-body")), "pay-grid-row")) {
      if (row->children().size() == 2 && row->children()[0].textContent() == label) return row->children()[1].textContent();
    }
    return "";
  }
  // The texts of an element's children, in order (the lines of a box).
  std::vector<std::string> lines(const std::string& id) const {
    std::vector<std::string> out;
    for (const auto& c : get(byTestId(id)).children()) out.push_back(c.textContent());
    return out;
  }
  // A missing box reads as empty text, so a comparison with "" also covers the case where the
  // element is not drawn.
  std::string success() const { return exists(byTestId("pay-success")) ? textOf(byTestId("pay-success")) : ""; }
  std::string error() const { return exists(byTestId("pay-error")) ? textOf(byTestId("pay-error")) : ""; }
};

// ---- the main action ---------------------------------------------------------------------------------

TEST_F(Panel, AnUnpaidTicketIsPaidInCashReleasedAndItsReceiptPrinted) {
  ownShift();
  quote("T-1", unpaidQuote());
  answer("/api/pay", 200, {{"ok", true}});
  answer("/api/exit", 200, {{"ok", true}, {"opened", true}, {"reason", nullptr}});
  answer("/api/receipt", 200, {{"printedBy", "Booth printer"}});
  start();
  openTicket("T-1");

  EXPECT_EQ(title(), "Ticket T-1");
  EXPECT_FALSE(exists(byTestId("shift-gate")));
  EXPECT_EQ(grid("Entry"), "Today 10:30:00");
  EXPECT_EQ(grid("Now"), "Today 12:00:00");
  EXPECT_EQ(grid("Duration"), "1h 30m");
  EXPECT_EQ(grid("Status"), "UNPAID");
  EXPECT_EQ(textOf(byTestId("pay-total-label")), "Total");
  EXPECT_EQ(textOf(byTestId("pay-total")), eur(1250));
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Cancel", "Pay + open barrier"}));
  const std::size_t occupancyReads = gets("/api/occupancy");
  const std::size_t eventReads = gets("/api/events");

  press("Pay + open barrier");
  EXPECT_TRUE(off("taking payment…"));
  h.ui->sendEvent("click", "pay.main");  // a second click from a page that had not redrawn yet
  h.advance(100);
  EXPECT_TRUE(off("opening…"));
  // Sent past the disabled button, this reaches mainAction() while the phase is Finishing and is
  // dropped by busy(), as the earlier one was while Paying. The single pay line below proves both.
  h.ui->sendEvent("click", "pay.main");
  // The exit and the receipt take 100 ms each; with the payment's 100 the whole action lasts 300.
  h.advance(200);

  EXPECT_EQ(actions(), (std::vector<std::string>{R"(/api/pay {"identity":"T-1","tender":"cash"})",
                                                 R"(/api/exit {"identity":"T-1"})",
                                                 R"(/api/receipt {"identity":"T-1"})"}));
  EXPECT_EQ(success(), kPaidText);
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Reprint receipt", "Close"}));
  EXPECT_FALSE(exists(byLabel("Print exit ticket")));
  EXPECT_GT(gets("/api/occupancy"), occupancyReads);
  EXPECT_GT(gets("/api/events"), eventReads);
  // The panel keeps the figures it had.
  EXPECT_EQ(grid("Status"), "UNPAID");

  h.ui->click(byText("Close"));
  EXPECT_FALSE(paymentOpen());
}

// The payment and the exit request succeed in each case; what varies is whether the barrier
// opened, the reason given and whether the receipt printed. opened must be the boolean true: the
// text "yes" counts as not opened. A missing reason and a null one both fall back to the
// open-manually text, while a given reason is shown as it is. A failed receipt adds a note to the
// success text and leaves the error empty.
TEST_F(Panel, TheExitAndReceiptAnswersDecideTheResultText) {
  struct Case {
    json exit;
    int receiptStatus;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {{{"ok", true}, {"opened", true}}, 200, kPaidText},
      {{{"ok", true}, {"opened", false}, {"reason", nullptr}}, 200, kNotOpenedText},
      {{{"ok", true}, {"opened", false}}, 200, kNotOpenedText},
      {{{"ok", true}, {"opened", false}, {"reason", "the exit relay is offline"}}, 200,
       "Paid and exit recorded, but the barrier did not open: the exit relay is offline."},
      {{{"ok", true}, {"opened", true}}, 503, std::string(kPaidText) + " " + kReceiptFailedText},
      {{{"ok", true}, {"opened", "yes"}}, 503, std::string(kNotOpenedText) + " " + kReceiptFailedText},
  };
  ownShift();
  answer("/api/pay", 200, {{"ok", true}});
  start();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const std::string id = "R-" + std::to_string(i);
    quote(id, unpaidQuote());
    answer("/api/exit", 200, cases[i].exit);
    answer("/api/receipt", cases[i].receiptStatus,
           cases[i].receiptStatus == 200 ? json{{"printedBy", "Booth printer"}} : json{{"error", "The printer is offline."}});
    openTicket(id);
    press("Pay + open barrier");
    h.advance(300);
    EXPECT_EQ(success(), cases[i].shown);
    EXPECT_EQ(error(), "");
    press("Close");
  }
}

// The car is already released when the receipt fails, so the panel is Done and only the printing
// is repeated, not the payment.
TEST_F(Panel, AReceiptThatDidNotPrintCanBeReprinted) {
  ownShift();
  quote("T-2", unpaidQuote());
  answer("/api/pay", 200, {{"ok", true}});
  answer("/api/exit", 200, {{"ok", true}, {"opened", true}});
  answer("/api/receipt", 503, {{"error", "The receipt printer is offline: no paper."}});
  start();
  openTicket("T-2");
  press("Pay + open barrier");
  h.advance(300);
  EXPECT_EQ(success(), std::string(kPaidText) + " " + kReceiptFailedText);

  // The reprint fails too: its message shows, and the button is offered again.
  press("Reprint receipt");
  EXPECT_TRUE(off("printing…"));
  h.ui->sendEvent("click", "pay.reprint");
  h.advance(100);
  EXPECT_EQ(error(), "The receipt printer is offline: no paper.");
  EXPECT_FALSE(off("Reprint receipt"));

  answer("/api/receipt", 200, {{"printedBy", "Booth printer"}});
  press("Reprint receipt");
  h.advance(100);
  EXPECT_EQ(error(), "");
  EXPECT_EQ(success(), "Receipt reprinted on Booth printer.");
  // One receipt request came from the release and two from the reprints; the extra click added
  // none because the reprinting flag was set.
  EXPECT_EQ(h.server.requestsTo("POST", "/api/receipt").size(), 3u);
  EXPECT_EQ(h.server.requestsTo("POST", "/api/pay").size(), 1u);
}

// The voucher replaces both the exit and the receipt. The list must hold the payment and the
// voucher request and nothing for /api/exit, because the customer leaves later on the voucher.
TEST_F(Panel, WithTheVoucherTickedThePaymentIsFollowedByAVoucherOnly) {
  ownShift();
  quote("T-3", unpaidQuote());
  answer("/api/pay", 200, {{"ok", true}});
  answer("/api/voucher", 200, {{"printedBy", "Booth printer"}});
  start();
  openTicket("T-3");
  EXPECT_EQ(get(byLabel("Print exit ticket")).attr("checked"), nullptr);
  EXPECT_TRUE(shows("(customer self-exits at the exit)"));

  h.ui->change(byLabel("Print exit ticket"), "true");
  EXPECT_NE(get(byLabel("Print exit ticket")).attr("checked"), nullptr);
  press("Pay + print voucher");
  EXPECT_TRUE(h.ui->isDisabled(byLabel("Print exit ticket")));  // the choice holds while the action runs
  h.advance(100);
  EXPECT_TRUE(off("printing voucher…"));
  h.advance(100);

  EXPECT_EQ(actions(), (std::vector<std::string>{R"(/api/pay {"identity":"T-3","tender":"cash"})",
                                                 R"(/api/voucher {"identity":"T-3"})"}));
  EXPECT_EQ(success(), "Exit voucher printed on Booth printer. Customer self-exits at the exit.");
}

// The site's default of true applies only while voucherChoice is unset. Clearing the box stores an
// explicit false, so the exit is recorded instead of a voucher being printed. The choice is part
// of the panel's State and goes with it, which is why the reopened panel offers the voucher again.
TEST_F(Panel, TheSitesVoucherDefaultHoldsUntilTheOperatorChooses) {
  ownShift();
  h.server.on("GET", "/api/site-config", ScriptedAnswer::json(200, {{"exitVoucherDefault", true}}));
  quote("T-4", paidOpenQuote());
  answer("/api/exit", 200, {{"ok", true}, {"opened", true}});
  answer("/api/receipt", 200, {{"printedBy", "Booth printer"}});
  start();
  openTicket("T-4");
  EXPECT_NE(get(byLabel("Print exit ticket")).attr("checked"), nullptr);
  EXPECT_EQ(buttons().back(), "Print voucher");

  h.ui->change(byLabel("Print exit ticket"), "false");
  EXPECT_EQ(buttons().back(), "Open barrier");
  press("Open barrier");
  h.advance(200);
  EXPECT_EQ(actions(), (std::vector<std::string>{R"(/api/exit {"identity":"T-4"})", R"(/api/receipt {"identity":"T-4"})"}));

  // A new panel starts from the site's default again.
  press("Close");
  openTicket("T-4");
  EXPECT_EQ(buttons().back(), "Print voucher");
}

// mustPay is false here, so mainAction() skips the payment and goes straight to the release: exit
// and receipt together take 200 ms.
TEST_F(Panel, APaidOpenTicketIsReleasedWithoutAPayment) {
  ownShift();
  quote("T-5", paidOpenQuote());
  answer("/api/exit", 200, {{"ok", true}, {"opened", true}});
  answer("/api/receipt", 200, {{"printedBy", "Booth printer"}});
  start();
  openTicket("T-5");
  EXPECT_EQ(grid("Status"), "PAID");
  EXPECT_EQ(textOf(byTestId("pay-total-label")), "Paid");
  EXPECT_EQ(textOf(byTestId("pay-total")), eur(800));
  press("Open barrier");
  h.advance(200);
  EXPECT_EQ(actions(), (std::vector<std::string>{R"(/api/exit {"identity":"T-5"})", R"(/api/receipt {"identity":"T-5"})"}));
  EXPECT_EQ(success(), kPaidText);
}

// The earlier payment does not settle an overstay. The 400 now in amountMinor is due, is shown in
// place of the 800 already paid, and must be taken before the exit is requested.
TEST_F(Panel, AnOverstayPaysTheNewPeriodBeforeTheExitAlthoughItWasPaidBefore) {
  ownShift();
  json q = paidOpenQuote();
  q["overstay"] = true;
  q["amountMinor"] = 400;
  quote("T-6", q);
  answer("/api/pay", 200, {{"ok", true}});
  answer("/api/exit", 200, {{"ok", true}, {"opened", true}});
  answer("/api/receipt", 200, {{"printedBy", "Booth printer"}});
  start();
  openTicket("T-6");
  EXPECT_EQ(grid("Status"), "OVERSTAY");
  EXPECT_EQ(textOf(byTestId("pay-total-label")), "New period due");
  EXPECT_EQ(textOf(byTestId("pay-total")), eur(400));
  EXPECT_TRUE(shows("Payment for the new period is required."));
  press("Open barrier");
  h.advance(300);
  EXPECT_EQ(actions(), (std::vector<std::string>{R"(/api/pay {"identity":"T-6","tender":"cash"})",
                                                 R"(/api/exit {"identity":"T-6"})",
                                                 R"(/api/receipt {"identity":"T-6"})"}));
}

// The payment is answered at 100 ms and the exit refused at 200. The button still reads Pay
// because the quote is not read again, but paymentTaken sends the second click straight to the
// exit, so the list shows one payment and two exits.
TEST_F(Panel, AFailedStepShowsTheServersMessageAndARetryDoesNotPayTwice) {
  ownShift();
  quote("T-7", unpaidQuote());
  answer("/api/pay", 200, {{"ok", true}});
  // Only the error text is expected on screen, with its angle brackets unchanged; the problems
  // field beside it is not shown.
  answer("/api/exit", 409, {{"error", "The exit barrier controller <relay-2> did not answer."}, {"problems", {"timeout"}}});
  start();
  openTicket("T-7");
  press("Pay + open barrier");
  h.advance(200);
  EXPECT_EQ(error(), "The exit barrier controller <relay-2> did not answer.");
  EXPECT_EQ(success(), "");
  EXPECT_FALSE(off("Pay + open barrier"));

  answer("/api/exit", 200, {{"ok", true}, {"opened", true}});
  answer("/api/receipt", 200, {{"printedBy", "Booth printer"}});
  press("Pay + open barrier");
  EXPECT_EQ(error(), "");
  h.advance(200);
  EXPECT_EQ(actions(), (std::vector<std::string>{R"(/api/pay {"identity":"T-7","tender":"cash"})",
                                                 R"(/api/exit {"identity":"T-7"})", R"(/api/exit {"identity":"T-7"})",
                                                 R"(/api/receipt {"identity":"T-7"})"}));
  EXPECT_EQ(success(), kPaidText);
}

// Closing discards the State and its Lifetime. The payment request has already gone out and stays
// in the list, but its answer no longer starts a release, although 500 ms would be enough for the
// whole chain. The next panel for the same ticket starts with the box unticked and offers the
// payment as before.
TEST_F(Panel, ClosingThePanelWhileThePaymentRunsSendsNothingMoreAndTheNextPanelStartsAfresh) {
  ownShift();
  quote("T-8", unpaidQuote());
  answer("/api/pay", 200, {{"ok", true}});
  answer("/api/exit", 200, {{"ok", true}, {"opened", true}});
  start();
  openTicket("T-8");
  h.ui->change(byLabel("Print exit ticket"), "true");
  press("Pay + print voucher");
  h.ui->escape(byId(PaymentPanel::kDialogId));
  EXPECT_FALSE(paymentOpen());
  h.advance(500);
  EXPECT_EQ(actions(), std::vector<std::string>{R"(/api/pay {"identity":"T-8","tender":"cash"})"});

  openTicket("T-8");
  EXPECT_EQ(get(byLabel("Print exit ticket")).attr("checked"), nullptr);
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Cancel", "Pay + open barrier"}));
  EXPECT_EQ(success(), "");
}

// ---- what the quote shows ------------------------------------------------------------------------------

TEST_F(Panel, TheBreakdownShowsOnlyWhatTheQuoteCanCarry) {
  // Each case lays a few changed fields over the unpaid quote. The validation box is expected only
  // when both the amount and the currency are present, and the charge box disappears without a
  // currency. With either missing the total reads "no tariff", or "paid" when the amount is null
  // but paidAt is set.
  struct Case {
    const char* name;
    json changes;
    bool validations;
    bool charges;
    std::string totalLabel;
    std::string total;
  };
  const json validation = json::array({{{"label", "Café Drini"}, {"discountMinor", 200}}});
  const json charge = json::array({{{"label", "Car wash"}, {"amountMinor", 600}}});
  const std::vector<Case> cases = {
      {"validated", {{"validationLines", validation}, {"grossMinor", 1450}}, true, false, "Total", eur(1250)},
      {"validated without currency", {{"validationLines", validation}, {"currency", nullptr}}, false, false, "Total", "no tariff"},
      {"validated without amount", {{"validationLines", validation}, {"amountMinor", nullptr}}, false, false, "Total", "no tariff"},
      {"charged", {{"chargeLines", charge}}, false, true, "Total", eur(1250)},
      {"charged without currency", {{"chargeLines", charge}, {"currency", nullptr}}, false, false, "Total", "no tariff"},
      {"no tariff", {{"amountMinor", nullptr}, {"grossMinor", nullptr}}, false, false, "Total", "no tariff"},
      {"paid without amount", {{"amountMinor", nullptr}, {"paidAt", isoAt(kStartMs - 60'000)}}, false, false, "Total", "paid"},
  };
  ownShift();
  start();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    json q = unpaidQuote();
    // Assigning through operator[] replaces a field or adds it, so a change to null overwrites the
    // value and keeps the key.
    for (auto it = cases[i].changes.begin(); it != cases[i].changes.end(); ++it) q[it.key()] = it.value();
    const std::string id = "B-" + std::to_string(i);
    quote(id, q);
    openTicket(id);
    EXPECT_EQ(exists(byTestId("pay-validations")), cases[i].validations);
    EXPECT_EQ(exists(byTestId("pay-charges")), cases[i].charges);
    EXPECT_EQ(textOf(byTestId("pay-total-label")), cases[i].totalLabel);
    EXPECT_EQ(textOf(byTestId("pay-total")), cases[i].total);
    if (cases[i].validations) {
      // The lines explain the total: a fee of 1450 less 200 is the 1250 shown. The discount is
      // written with a minus sign, not a hyphen.
      EXPECT_EQ(lines("pay-validations"), (std::vector<std::string>{"Fee" + eur(1450), "Café Drini−" + eur(200)}));
    }
    if (cases[i].charges) {
      // The charge is listed but not added again: amountMinor is still 1250 and is shown as it
      // stands.
      EXPECT_EQ(lines("pay-charges"), (std::vector<std::string>{"Extra charges", "Car wash+" + eur(600)}));
    }
    press("Cancel");
  }
}

// open and withinGrace are both false here, so the session can be looked at but not worked on. The
// duration runs to the exit, from 10:30 to 11:50 for 1h 20m, and not to the current time, which
// would give 1h 30m. A ticket the server does not know gets a message and no total.
TEST_F(Panel, AClosedSessionShowsWhenItLeftAndOffersNothing) {
  ownShift();
  json q = paidOpenQuote();
  q["open"] = false;
  q["exitedAt"] = isoAt(kStartMs - 10 * 60'000);
  quote("T-9", q);
  quote("T-10", {{"found", false}});
  start();
  openTicket("T-9");
  EXPECT_TRUE(shows("This session is already closed (exited Today 11:50:00)."));
  EXPECT_EQ(grid("Entry"), "Today 10:30:00");
  EXPECT_EQ(grid("Exit"), "Today 11:50:00");
  EXPECT_EQ(grid("Duration"), "1h 20m");
  EXPECT_EQ(grid("Paid"), eur(800));
  EXPECT_TRUE(buttons().empty());
  EXPECT_FALSE(exists(byLabel("Print exit ticket")));
  h.ui->click(byRole("button", "Close"));  // the dialog's ✕

  openTicket("T-10");
  EXPECT_TRUE(shows("No session found for this ticket."));
  EXPECT_TRUE(buttons().empty());
  EXPECT_FALSE(exists(byTestId("pay-total")));
}

// The first failure is not shown at once: the panel keeps saying that it is looking the ticket up
// while the cache tries a second time. The server's text contains markup and must come out as
// plain characters. Without a quote there is neither a total nor a button row.
TEST_F(Panel, AFailedLookupShowsItsMessageAndNeitherQuoteNorButtons) {
  ownShift();
  h.server.on("GET", "/api/session/T-15", ScriptedAnswer::json(403, {{"error", "<b>not allowed</b>"}}));
  start();
  openTicket("T-15");
  EXPECT_TRUE(exists(byTestId("pay-looking-up")));
  h.advance(1100);  // after the cache's one retry
  EXPECT_EQ(requests("GET", "/api/session/T-15"), 2u);
  EXPECT_EQ(textOf(byRole("alert")), "<b>not allowed</b>");
  EXPECT_FALSE(exists(byTestId("pay-looking-up")));
  EXPECT_FALSE(exists(byTestId("pay-total")));
  EXPECT_TRUE(buttons().empty());
}

TEST_F(Panel, ASubscriberWithoutANameIsTitledUnnamed) {
  ownShift();
  json q = subscriberQuote(0);
  q["subscriptionHolder"] = nullptr;
  quote("occ-9", q);
  start();
  openTicket("occ-9");
  EXPECT_EQ(title(), "SUBSCRIPTION · (unnamed)");
}

// A field of the wrong type counts as absent or false and is not converted. The text "true" for
// subscription leaves an ordinary ticket, and an amount of 2.5 or "500" does not make a subscriber
// owe a window charge, so the assisted exit is offered instead of a payment. A closed subscriber
// session gets no button even with withinGrace set, and a mistyped found or open leaves nothing to
// do.
TEST_F(Panel, MalformedQuotesNeverEnableMoreThanTheRulesAllow) {
  struct Case {
    const char* name;
    json answer;
    std::vector<std::string> buttons;  // the button row ({} for none)
  };
  const std::vector<Case> cases = {
      {"not an object", json::array({1, 2}), {}},
      {"null", nullptr, {}},
      {"found as text", {{"found", "true"}, {"open", true}}, {}},
      {"open as text", {{"found", true}, {"open", "yes"}, {"withinGrace", 1}}, {}},
      {"everything mistyped",
       {{"found", true}, {"open", true}, {"subscription", "true"}, {"amountMinor", "500"}, {"currency", 978},
        {"validationLines", "none"}, {"chargeLines", {{"label", "x"}}}, {"paidAt", 17}, {"enteredAt", false},
        {"subscriptionHolder", json::array()}},
       {"Cancel", "Pay + open barrier"}},
      {"lines of the wrong shape",
       {{"found", true}, {"open", true}, {"currency", "EUR"}, {"amountMinor", 100},
        {"validationLines", json::array({7, nullptr, {{"label", 3}, {"discountMinor", "2"}}})},
        {"chargeLines", json::array({"wash"})}},
       {"Cancel", "Pay + open barrier"}},
      {"subscriber owing a fraction", {{"found", true}, {"open", true}, {"subscription", true}, {"amountMinor", 2.5}},
       {"Cancel", "Assist open (faulty reader / lost card)…"}},
      {"subscriber owing text", {{"found", true}, {"open", true}, {"subscription", true}, {"amountMinor", "500"}},
       {"Cancel", "Assist open (faulty reader / lost card)…"}},
      {"grace on a subscriber", {{"found", true}, {"open", false}, {"withinGrace", true}, {"subscription", true}}, {}},
  };
  ownShift();
  start(withVoid());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string id = "M-" + std::to_string(i);
    quote(id, cases[i].answer);
    openTicket(id);
    ASSERT_TRUE(paymentOpen());
    std::vector<std::string> expected = cases[i].buttons;
    // A transient, unpaid, open ticket may be cancelled by this user.
    if (expected.size() == 2 && expected[1] == "Pay + open barrier") expected.insert(expected.begin() + 1, "Cancel ticket");
    EXPECT_EQ(buttons(), expected);
    h.ui->click(byRole("button", "Close"));
    ASSERT_FALSE(paymentOpen());
  }
}

// ---- subscribers ----------------------------------------------------------------------------------------

TEST_F(Panel, APrepaidSubscriberIsHelpedOutWithoutAPayment) {
  ownShift();
  // Owing 0, the subscriber gets the assist step first. That step only sets a flag and sends
  // nothing, so reopening the barrier is the one request expected. The user's event:void brings no
  // Cancel ticket button here.
  quote("occ-1", subscriberQuote(0));
  answer("/api/barrier/reopen", 200, {{"ok", true}, {"opened", true}, {"reason", nullptr}});
  start(withVoid());
  openTicket("occ-1");
  EXPECT_EQ(title(), "SUBSCRIPTION · Arben Krasniqi");
  EXPECT_EQ(grid("Status"), "SUBSCRIPTION");
  EXPECT_EQ(textOf(byTestId("pay-total-label")), "Plan");
  EXPECT_EQ(textOf(byTestId("pay-total")), "PREPAID");
  EXPECT_FALSE(exists(byLabel("Print exit ticket")));
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Cancel", "Assist open (faulty reader / lost card)…"}));

  press("Assist open (faulty reader / lost card)…");
  EXPECT_TRUE(shows("Prepaid subscription. Open the barrier to assist the exit (faulty reader / missing card). No payment."));
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Cancel", "Open barrier"}));
  const std::size_t sessionReads = gets("/api/sessions/active");
  press("Open barrier");
  EXPECT_TRUE(off("opening…"));
  h.ui->sendEvent("click", "pay.reopen");
  h.advance(100);
  EXPECT_EQ(actions(), std::vector<std::string>{R"(/api/barrier/reopen {"identity":"occ-1"})"});
  EXPECT_EQ(success(), "Barrier opened for the subscriber (intervention recorded).");
  EXPECT_EQ(buttons(), std::vector<std::string>{"Close"});  // no receipt for a subscriber
  EXPECT_GT(gets("/api/sessions/active"), sessionReads);
}

TEST_F(Panel, ASubscriberOwingAWindowChargePaysItThenTheBarrierOpens) {
  ownShift();
  // The first read of the quote owes 500 and the second 0, as a server would answer once the
  // charge is paid.
  h.server.onSequence("GET", "/api/session/occ-2",
                      {ScriptedAnswer::json(200, subscriberQuote(500)), ScriptedAnswer::json(200, subscriberQuote(0))});
  answer("/api/pay", 200, {{"ok", true}});
  answer("/api/barrier/reopen", 200, {{"ok", true}, {"opened", true}});
  start();
  openTicket("occ-2");
  EXPECT_EQ(textOf(byTestId("pay-total-label")), "OUT-OF-WINDOW");
  EXPECT_EQ(textOf(byTestId("pay-total")), eur(500));
  EXPECT_TRUE(shows("This subscriber parked outside their plan's allowed hours."));
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Cancel", "Take payment"}));

  press("Take payment");
  EXPECT_TRUE(off("taking payment…"));
  h.ui->sendEvent("click", "pay.windowCharge");
  h.advance(100);
  EXPECT_EQ(gets("/api/session/occ-2"), 2u);  // the quote is read again
  EXPECT_EQ(textOf(byTestId("pay-total-label")), "Plan");
  EXPECT_TRUE(shows("Window charge paid. Open the barrier to let the subscriber out."));
  EXPECT_FALSE(shows("This subscriber parked outside"));
  // The new quote owes nothing and alone would lead to the assist step; windowPaidNow is what
  // makes the barrier button appear directly.
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Cancel", "Open barrier"}));

  press("Open barrier");
  h.advance(100);
  EXPECT_EQ(actions(), (std::vector<std::string>{R"(/api/pay {"identity":"occ-2","tender":"cash"})",
                                                 R"(/api/barrier/reopen {"identity":"occ-2"})"}));
  EXPECT_EQ(success(), "Barrier opened for the subscriber (intervention recorded).");
}

// ---- the barrier of a car that is paid and out ----------------------------------------------------------

TEST_F(Panel, ACarExitedWithinGraceHasItsBarrierReopened) {
  ownShift();
  quote("T-11", exitedInGraceQuote());
  answer("/api/barrier/reopen", 502, {{"error", "The exit relay did not answer."}});
  start(withVoid());
  openTicket("T-11");
  EXPECT_EQ(grid("Status"), "EXITED · GRACE");
  EXPECT_EQ(grid("Exit"), "Today 11:50:00");
  EXPECT_EQ(grid("Duration"), "1h 20m");
  EXPECT_TRUE(shows("Paid and exit recorded — the barrier didn't confirm yet."));
  EXPECT_FALSE(exists(byLabel("Print exit ticket")));
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Cancel", "Open barrier"}));

  press("Open barrier");
  h.advance(100);
  EXPECT_EQ(error(), "The exit relay did not answer.");
  answer("/api/barrier/reopen", 200, {{"ok", true}, {"opened", false}, {"reason", nullptr}});
  // A failed reopening leaves the phase at Error, which is not busy, so the same button works
  // again and clears the old message.
  press("Open barrier");
  EXPECT_EQ(error(), "");
  h.advance(100);
  // The server accepted the request, so the panel is Done although opened is false; the null
  // reason gives the open-manually text.
  EXPECT_EQ(success(), kNotOpenedText);
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Reprint receipt", "Close"}));
  EXPECT_EQ(actions(), (std::vector<std::string>{R"(/api/barrier/reopen {"identity":"T-11"})",
                                                 R"(/api/barrier/reopen {"identity":"T-11"})"}));
}

// ---- ticket swap --------------------------------------------------------------------------------------------

TEST_F(Panel, AnExitRefusedAsASwapIsReviewedAndTheOverrideOnlyReleases) {
  // when is how the warning must show the other car's entry time: 09:00 for a time three hours
  // before the clock's start, a dash when the server sends null.
  struct Case {
    std::string identity;
    json otherEnteredAt;
    std::string when;
  };
  ownShift();
  answer("/api/pay", 200, {{"ok", true}});
  answer("/api/receipt", 200, {{"printedBy", "Booth printer"}});
  start(withVoid());
  for (const Case& c : {Case{"S-1", isoAt(kStartMs - 3 * 3'600'000), "Today 09:00"}, Case{"S-2", nullptr, "—"}}) {
    SCOPED_TRACE(c.identity);
    const std::string& id = c.identity;
    quote(id, unpaidQuote());
    h.server.onSequence("POST", "/api/exit",
                        {ScriptedAnswer::json(409, swapRefusal(c.otherEnteredAt), 100),
                         ScriptedAnswer::json(200, {{"ok", true}, {"opened", true}}, 100)});
    openTicket(id);
    press("Pay + open barrier");
    h.advance(200);

    ASSERT_TRUE(exists(byTestId("swap-warning")));
    EXPECT_EQ(lines("swap-warning"),
              (std::vector<std::string>{"Possible ticket swap",
                                        "Plate AA123BB is already inside under ticket 000777 (entered " + c.when +
                                            "). This car may be exiting on a different ticket than it entered on.",
                                        "Verify the vehicle before releasing. Overriding is recorded against you."}));
    // A suspected swap is not treated as a failure: the panel returns to Review with the warning,
    // and neither an error nor a result is shown.
    EXPECT_EQ(error(), "");
    EXPECT_EQ(success(), "");
    // Paid by now, although the quote read before says otherwise: no longer cancellable.
    EXPECT_EQ(buttons(), (std::vector<std::string>{"Cancel", "Override & release"}));
    EXPECT_FALSE(off("Override & release"));

    press("Override & release");
    EXPECT_TRUE(off("opening…"));
    // Only the exit and the receipt run now, 100 ms each; the payment was taken before the
    // refusal.
    h.advance(200);
    EXPECT_FALSE(exists(byTestId("swap-warning")));
    EXPECT_EQ(success(), kPaidText);
    // actions() covers the whole test, so for the second ticket it also holds the first one's
    // requests. The identity is matched together with its quotes, which keeps it from matching
    // inside a longer value.
    std::vector<std::string> mine;
    for (const auto& a : actions())
      if (a.find("\"" + id + "\"") != std::string::npos) mine.push_back(a);
    EXPECT_EQ(mine, (std::vector<std::string>{"/api/pay {\"identity\":\"" + id + "\",\"tender\":\"cash\"}",
                                              "/api/exit {\"identity\":\"" + id + "\"}",
                                              "/api/exit {\"identity\":\"" + id + "\",\"override\":true}",
                                              "/api/receipt {\"identity\":\"" + id + "\"}"}));
    press("Close");
  }
}

// ---- the shift gate ---------------------------------------------------------------------------------------

TEST_F(Panel, AnotherOperatorsShiftDisablesEveryAction) {
  // The cases cover the main action, the reopened barrier, the window charge and the assist step.
  // A shift that is open but not the user's own does not count, so the gate says who holds it
  // without offering to open another, and each button is drawn but disabled.
  struct Case {
    const char* name;
    json quote;
    std::string action;  // the button that must stay disabled
    const char* event;
  };
  const std::vector<Case> cases = {
      {"unpaid", unpaidQuote(), "Pay + open barrier", "pay.main"},
      {"exited in grace", exitedInGraceQuote(), "Open barrier", "pay.reopen"},
      {"window charge", subscriberQuote(500), "Take payment", "pay.windowCharge"},
      {"prepaid subscriber", subscriberQuote(0), "Assist open (faulty reader / lost card)…", "pay.assist"},
  };
  shiftOpen(isoAt(kStartMs - 3'600'000), /*mine=*/false);  // held by "besa"
  start(withVoid());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string id = "G-" + std::to_string(i);
    quote(id, cases[i].quote);
    openTicket(id);
    EXPECT_EQ(lines("shift-gate"),
              (std::vector<std::string>{"The open shift belongs to another operator",
                                        "besa has an open shift. Only one shift may be open at a time — they must "
                                        "close theirs before you can open yours."}));
    EXPECT_FALSE(exists(byRole("button", "Open shift now")));
    EXPECT_FALSE(exists(byRole("button", "Cancel ticket")));
    EXPECT_TRUE(off(cases[i].action));
    // The event goes past the disabled button and must be stopped by the action's own check of the
    // flags.
    h.ui->sendEvent("click", cases[i].event);
    EXPECT_TRUE(actions().empty());
    press("Cancel");
  }
}

// The first attempt is refused and the second accepted, so the gate must survive a failure and go
// once a shift is open. A successful answer does not unlock the panel by itself: it makes the
// booth read the shift again, and sync() then brings the new state in.
TEST_F(Panel, WithoutAShiftTheGateOpensOneAndThePanelBecomesWorkable) {
  quote("T-12", unpaidQuote());
  answer("/api/shift/open", 409, {{"error", "The booth printer is not ready."}});
  start();
  openTicket("T-12");
  EXPECT_EQ(lines("shift-gate"),
            (std::vector<std::string>{"Open a shift to process tickets",
                                      "No shift is open. Open your shift so payments and exits are recorded against it.",
                                      "Open shift now"}));
  EXPECT_TRUE(off("Pay + open barrier"));
  EXPECT_TRUE(exists(byTestId("pay-total")));  // the rest of the panel shows

  press("Open shift now");
  EXPECT_TRUE(off("Opening…"));
  // Dropped because shiftOpening is set; the two entries in the final list are the two presses.
  h.ui->sendEvent("click", "pay.openShift");
  h.advance(100);
  EXPECT_EQ(error(), "The booth printer is not ready.");

  answer("/api/shift/open", 200, {{"ok", true}});
  press("Open shift now");
  ownShift();  // what the server answers from now on
  const std::size_t shiftReads = gets("/api/shift/current");
  h.advance(100);
  EXPECT_GT(gets("/api/shift/current"), shiftReads);
  EXPECT_FALSE(exists(byTestId("shift-gate")));
  EXPECT_FALSE(off("Pay + open barrier"));
  EXPECT_EQ(actions(), (std::vector<std::string>{R"(/api/shift/open {"till":"booth"})", R"(/api/shift/open {"till":"booth"})"}));
}

// ---- cancelling a ticket ------------------------------------------------------------------------------------

TEST_F(Panel, CancellingATicketNeedsAReasonAndSendsItTrimmed) {
  ownShift();
  quote("T-13", unpaidQuote());
  answer("/api/tickets/void", 200, {{"ok", true}});
  start(withVoid());
  openTicket("T-13");
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Cancel", "Cancel ticket", "Pay + open barrier"}));

  press("Cancel ticket");
  EXPECT_TRUE(shows("Cancel this ticket"));
  EXPECT_TRUE(shows("A signed record is kept (operator + reason); the original entry is never deleted."));
  // The open section takes the place of the main action: offer() now gives ConfirmCancel, so the
  // payment button is gone until the panel is closed.
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Cancel", "Confirm cancellation"}));
  EXPECT_TRUE(off("Confirm cancellation"));
  // Blanks alone are no reason, either for the button or for confirmCancel(), which the event
  // below reaches directly.
  h.ui->type(byLabel("Reason for cancelling (required)…"), "   ");
  EXPECT_TRUE(off("Confirm cancellation"));
  h.ui->sendEvent("click", "pay.confirmCancel");
  EXPECT_TRUE(actions().empty());

  h.ui->type(byLabel("Reason for cancelling (required)…"), "  printed twice \n");
  EXPECT_FALSE(off("Confirm cancellation"));
  press("Confirm cancellation");
  EXPECT_TRUE(off("cancelling…"));
  h.ui->sendEvent("click", "pay.confirmCancel");
  const std::size_t sessionReads = gets("/api/sessions/active");
  h.advance(100);
  EXPECT_EQ(actions(), std::vector<std::string>{R"(/api/tickets/void {"identity":"T-13","reason":"printed twice"})"});
  EXPECT_EQ(success(), "Ticket cancelled.");
  EXPECT_FALSE(exists(byTestId("cancel-section")));
  EXPECT_EQ(buttons(), (std::vector<std::string>{"Reprint receipt", "Close"}));
  EXPECT_GT(gets("/api/sessions/active"), sessionReads);
}

TEST_F(Panel, APresetPutsItsAlbanianLabelInTheReasonAndSendsIt) {
  ownShift();
  quote("T-14", unpaidQuote());
  answer("/api/tickets/void", 200, {{"ok", true}});
  start(withVoid(), "sq");
  openTicket("T-14", "Skano ose shkruaj numrin e biletës…");
  press("Anulo biletën");
  EXPECT_TRUE(exists(byRole("button", "Printim i gabuar")));
  EXPECT_TRUE(exists(byRole("button", "Test")));
  // choosePreset() stores the button's label as the reason and raises the revision so that the
  // field shows it. What is sent is therefore the text in the operator's language, not a key.
  press("Automjet i gabuar");
  EXPECT_EQ(h.ui->valueOf(byLabel("Arsyeja e anulimit (e detyrueshme)…")), "Automjet i gabuar");
  EXPECT_EQ(*get(byRole("button", "Automjet i gabuar")).attr("aria-pressed"), "true");
  EXPECT_EQ(*get(byRole("button", "Printim i gabuar")).attr("aria-pressed"), "false");
  press("Konfirmo anulimin");
  h.advance(100);
  EXPECT_EQ(actions(), std::vector<std::string>{R"(/api/tickets/void {"identity":"T-14","reason":"Automjet i gabuar"})"});
  EXPECT_EQ(success(), "Bileta u anulua.");
}

// (A user without event:void never sees the button: see the first test of this file.)
TEST_F(Panel, OnlyAnOpenUnpaidTransientTicketCanBeCancelled) {
  // Each case checks the button and then sends its event even where there is no button, so that
  // openCancelSection() has to refuse on mayCancel by itself. The unpaid transient ticket is the
  // one case where the button and the section are both expected.
  struct Case {
    const char* name;
    json quote;
    bool offered;
  };
  const std::vector<Case> cases = {
      {"unpaid", unpaidQuote(), true},
      {"paid", paidOpenQuote(), false},
      {"overstay", [] {
         // An overstay starts from a paid ticket: 400 is due again, yet a ticket that has been
         // paid once is not expected to be cancellable.
         json q = paidOpenQuote();
         q["overstay"] = true;
         q["amountMinor"] = 400;
         return q;
       }(),
       false},
      {"subscriber", subscriberQuote(0), false},
      {"subscriber owing", subscriberQuote(500), false},
      {"exited in grace", exitedInGraceQuote(), false},
  };
  ownShift();
  start(withVoid());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string id = "V-" + std::to_string(i);
    quote(id, cases[i].quote);
    openTicket(id);
    EXPECT_EQ(exists(byRole("button", "Cancel ticket")), cases[i].offered);
    h.ui->sendEvent("click", "pay.cancelTicket");
    EXPECT_EQ(exists(byTestId("cancel-section")), cases[i].offered);
    press("Cancel");
  }
}

}  // namespace
}  // namespace booth
