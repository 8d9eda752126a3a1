/*
 * Checks how ledger events read as rows of a list, by rendering them through the host page and
 * reading the rows back. Events are built from JSON, so wrong types, nulls and missing fields sit
 * beside normal values. Rows are mostly taken apart with read and compared text by text; the table
 * tests loop over cases and show a fresh list for each. The later tests go further, to language,
 * clicks, changes of an event after it was shown, and escaping of markup.
 */
#include "booth/event_row.hpp"

#include <gtest/gtest.h>

#include "booth/testing/view_host.hpp"
#include "frame/format.hpp"

namespace booth {
namespace {

using namespace ui::testing;
using namespace booth::testing;
using nlohmann::json;

struct EventRows : HostFixture {};

// The parts of a row as the operator reads them.
struct RowView {
  std::string time, label, who, line, index;
  std::vector<std::string> badges, plates;
  std::string labelClass, rowClass, lineClass;
};

// Collects the parts by class name, taking the first match for single texts. A part the row lacks
// becomes an empty string or list, so a test can compare it without a null check. The row itself
// must have a class attribute, as that one is read directly.
RowView read(const ui::Element& row) {
  RowView v;
  auto one = [&](const char* cls) {
    auto found = byClass(row, cls);
    return found.empty() ? std::string() : found[0]->textContent();
  };
  v.time = one("evt-time");
  v.label = one("evt-label");
  v.who = one("evt-who");
  v.line = one("evt-line");
  v.index = one("evt-index");
  v.badges = textsByClass(row, "chip-badge");
  v.plates = textsByClass(row, "chip-plate");
  if (auto l = byClass(row, "evt-label"); !l.empty()) v.labelClass = *l[0]->attr("class");
  if (auto l = byClass(row, "evt-line"); !l.empty()) v.lineClass = *l[0]->attr("class");
  v.rowClass = *row.attr("class");
  return v;
}

TEST_F(EventRows, ARefusedExitReadsRefusedInAmberWithItsBadgeAndReason) {
  start();
  show({event({{"id", "a1"},
               {"index", 4711},
               {"type", "anomaly"},
               {"occurredAt", "2025-12-15T09:05:07Z"},
               {"identity", "T-100"},
               {"payload", {{"exitRefused", true}, {"reasonCode", "exit.refused.unpaid"}}}})});
  ASSERT_EQ(rows().size(), 1u);
  RowView r = read(*rows()[0]);
  EXPECT_EQ(r.time, "09:05:07");
  EXPECT_EQ(r.label, "REFUSED");
  EXPECT_TRUE(hasClass(*byClass(*rows()[0], "evt-label")[0], "tone-amber")) << r.labelClass;
  EXPECT_EQ(r.who, "T-100");
  EXPECT_EQ(r.badges, std::vector<std::string>{"exit refused"});
  EXPECT_EQ(r.line, "Exit refused — not paid (take payment first)");
  // Refused and plain are separate marks: the type is "anomaly" in both, but exitRefused set to
  // true moves the row from red to amber.
  EXPECT_TRUE(hasClass(*rows()[0], "evt-row-refused"));
  EXPECT_FALSE(hasClass(*rows()[0], "evt-row-anomaly"));
  EXPECT_EQ(r.index, "#4711");
}

TEST_F(EventRows, APlainAnomalyReadsAnomalyInRedWithNoReasonRecorded) {
  start();
  // Three payloads that must all read as plain: an empty object, null, and one whose flags are
  // false or the text "yes", which does not count as a refusal.
  for (const json& payload : {json::object(), json(nullptr), json{{"exitRefused", false}, {"entryRefused", "yes"}}}) {
    show({event({{"id", "a2"}, {"index", 8}, {"type", "anomaly"}, {"occurredAt", "2025-12-15T10:00:00Z"}, {"payload", payload}})});
    ASSERT_EQ(rows().size(), 1u);
    RowView r = read(*rows()[0]);
    EXPECT_EQ(r.label, "ANOMALY") << payload.dump();
    EXPECT_TRUE(hasClass(*byClass(*rows()[0], "evt-label")[0], "tone-red")) << r.labelClass;
    EXPECT_TRUE(r.badges.empty()) << payload.dump();
    EXPECT_EQ(r.line, "no reason recorded");
    EXPECT_TRUE(hasClass(*byClass(*rows()[0], "evt-line")[0], "evt-line-anomaly")) << r.lineClass;
    EXPECT_TRUE(hasClass(*rows()[0], "evt-row-anomaly"));
    EXPECT_EQ(r.who, "—");
  }
}

TEST_F(EventRows, TheLineIsTheReasonElseTheAmountElseNothingOutsideAnomalies) {
  start();
  const std::string twelveFifty = frame::formatMoney(1250, "EUR");
  // Guards the cases below: an empty or unrelated amount text would let them pass without showing
  // a real sum. 1250 in minor units must at least contain "12".
  ASSERT_NE(twelveFifty.find("12"), std::string::npos);
  struct Case {
    const char* name;
    json payload;
    std::string line;  // "" : no line
  };
  // A known reasonCode beats the amount, and an unknown code falls back to the plain reason text.
  // An amount needs both a number and a currency. Params fill the placeholders: 120 and 120 give
  // "120/120", while a count of 7 without a capacity leaves {{capacity}} standing.
  const std::vector<Case> cases = {
      {"amount", {{"amountMinor", 1250}, {"currency", "EUR"}, {"tender", "cash"}}, twelveFifty},
      {"reason wins over amount", {{"amountMinor", 1250}, {"currency", "EUR"}, {"reasonCode", "exit.freeGrace"}},
       "Free entry-grace (no charge)"},
      {"amount without currency", {{"amountMinor", 1250}}, ""},
      {"amount as text", {{"amountMinor", "1250"}, {"currency", "EUR"}}, ""},
      {"unknown code falls back to the plain reason", {{"reasonCode", "exit.made.up"}, {"reason", "gate jammed"}},
       "gate jammed"},
      {"unknown code and nothing else", {{"reasonCode", "exit.made.up"}}, ""},
      {"placeholders filled", {{"reasonCode", "entry.refused.full"}, {"reasonParams", {{"count", 120}, {"capacity", 120}}}},
       "Entry refused — lot full (120/120)"},
      {"placeholder without a value stays", {{"reasonCode", "entry.refused.full"}, {"reasonParams", {{"count", 7}}}},
       "Entry refused — lot full (7/{{capacity}})"},
      {"params of the wrong type", {{"reasonCode", "exit.refused.unpaid"}, {"reasonParams", "x"}},
       "Exit refused — not paid (take payment first)"},
  };
  for (const auto& c : cases) {
    // The type is payment throughout, so a case without a usable reason or amount has no line at
    // all; a plain anomaly would show "no reason recorded".
    show({event({{"id", "p1"}, {"index", 1}, {"type", "payment"}, {"payload", c.payload}})});
    ASSERT_EQ(rows().size(), 1u);
    RowView r = read(*rows()[0]);
    EXPECT_EQ(r.label, "PAY") << c.name;
    EXPECT_EQ(r.line, c.line) << c.name;
    if (!c.line.empty()) {
      EXPECT_TRUE(hasClass(*byClass(*rows()[0], "evt-line")[0], "tone-muted")) << c.name;
    }
    EXPECT_FALSE(hasClass(*rows()[0], "evt-row-anomaly")) << c.name;
  }
}

TEST_F(EventRows, BadgesFollowThePayloadInTheirFixedOrder) {
  start();
  struct Case {
    const char* name;
    json payload;
    std::vector<std::string> badges;
  };
  // A flag counts when it is the boolean true: "true", 1 and "yes" give no badge. ticketPrinted
  // works the other way round and needs an explicit false. A manual source reads as a manual open
  // unless the event is a subscription sale. An owed amount of 300 has the same effect as
  // outOfWindow, while 0 has none.
  const std::vector<Case> cases = {
      {"ticketPrinted missing", {{"reason", "x"}}, {}},
      {"ticketPrinted false", {{"ticketPrinted", false}}, {"ticket not printed"}},
      {"ticketPrinted true", {{"ticketPrinted", true}}, {}},
      {"ticketPrinted null", {{"ticketPrinted", nullptr}}, {}},
      {"manual open", {{"source", "manual"}}, {"manual open"}},
      {"manual subscription sale", {{"source", "manual"}, {"subscriptionSale", true}}, {"subscription sale"}},
      {"manual, sale false", {{"source", "manual"}, {"subscriptionSale", false}}, {"manual open"}},
      {"reader source", {{"source", "reader-2"}}, {}},
      {"out of window", {{"outOfWindow", true}}, {"out-of-window — owes fee"}},
      {"owes an amount", {{"windowOwedMinor", 300}}, {"out-of-window — owes fee"}},
      {"owes nothing", {{"windowOwedMinor", 0}, {"outOfWindow", false}}, {}},
      {"flags as text count for nothing", {{"full", "true"}, {"exitRefused", 1}, {"subscriptionSale", "yes"}}, {}},
      {"everything",
       {{"subscriptionSale", true},
        {"source", "manual"},
        {"windowOwedMinor", 50},
        {"ticketPrinted", false},
        {"permitRefused", true},
        {"exitOpenFailed", true},
        {"full", true},
        {"exitRefused", true},
        {"entryRefused", true}},
       {"entry refused", "exit refused", "lot full", "barrier did not open", "subscription refused",
        "ticket not printed", "subscription sale", "out-of-window — owes fee"}},
  };
  for (const auto& c : cases) {
    show({event({{"id", "b1"}, {"type", "vehicle_entry"}, {"payload", c.payload}})});
    ASSERT_EQ(rows().size(), 1u);
    // Compares the whole list, so order matters. The "everything" case writes its keys in another
    // order than the badges, and its nine keys give eight badges because the sale takes the place
    // of the manual open.
    EXPECT_EQ(read(*rows()[0]).badges, c.badges) << c.name;
  }
}

TEST_F(EventRows, LabelsColoursAndUnknownTypes) {
  start();
  struct Case {
    std::string type;
    std::string label;
    std::string tone;  // "" : normal text
  };
  // An unknown type is shown in capitals without a tone, so tariff_publish reads TARIFF_PUBLISH;
  // an empty type becomes a dash.
  const std::vector<Case> cases = {
      {"vehicle_entry", "ENTRY", "tone-green"},        {"vehicle_exit", "EXIT", "tone-red"},
      {"payment", "PAY", "tone-cyan"},                 {"void", "VOID", "tone-amber"},
      {"barrier_open_command", "OPEN→", "tone-muted"}, {"barrier_open_observed", "OPEN✓", "tone-muted"},
      {"shift_open", "SHIFT+", "tone-amber"},          {"shift_z_report", "SHIFT Z", "tone-amber"},
      {"cash_movement", "CASH", "tone-cyan"},          {"cash_in", "PAY-IN", "tone-green"},
      {"cash_out", "PAY-OUT", "tone-amber"},           {"cash_review", "REVIEW", "tone-cyan"},
      {"config_change", "CONFIG", "tone-amber"},       {"validation", "VALIDATION", "tone-green"},
      {"carwash_order", "CAR WASH", "tone-cyan"},      {"carwash_payment", "WASH PAYMENT", "tone-cyan"},
      {"tariff_publish", "TARIFF_PUBLISH", ""},        {"", "—", ""},
  };
  for (const auto& c : cases) {
    show({event({{"id", "l1"}, {"type", c.type}})});
    ASSERT_EQ(rows().size(), 1u);
    const auto& label = *byClass(*rows()[0], "evt-label")[0];
    EXPECT_EQ(label.textContent(), c.label) << c.type;
    // Tries all five tones, not just the expected one, so a label with two colours fails. For an
    // empty tone each of the five must be missing.
    for (const char* tone : {"tone-green", "tone-red", "tone-cyan", "tone-amber", "tone-muted"}) {
      EXPECT_EQ(hasClass(label, tone), c.tone == tone) << c.type << " " << tone;
    }
  }
}

TEST_F(EventRows, MissingOrUnreadableFieldsShowDashes) {
  start();
  // The fields are bad in different ways: unreadable time, null index and identity, a number as
  // the name, an empty plate. The row must still be there, with dashes in the fixed columns and no
  // empty plate chip.
  show({event({{"id", "m1"}, {"type", "vehicle_exit"}, {"occurredAt", "yesterday at noon"}, {"index", nullptr},
               {"identity", nullptr}, {"subscriberLabel", 12}, {"plate", ""}})});
  ASSERT_EQ(rows().size(), 1u);
  RowView r = read(*rows()[0]);
  EXPECT_EQ(r.time, "--:--:--");
  EXPECT_EQ(r.who, "—");
  EXPECT_EQ(r.index, "—");
  EXPECT_TRUE(r.plates.empty());
  EXPECT_EQ(r.line, "");
}

TEST_F(EventRows, TheSubscriberNameStandsForTheIdentityAndThePlateIsAChip) {
  start();
  show({event({{"id", "s1"}, {"type", "vehicle_entry"}, {"identity", "OCC-77"}, {"subscriberLabel", "Arben Krasniqi"},
               {"plate", "AA 123 BB"}})});
  RowView r = read(*rows()[0]);
  EXPECT_EQ(r.who, "Arben Krasniqi");
  EXPECT_EQ(r.plates, std::vector<std::string>{"AA 123 BB"});
  const auto& chip = *byClass(*rows()[0], "chip-plate")[0];
  ASSERT_NE(chip.attr("title"), nullptr);
  EXPECT_EQ(*chip.attr("title"), "Licence plate recognized ANPR.");
}

TEST_F(EventRows, AlbanianTexts) {
  // With "sq" the label, the badges and the fallback line all have to come from the Albanian
  // translations rather than from fixed English text.
  start("sq");
  show({event({{"id", "q1"}, {"type", "anomaly"}, {"payload", {{"entryRefused", true}, {"full", true}}}}),
        event({{"id", "q2"}, {"type", "anomaly"}})});
  ASSERT_EQ(rows().size(), 2u);
  RowView refused = read(*rows()[0]);
  EXPECT_EQ(refused.label, "REFUZUAR");
  EXPECT_EQ(refused.badges, (std::vector<std::string>{"hyrje e refuzuar", "parkimi plot"}));
  RowView plain = read(*rows()[1]);
  EXPECT_EQ(plain.label, "ANOMALI");
  EXPECT_EQ(plain.line, "pa arsye të regjistruar");
}

TEST_F(EventRows, EveryRowOpensItsOwnEventAndALatePlateReachesTheRow) {
  start();
  show({event({{"id", "r1"}, {"index", 1}, {"type", "vehicle_entry"}, {"identity", "T-1"}}),
        event({{"id", "r2"}, {"index", 2}, {"type", "vehicle_entry"}, {"identity", "T-2"}})});
  ASSERT_EQ(rows().size(), 2u);
  // The key is the event's id, which keeps the two rows apart as click targets under the same
  // action name.
  EXPECT_EQ(*rows()[0]->attr("data-key"), "r1");
  EXPECT_EQ(*rows()[1]->attr("data-key"), "r2");
  h.ui->click(byText("T-2"));
  ASSERT_TRUE(h.ui->exists(byRole("dialog")));
  EXPECT_EQ(detail("Identity"), "T-2");
  EXPECT_EQ(detail("Ledger index"), "#2");

  // The event changes later (a plate read, a name filled in): the row shows it; the open dialog
  // keeps the event as it was opened.
  auto late = host->events;
  late[1].plate = "ZZ 999";
  late[1].subscriberLabel = "Late Name";
  show(late);
  EXPECT_EQ(read(*rows()[1]).plates, std::vector<std::string>{"ZZ 999"});
  EXPECT_EQ(read(*rows()[1]).who, "Late Name");
  // T-2 stays although the row now says Late Name, since open stored a copy. A dialog tied to the
  // live event would show the name here and add an Occurrence id row.
  EXPECT_EQ(detail("Identity"), "T-2");
  EXPECT_EQ(detail("Occurrence id"), std::nullopt);
}

TEST_F(EventRows, ServerTextsWithMarkupAreShownAsText) {
  start();
  show({event({{"id", "x1"},
               {"type", "<i>odd</i>"},
               {"identity", "<b>T-1</b>"},
               {"plate", "<img src=x onerror=alert(1)>"},
               {"payload", {{"reason", "<script>alert(2)</script>"}}}})});
  RowView r = read(*rows()[0]);
  EXPECT_EQ(r.who, "<b>T-1</b>");
  EXPECT_EQ(r.plates, std::vector<std::string>{"<img src=x onerror=alert(1)>"});
  EXPECT_EQ(r.line, "<script>alert(2)</script>");
  // An unknown type is upper-cased as a whole, tags included, and still shown as text.
  EXPECT_EQ(r.label, "<I>ODD</I>");
  const std::string html = lastHtml();
  EXPECT_EQ(html.find("<script>"), std::string::npos);
  EXPECT_EQ(html.find("<img src=x"), std::string::npos);
  EXPECT_EQ(html.find("<b>T-1"), std::string::npos);
  // The searches above would also succeed if the text were missing altogether; finding the escaped
  // form shows that it was written, and written escaped.
  EXPECT_NE(html.find("&lt;b&gt;T-1&lt;/b&gt;"), std::string::npos);
}

}  // namespace
}  // namespace booth
