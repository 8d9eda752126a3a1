/*
 * Drives the whole register as an operator would, against scripted server answers and a clock the
 * tests move by hand. The fixture opens the page and offers short helpers to click, type and read
 * texts, and the tests then check both what is on screen and which requests were sent. Time
 * matters throughout: a scripted answer has a delay in milliseconds, so h.advance must cover the
 * quote's pause and the delay before a result can be seen. Where a test needs several independent
 * runs it makes a fresh Register for each.
 */
#include "subscriptions/subscriptions_view.hpp"

#include <gtest/gtest.h>

#include "frame/testing/zone_scope.hpp"
#include "subscriptions/testing/register_fixture.hpp"

namespace subscriptions {
namespace {

using namespace subscriptions::testing;

// The zone is pinned because the form starts at today's date and sends dates as midnight
// timestamps; in another zone the expected days could shift.
struct Subs : ::testing::Test, Register {
  frame::testing::ZoneScope zone{"UTC"};
};

// Pads both sides with spaces so that a whole class name has to match: "tone" is not found in
// "tone-green". An element without a class attribute has none.
bool hasClass(const ui::Element& e, const std::string& c) {
  const std::string* classes = e.attr("class");
  return classes && (" " + *classes + " ").find(" " + c + " ") != std::string::npos;
}

// The records cover full, null, wrongly typed and unknown values. The last entry, the text "junk",
// is not a record and gives no row, so six entries make five rows.
TEST_F(Subs, EachRowShowsItsRecordAndTheActionsItAllows) {
  h.server.on("GET", "/api/subscriptions",
              ScriptedAnswer::json(200,
                                   {{"subscriptions",
                                     {sub({{"priceMinor", 123456}, {"currency", "EUR"}, {"maxConcurrent", 2}, {"plates", {"A", "B"}}}),
                                      sub({{"id", "s-2"}, {"holderName", nullptr}, {"status", "suspended"}, {"maxConcurrent", nullptr},
                                           {"credentials", json::array()}, {"priceMinor", 0}, {"currency", "ALL"}}),
                                      sub({{"id", "s-3"}, {"holderName", "<i>Mira</i>"}, {"status", "revoked"}}),
                                      sub({{"id", "s-4"}, {"status", "frozen"}, {"quantity", "abc"}, {"maxConcurrent", "x"},
                                           {"credentials", "none"}, {"plates", nullptr}, {"priceMinor", 500}, {"currency", nullptr}}),
                                      sub({{"id", nullptr}, {"holderName", ""}, {"status", nullptr}}),
                                      "junk"}}},
                                   10));
  open();
  // Prices are in minor units: 123456 EUR reads 1,234.56 EUR, 0 is a price of its own and not "no
  // price", and 500 without a currency reads just 5. Credentials or plates that are not lists
  // count as 0, and a limit of "x" gives a dash where null gives "unbound".
  EXPECT_EQ(rows(), (std::vector<std::string>{
                        "Ana Hoxha | active | 1,234.56 EUR | 2 cars · 1 cred · 2 plate(s) | Print code | Edit | Revoke | Delete",
                        "(unnamed) | suspended | 0 ALL | unbound · 0 cred · 0 plate(s) | Edit | Revoke | Delete",
                        // Revoked: no Revoke, but Edit, Delete and (a QR credential) Print code.
                        "<i>Mira</i> | revoked | no price | 1 car · 1 cred · 0 plate(s) | Print code | Edit | Delete",
                        // A status the terminal does not know offers no Revoke either.
                        "Ana Hoxha | frozen | 5 | — · 0 cred · 0 plate(s) | Edit | Delete",
                        // Without an id there is nothing to act on.
                        "(unnamed) | — | no price | 1 car · 1 cred · 0 plate(s)",
                    }));
  // Green is for active alone; suspended, revoked, unknown and missing statuses are all amber.
  auto statuses = h.ui->findAll(byTestId("subs-status"));
  ASSERT_EQ(statuses.size(), 5u);
  EXPECT_TRUE(hasClass(*statuses[0], "tone-green"));
  for (std::size_t i = 1; i < statuses.size(); ++i) EXPECT_TRUE(hasClass(*statuses[i], "tone-amber")) << i;
  // Server text is text.
  EXPECT_NE(h.fakePage.pageHtml().find("&lt;i&gt;Mira&lt;/i&gt;"), std::string::npos);
}

// Covers both ways in which a long list is kept cheap: it is drawn in steps of 100, and it is left
// out when only the dialog changes.
TEST_F(Subs, ALongListShowsAPageAtATimeAndTypingInTheDialogLeavesItAlone) {
  json list = json::array();
  for (int i = 0; i < 250; ++i) list.push_back(sub({{"id", "s-" + std::to_string(i)}, {"holderName", "H" + std::to_string(i)}}));
  h.server.on("GET", "/api/subscriptions", ScriptedAnswer::json(200, {{"subscriptions", list}}, 10));
  open();
  EXPECT_EQ(rows().size(), 100u);
  EXPECT_EQ(text("show-more"), "Show more (150 more)");
  click("show-more");
  EXPECT_EQ(rows().size(), 200u);
  click("show-more");
  EXPECT_EQ(rows().size(), 250u);
  // With all 250 rows shown nothing is left to ask for, so the button is gone.
  EXPECT_FALSE(shown("show-more"));
  click("subs-add");
  // Counted after the dialog has opened, so the next render can only come from the typing. That
  // one render must hold the dialog's part alone, without the 250 rows.
  const std::size_t before = h.fakePage.renders.size();
  type("subs-holder", "B");
  ASSERT_EQ(h.fakePage.renders.size(), before + 1);
  EXPECT_EQ(ui::testing::FakePage::partIds(h.fakePage.renders.back()), std::vector<std::string>{"subs-dialog-part"});
}

TEST_F(Subs, AnEmptyOrMalformedListShowsTheEmptyRowAndAFailedOneItsMessage) {
  // An empty list, an answer that is not an object and a "subscriptions" that is not a list all
  // count as an empty register, from which a subscription can still be added.
  for (const json& answer : {json{{"subscriptions", json::array()}}, json::array({1}), json{{"subscriptions", "x"}}}) {
    Register r;
    r.h.server.on("GET", "/api/subscriptions", ScriptedAnswer::json(200, answer, 10));
    r.open();
    EXPECT_TRUE(r.rows().empty());
    EXPECT_EQ(r.text("subs-empty"), "No subscriptions yet.") << answer.dump();
    EXPECT_TRUE(r.shown("subs-add"));
  }
  Register r;
  r.h.server.on("GET", "/api/subscriptions", ScriptedAnswer::json(500, {{"error", "Database <locked>"}}, 10));
  r.h.startSignedIn(AppHarness::user(kRegister, {"parking"}, {{"language", "en"}}));
  r.h.navigate("/subscriptions");
  // Long enough for the first answer to arrive. As it fails, there is no list at all, not an empty
  // one, and the server's message stands in its place.
  r.h.advance(2000);
  EXPECT_FALSE(r.shown("subs-list"));
  EXPECT_EQ(r.message(), "Database <locked>");
  EXPECT_FALSE(r.messageGood());
}

TEST_F(Subs, ThePeriodCountSetsTheEndDateUntilItIsEditedByHand) {
  open();
  click("subs-add");
  EXPECT_EQ(h.ui->textOf(byId("subs-dialog-title")), "New subscription");
  EXPECT_EQ(value("subs-valid-from"), "2025-12-15");  // today, UTC
  EXPECT_EQ(value("subs-valid-to"), "");
  // Count, quantity and quote belong to a plan, so they stay hidden until one is chosen.
  EXPECT_FALSE(shown("subs-quantity"));
  EXPECT_FALSE(shown("subs-count"));
  EXPECT_FALSE(shown("subs-quote"));
  EXPECT_NE(h.ui->screenText().find("Monthly — 30 EUR / month"), std::string::npos);
  EXPECT_NE(h.ui->screenText().find("Weekly <night> — 1,234.56 ALL / week"), std::string::npos);

  choose("subs-plan", "p-month");
  EXPECT_TRUE(shown("subs-quantity"));
  EXPECT_EQ(text("subs-count-unit"), "× month");
  // Choosing the plan is enough to fill in the end date: one month from 2025-12-15.
  EXPECT_EQ(value("subs-valid-to"), "2026-01-15");

  // The steps build on each other, so their order matters. One month from 31 January ends on the
  // last day of February, 28 in 2025 and 29 in 2024. A count of 2 from the same start gives 31
  // March, so the day is taken from the start date and not from a shortened February.
  struct Step {
    const char* field;
    const char* typed;
    const char* end;
  } steps[] = {
      {"subs-valid-from", "2025-01-31", "2025-02-28"},
      {"subs-count", "13", "2026-02-28"},
      {"subs-valid-to", "2026-03-05", "2026-03-05"},  // by hand
      {"subs-quantity", "2", "2026-03-05"},            // not an input of the end date
      {"subs-count", "abc", "2026-03-05"},
      {"subs-count", "0", "2026-03-05"},
      {"subs-count", "-1", "2026-03-05"},
      {"subs-count", "1e30", "2026-03-05"},
      {"subs-count", "2", "2025-03-31"},
      {"subs-valid-from", "", "2025-03-31"},
      {"subs-valid-from", "2024-01-31", "2024-03-31"},
      {"subs-count", "1", "2024-02-29"},
  };
  for (const auto& s : steps) {
    // Counts that are no number, zero, negative or far too large leave the date typed by hand in
    // place, and so does a quantity. The next usable count, 2, replaces it.
    type(s.field, s.typed);
    EXPECT_EQ(value("subs-valid-to"), s.end) << s.field << " = " << s.typed;
  }
  choose("subs-plan", "p-week");
  // The new plan's period applies at once to the start and count already typed: one week from
  // 2024-01-31.
  EXPECT_EQ(value("subs-valid-to"), "2024-02-07");
  EXPECT_EQ(text("subs-count-unit"), "× week");
  // Typing the number of cars sets the car limit too.
  EXPECT_EQ(value("subs-limit"), "2");
  // No plan: no count, no quantity, no quote; the end date stays.
  choose("subs-plan", "");
  EXPECT_FALSE(shown("subs-count"));
  EXPECT_FALSE(shown("subs-quote"));
  EXPECT_EQ(value("subs-valid-to"), "2024-02-07");
}

TEST_F(Subs, WithoutSellablePlansOnlyTheFreeChoiceIsOffered) {
  // The plans fail while the subscriptions load as usual, so the register opens and a subscription
  // without a plan can still be made.
  h.server.on("GET", "/api/subscription-plans", ScriptedAnswer::json(500, {{"error", "Plans unavailable"}}, 10));
  open();
  click("subs-add");
  // The one child is the choice of no plan.
  EXPECT_EQ(h.ui->get(byTestId("subs-plan")).children().size(), 1u);
  EXPECT_EQ(text("subs-plan-none"), "No plans defined — an admin must create one first.");
  EXPECT_EQ(message(), "");  // silent
}

// The pause is 200 ms from the last change and the answers take 10 ms, or 500 for quantity 4. The
// advances below are chosen to stop just before or just on these limits.
TEST_F(Subs, TheQuoteWaitsForAPauseSendsOneRequestAndIgnoresAnAbandonedAnswer) {
  // The price follows the quantity, 3000 minor units for each, so the text on screen tells which
  // request was answered.
  h.server.onCall("POST", "/api/subscriptions/quote", [](const core::HttpRequest& r) {
    const json b = json::parse(*r.body);
    const std::int64_t q = b["quantity"];
    // The first quote of quantity 4 is slow; every other answers at once.
    return ScriptedAnswer::json(200, {{"periods", 1}, {"period", "month"}, {"amountMinor", 3000 * q}, {"currency", "EUR"}, {"quantity", q}},
                                q == 4 ? 500 : 10);
  });
  open();
  click("subs-add");
  choose("subs-plan", "p-month");
  EXPECT_EQ(text("subs-quote"), "pricing…");
  // One millisecond short of the pause nothing has been sent; the next one sends the request.
  h.advance(199);
  EXPECT_EQ(count("POST", "/api/subscriptions/quote"), 0u);
  h.advance(1);
  EXPECT_EQ(bodies("POST", "/api/subscriptions/quote"),
            (std::vector<json>{{{"planId", "p-month"}, {"validFrom", "2025-12-15T00:00:00.000Z"},
                                {"validTo", "2026-01-15T00:00:00.000Z"}, {"quantity", 1}}}));
  h.advance(10);
  EXPECT_EQ(text("subs-quote"), "1 × month · 30 EUR");

  // Typing within the pause sends one request for what was typed last.
  type("subs-quantity", "2");
  // The second change comes 150 ms into the pause and starts it anew. After another 199 ms there
  // is still only the first request; 11 ms more complete the pause and bring the answer for 3, and
  // 2 was never sent.
  h.advance(150);
  type("subs-quantity", "3");
  EXPECT_EQ(text("subs-quote"), "pricing…");
  h.advance(199);
  EXPECT_EQ(count("POST", "/api/subscriptions/quote"), 1u);
  h.advance(11);
  EXPECT_EQ(bodies("POST", "/api/subscriptions/quote").back()["quantity"], 3);
  EXPECT_EQ(text("subs-quote"), "1 × month · 90 EUR (×3)");

  // A slow answer whose inputs changed meanwhile is never shown.
  type("subs-quantity", "4");
  // Sends the request for 4, whose answer is due 500 ms later. Typing 5 makes it stale, and 210 ms
  // cover the new pause and the quick answer.
  h.advance(200);
  type("subs-quantity", "5");
  h.advance(210);
  EXPECT_EQ(text("subs-quote"), "1 × month · 150 EUR (×5)");
  // Lets the slow answer for 4 arrive. The price for 5 must remain, and the four requests are
  // those for 1, 3, 4 and 5.
  h.advance(500);
  EXPECT_EQ(count("POST", "/api/subscriptions/quote"), 4u);
  EXPECT_EQ(text("subs-quote"), "1 × month · 150 EUR (×5)");

  // No quote without a later end date, nor for a number of cars that cannot be sent.
  for (const char* to : {"2025-12-15", "2025-12-01", ""}) {
    type("subs-valid-to", to);
    EXPECT_EQ(text("subs-quote"), "pick an end date") << to;
  }
  type("subs-valid-to", "2026-01-15");
  // The dates are good again, so this quantity alone is what holds back the quote and the save.
  type("subs-quantity", "1e30");
  EXPECT_EQ(text("subs-quote"), "pick an end date");
  EXPECT_TRUE(disabled("subs-save"));
  // Well past the pause, to show that no timer was left running for a form that cannot be priced.
  h.advance(1000);
  EXPECT_EQ(count("POST", "/api/subscriptions/quote"), 4u);

  // A failed or malformed answer returns to the prompt.
  for (auto answer : {ScriptedAnswer::json(500, {{"error", "no"}}), ScriptedAnswer::json(200, {{"periods", "x"}})}) {
    h.server.on("POST", "/api/subscriptions/quote", answer);
    type("subs-quantity", "1");
    h.advance(200);
    EXPECT_EQ(text("subs-quote"), "pick an end date");
    // Changes the quantity away from 1, so that typing 1 in the next round counts as a change and
    // asks for a quote again.
    type("subs-quantity", "7");
    h.advance(200);
  }
}

// Two parts: a table of server answers with the message each must give, and then the exact body
// sent for one filled form.
TEST_F(Subs, SavingANewSubscriptionShowsWhatTheServerDid) {
  // A stored subscription is good news even when the sale fell outside a shift; only a print error
  // makes the message bad. Values of the wrong type in the sale fall back: an amount of "x" gives
  // a dash and a tender of 3 reads as cash.
  struct Case {
    const char* name;
    json answer;
    std::string message;
    bool good;
  } cases[] = {
      {"plain", json::object(), "Subscription saved.", true},
      {"printed", {{"printed", true}}, "Subscription saved — QR code printed.", true},
      {"print failed", {{"printed", false}, {"printError", "Printer <offline>"}},
       "Subscription saved, but printing failed (Printer <offline>). Use \"Print code\".", false},
      {"cash sale", {{"sale", {{"amountMinor", 3000}, {"currency", "EUR"}, {"tender", "cash"}, {"inShift", true}}}},
       "Subscription saved. Sale recorded: 30 EUR (Cash).", true},
      {"card sale outside a shift",
       {{"printed", true}, {"sale", {{"amountMinor", 123456}, {"currency", nullptr}, {"tender", "card"}, {"inShift", false}}}},
       "Subscription saved — QR code printed. Sale recorded: 1,234.56 (Card). ⚠ No shift was open — open one so the takings land "
       "in a Z-report.",
       true},
      {"sale and print failure", {{"printError", "jam"}, {"sale", {{"amountMinor", "x"}, {"tender", 3}}}},
       "Subscription saved, but printing failed (jam). Use \"Print code\". Sale recorded: — (Cash).", false},
  };
  for (const auto& c : cases) {
    Register r;
    r.h.server.on("POST", "/api/subscriptions", ScriptedAnswer::json(201, c.answer, 20));
    r.open();
    r.click("subs-add");
    r.type("subs-holder", "  Besa  ");
    r.choose("subs-plan", "p-month");
    r.type("subs-plates", "AB123CD, XY 999");
    r.click("subs-save");
    // The first click has set the saving flag, so the second must not sell the subscription twice.
    r.click("subs-save");  // a double click
    r.h.advance(20);
    EXPECT_EQ(r.count("POST", "/api/subscriptions"), 1u) << c.name;
    EXPECT_FALSE(r.shown("subs-form")) << c.name;
    EXPECT_EQ(r.message(), c.message) << c.name;
    EXPECT_EQ(r.messageGood(), c.good) << c.name;
    // Gives the reload's answer its 10 ms. The two GET requests are the one on opening and the one
    // after the save.
    r.h.advance(10);
    EXPECT_EQ(r.count("GET", "/api/subscriptions"), 2u) << c.name;
  }
  Register r;
  r.h.server.on("POST", "/api/subscriptions", ScriptedAnswer::json(201, json::object(), 20));
  r.open();
  r.click("subs-add");
  r.type("subs-holder", "  Besa  ");
  r.choose("subs-plan", "p-month");
  // Rounded to whole cars: 2.6 is sent as 3, and the car limit follows it.
  r.type("subs-quantity", "2.6");
  r.type("subs-plates", "AB123CD, XY 999");
  r.click("subs-save");
  r.h.advance(20);
  // The holder is trimmed, the empty contact becomes null and the plates are split at commas and
  // spaces alike, so "AB123CD, XY 999" gives three. The QR credential goes out without a value.
  EXPECT_EQ(r.bodies("POST", "/api/subscriptions"),
            (std::vector<json>{{{"holderName", "Besa"},
                                {"contact", nullptr},
                                {"planId", "p-month"},
                                {"quantity", 3},
                                {"tender", "cash"},
                                {"maxConcurrent", 3},
                                {"validFrom", "2025-12-15T00:00:00.000Z"},
                                {"validTo", "2026-01-15T00:00:00.000Z"},
                                {"credentials", {{{"kind", "qr"}}}},
                                {"plates", {"AB123CD", "XY", "999"}}}}));
}

// The refusal carries both an error and a list of problems, and the dialog must show them joined
// in one message.
TEST_F(Subs, ARefusedSaveKeepsTheDialogWithWhatWasTypedAndShowsTheProblems) {
  h.server.on("POST", "/api/subscriptions",
              ScriptedAnswer::json(400, {{"error", "Invalid subscription"}, {"problems", {"needs a credential or a plate", "<plate> bad"}}}, 20));
  open();
  click("subs-add");
  type("subs-holder", "Besa");
  // Takes away the credential a new form starts with, and no plate is typed, so the request goes
  // out with an empty list and the server is the one to refuse it.
  click("subs-cred-remove-0");
  click("subs-save");
  // The button is disabled while the request runs, which stands for 20 ms here.
  EXPECT_TRUE(disabled("subs-save"));
  h.advance(20);
  EXPECT_TRUE(shown("subs-form"));
  EXPECT_EQ(value("subs-holder"), "Besa");
  EXPECT_EQ(message(), "Invalid subscription: needs a credential or a plate; <plate> bad");
  EXPECT_FALSE(messageGood());
  EXPECT_EQ(bodies("POST", "/api/subscriptions")[0]["credentials"], json::array());
  // Nothing was stored, so the list is not loaded again.
  EXPECT_EQ(count("GET", "/api/subscriptions"), 1u);
  // Cancel closes without saving; the next dialog starts from the defaults.
  click("subs-cancel");
  EXPECT_FALSE(shown("subs-form"));
  // A new dialog also clears the message of the refused save.
  click("subs-add");
  EXPECT_EQ(value("subs-holder"), "");
  EXPECT_EQ(message(), "");
}

// The first subscription is on a plan with three versions. It is saved once untouched and once
// moved, and the two bodies are compared.
TEST_F(Subs, AnEditSendsNoPlanAndMovesToAnotherVersionOnlyWhenOneIsChosen) {
  h.server.on("PUT", "/api/subscriptions/s-1", ScriptedAnswer::json(200, json::object(), 20));
  open();
  click("subs-edit-0");
  EXPECT_EQ(h.ui->textOf(byId("subs-dialog-title")), "Edit subscription");
  EXPECT_EQ(text("subs-plan-text"), "p-month");
  EXPECT_FALSE(shown("subs-quantity"));
  EXPECT_FALSE(shown("subs-count"));
  EXPECT_FALSE(shown("subs-quote"));
  EXPECT_EQ(value("subs-limit"), "2");
  EXPECT_EQ(value("subs-plates"), "AA 123 BB");
  EXPECT_EQ(value("subs-cred-value-0"), "Q-100");
  // Newest first (as texts), each with its hours; the version it is on marked.
  std::vector<std::string> labels;
  // Collects the text of each option, so that the order and the mark on the current version are
  // checked together.
  for (const auto* o : h.ui->findAll(byTestId("subs-version"))) {
    for (const auto& c : o->children()) labels.push_back(c.textContent());
  }
  // Sorted as texts in descending order, so letters come before digits and the start that is not a
  // date leads the list.
  EXPECT_EQ(labels, (std::vector<std::string>{"not a date · every day 00:00–01:00",
                                              "1 Jun 08:00 · 24/7 (no window) — current",
                                              "10 Jan 09:30 · Mon, Tue, Wed, Thu, Fri 20:00–08:00"}));
  // The field's value is the option's position, not a version id: the current version stands
  // second and so has the value 1.
  EXPECT_EQ(value("subs-version"), "1");
  EXPECT_EQ(text("subs-version-hint"),
            "Move this subscriber to another version of the same plan. The price stays as billed; only the access hours change "
            "going forward.");
  click("subs-save");
  h.advance(20);
  json sent = bodies("PUT", "/api/subscriptions/s-1").at(0);
  EXPECT_EQ(sent["planId"], nullptr);
  // With the version left alone its id is not sent at all, so a plain edit cannot move the
  // subscriber.
  EXPECT_FALSE(sent.contains("planVersionId"));
  EXPECT_EQ(sent["maxConcurrent"], 2);
  EXPECT_EQ(sent["credentials"], (json{{{"kind", "qr"}, {"value", "Q-100"}}}));
  EXPECT_EQ(message(), "Subscription saved.");
  EXPECT_TRUE(messageGood());

  // Waits for the reload after the save, before the row is opened again.
  h.advance(10);
  click("subs-edit-0");
  // The third option, the oldest version, which must turn into its id "v-m1" in the body.
  choose("subs-version", "2");
  click("subs-save");
  h.advance(20);
  EXPECT_EQ(bodies("PUT", "/api/subscriptions/s-1").at(1)["planVersionId"], "v-m1");
  EXPECT_EQ(bodies("PUT", "/api/subscriptions/s-1").at(1)["planId"], nullptr);
}

TEST_F(Subs, TheVersionRowNeedsThePlanPermissionAndAPlanWithMoreThanItsOwnVersion) {
  // Three cases: the sole version of its plan, a version that is in no list any more, and a
  // subscription without a plan.
  json list = {{"subscriptions",
                {sub({{"id", "w"}, {"planId", "p-week"}, {"planVersionId", "v-w1"}}),
                 sub({{"id", "gone"}, {"planId", "p-month"}, {"planVersionId", "v-old"}}),
                 sub({{"id", "free"}})}}};
  h.server.on("GET", "/api/subscriptions", ScriptedAnswer::json(200, list, 10));
  open();
  click("subs-edit-0");
  // Here there is nothing to move to, so a text takes the place of the choice.
  EXPECT_EQ(text("subs-version-only"), "only one version of this plan");
  click("subs-cancel");
  // Its own version is no longer listed: every version of the plan is offered, none chosen.
  click("subs-edit-1");
  EXPECT_EQ(value("subs-version"), "");
  // The three versions of the plan and an empty choice, which is the one selected as the own
  // version is unknown.
  EXPECT_EQ(h.ui->get(byTestId("subs-version")).children().size(), 4u);
  click("subs-cancel");
  click("subs-edit-2");
  EXPECT_FALSE(h.ui->exists(byId("subs-version")));
  EXPECT_EQ(text("subs-plan-text"), "no price");
  click("subs-cancel");

  Register r;
  r.h.server.on("GET", "/api/subscriptions", ScriptedAnswer::json(200, list, 10));
  // Opened with the right to read only. The request for all versions is then not sent, and the
  // same subscription that had a choice above gets no version row.
  r.open({"subscription:read"});
  EXPECT_EQ(r.count("GET", "/api/subscription-plans"), 1u);  // the sellable plans only
  r.click("subs-edit-1");
  EXPECT_FALSE(r.h.ui->exists(byId("subs-version")));
}

TEST_F(Subs, RevokeAndDeleteAskFirstSendOneRequestAndReload) {
  h.server.on("POST", "/api/subscriptions/s-1/revoke", ScriptedAnswer::json(200, json::object(), 20));
  // The slash and the space of the id are encoded, so the script answers only if the path was
  // built that way. This deletion is refused on purpose.
  h.server.on("DELETE", "/api/subscriptions/SUB%2F2024%20017", ScriptedAnswer::json(409, {{"error", "In use <now>"}}, 20));
  open();
  click("subs-revoke-0");
  EXPECT_EQ(h.ui->textOf(byId("subs-confirm-title")), "Revoke");
  EXPECT_NE(h.ui->screenText().find("Revoke subscription for Ana Hoxha? It will be refused at the barrier."), std::string::npos);
  EXPECT_EQ(h.ui->textOf(byId("subs-confirm-yes")), "Revoke");
  EXPECT_EQ(h.ui->textOf(byId("subs-confirm-no")), "Cancel");
  h.ui->click(byId("subs-confirm-yes"));
  // Sent straight to the handler, past the button's disabled state, so it is the view's own
  // running flag that has to stop it.
  h.ui->sendEvent("click", "subs-confirm.yes");  // a double click
  h.advance(20);
  EXPECT_EQ(count("POST", "/api/subscriptions/s-1/revoke"), 1u);
  EXPECT_FALSE(h.ui->exists(byId("subs-confirm-yes")));
  h.advance(10);
  // The loads are the one on opening and the one after the revoke.
  EXPECT_EQ(count("GET", "/api/subscriptions"), 2u);

  // The holder's name is server text, in the question too; the id goes into the path encoded.
  click("subs-delete-1");
  EXPECT_NE(h.ui->screenText().find("Delete subscription for Arben <b>Dervishi</b>? (Past events are kept.)"), std::string::npos);
  EXPECT_NE(h.fakePage.pageHtml().find("Arben &lt;b&gt;Dervishi&lt;/b&gt;?"), std::string::npos);
  EXPECT_EQ(h.ui->textOf(byId("subs-confirm-yes")), "Delete");
  h.ui->click(byId("subs-confirm-yes"));
  // A refused deletion closes the question as well; its message stays on screen while the list is
  // loaded again.
  h.advance(20);
  EXPECT_EQ(count("DELETE", "/api/subscriptions/SUB%2F2024%20017"), 1u);
  EXPECT_EQ(message(), "In use <now>");
  EXPECT_FALSE(messageGood());
  h.advance(10);
  // A third load, although nothing was deleted: the list is fetched after either outcome.
  EXPECT_EQ(count("GET", "/api/subscriptions"), 3u);

  // No is no request.
  click("subs-delete-0");
  h.ui->click(byId("subs-confirm-no"));
  // Time enough for a request to have gone out if No had started one.
  h.advance(50);
  EXPECT_EQ(count("DELETE", "/api/subscriptions/s-1"), 0u);
}

TEST_F(Subs, PrintCodeNamesThePrinterOrShowsTheFailure) {
  // The answers are used in order: the first print succeeds and the second fails.
  h.server.onSequence("POST", "/api/subscriptions/s-1/print",
                      {ScriptedAnswer::json(200, {{"printedBy", "Front <desk>"}}, 20),
                       ScriptedAnswer::json(502, {{"error", "Printer offline"}}, 20)});
  open();
  click("subs-print-0");
  EXPECT_TRUE(disabled("subs-print-0"));
  // The button is already disabled, so the event goes directly to the handler, which must ignore
  // it while the first print runs.
  h.ui->sendEvent("click", "subs.print", "0");  // a double click
  h.advance(20);
  EXPECT_EQ(count("POST", "/api/subscriptions/s-1/print"), 1u);
  EXPECT_EQ(message(), "Code printed on Front <desk>.");
  EXPECT_TRUE(messageGood());
  // Works again after the first answer, which shows that the printing flag was cleared. The
  // failure then replaces the good message.
  click("subs-print-0");
  h.advance(20);
  EXPECT_EQ(message(), "Printer offline");
  EXPECT_FALSE(messageGood());
  // Printing changes nothing in the list, so the load on opening remains the only one, after
  // success and failure alike.
  EXPECT_EQ(count("GET", "/api/subscriptions"), 1u);
}

TEST_F(Subs, AlbanianTextsOfTheRegister) {
  h.server.on("POST", "/api/subscriptions/s-1/print", ScriptedAnswer::json(500, {{"error", "x"}}, 20));
  // The same permissions as elsewhere, with the language set to Albanian; a button and a question
  // with a name filled in stand for the rest of the texts.
  open(kRegister, "sq");
  EXPECT_EQ(text("subs-print-0"), "Printo kodin");
  click("subs-delete-0");
  EXPECT_NE(h.ui->screenText().find("Të fshihet abonimi për Ana Hoxha? (Ngjarjet e kaluara ruhen.)"), std::string::npos);
}

}  // namespace
}  // namespace subscriptions
