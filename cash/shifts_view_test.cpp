/*
 * Checks the shift page from the outside: a scripted server answers the requests, the harness
 * signs a user in and opens the route, and the tests compare screen text and the URLs that were
 * asked for. Time is virtual and starts at kNow, so "Yesterday" and the request bounds are fixed.
 * Answers have to be scripted before open(), which already loads the page; a test that scripts a
 * route again afterwards changes what the next read receives. CurrentShifts builds on the Shifts
 * fixture and replaces its free till with two open ones.
 */
#include "cash/shifts_view.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "cash/shift_history.hpp"
#include "frame/testing/zone_scope.hpp"
#include "frame/testing/app_harness.hpp"
#include "ui/testing/element_query.hpp"

namespace cash {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using nlohmann::json;
using namespace ui::testing;
using frame::testing::ZoneScope;

// 2025-12-15 12:00:00 UTC, the virtual clock's start.
constexpr std::int64_t kNow = 1'765'800'000'000;

// Bounds are local midnight and the last second of a local day, sent in UTC. In December this zone
// is one hour ahead, so the week to 15 December begins at 2025-12-07T23:00:00Z, which is 8
// December 00:00 local: today and the seven days before it.
TEST(ShiftTimeframe, PresetsAreLocalCalendarDays) {
  ZoneScope zone("Europe/Tirane");
  struct Case {
    const char* name;
    ShiftPreset preset;
    std::int64_t now;
    std::string customFrom, customTo;
    std::pair<std::string, std::string> sent;
  };
  const std::int64_t afterMidnight = 1'765'753'260'000;  // 2025-12-15 00:01 local (23:01 UTC the day before)
  const std::int64_t clockChange = 1'774'785'600'000;    // 2026-03-29 14:00 local, the day the clocks go forward
  // Two rows carry most of the risk. Just after midnight the UTC date is still the 14th, so
  // working in UTC would make "yesterday" the 13th. Over the clock change the offset differs at
  // the two ends: the start is 23:00Z at one hour ahead, the end 21:59:59Z at two, so subtracting
  // multiples of 24 hours would miss midnight.
  const Case cases[] = {
      {"week", ShiftPreset::Week, kNow, "", "", {"2025-12-07T23:00:00Z", "2025-12-15T22:59:59Z"}},
      {"yesterday", ShiftPreset::Yesterday, kNow, "", "", {"2025-12-13T23:00:00Z", "2025-12-14T22:59:59Z"}},
      {"yesterday just after midnight", ShiftPreset::Yesterday, afterMidnight, "", "",
       {"2025-12-13T23:00:00Z", "2025-12-14T22:59:59Z"}},
      {"month", ShiftPreset::Month, kNow, "", "", {"2025-11-14T23:00:00Z", "2025-12-15T22:59:59Z"}},
      {"all", ShiftPreset::All, kNow, "", "", {"", ""}},
      {"custom, empty", ShiftPreset::Custom, kNow, "", "", {"", ""}},
      {"custom", ShiftPreset::Custom, kNow, "2025-12-01", "2025-12-02", {"2025-11-30T23:00:00Z", "2025-12-02T22:59:59Z"}},
      {"custom, unreadable", ShiftPreset::Custom, kNow, "1.12.2025", "2025-13-40", {"", ""}},
      {"week over the clock change", ShiftPreset::Week, clockChange, "", "", {"2026-03-21T23:00:00Z", "2026-03-29T21:59:59Z"}},
  };
  for (const auto& c : cases) EXPECT_EQ(timeframeOf(c.preset, c.now, c.customFrom, c.customTo), c.sent) << c.name;
}

// The amounts agree with each other: 3600 from tickets and 600 from subscriptions make the 4200
// taken, and 5000 + 4200 + 2000 - 1250 gives the expected 9950. The car wash charge of 300 is not
// added on top.
json closedShift(const std::string& id, const std::string& op, const std::string& start, const std::string& end,
                 json extra = json::object()) {
  json s = {{"id", id},
            {"till", "booth"},
            {"operator", op},
            {"startedAt", start},
            {"endedAt", end},
            {"currency", "EUR"},
            {"paymentCount", 7},
            {"cashTotalMinor", 4200},
            {"ticketTotalMinor", 3600},
            {"subscriptionTotalMinor", 600},
            {"subscriptionWindowMinor", 0},
            {"chargesByModuleMinor", {{"carwash", 300}}},
            {"openingFloatMinor", 5000},
            {"cashAddedMinor", 2000},
            {"cashRemovedMinor", 1250},
            {"expectedDrawerMinor", 9950}};
  for (auto it = extra.begin(); it != extra.end(); ++it) s[it.key()] = it.value();
  return s;
}

struct Shifts : ::testing::Test {
  // In UTC the scripted times appear on screen unchanged, 08:00Z as 08:00. Declared before the
  // harness, so it is destroyed after it and the zone holds for the harness's whole life.
  ZoneScope zone{"UTC"};
  AppHarness h;

  void SetUp() override {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    // A single till, free and the user's to work: there are no till badges or till filter, and one
    // start button is expected.
    h.server.on("GET", "/api/shift/tills", ScriptedAnswer::json(200, {{"tills", {{{"till", "booth"}, {"open", nullptr}, {"canWork", true}}}}}));
    h.server.on("GET", "/api/shift/current", ScriptedAnswer::json(200, {{"open", nullptr}}));
    h.server.on("GET", "/api/events", ScriptedAnswer::json(200, {{"events", json::array()}}));
    // Two closed shifts, newest first. The view keeps the server's order, so s2 is the one
    // selected by default.
    h.server.on("GET", "/api/shifts",
                ScriptedAnswer::json(200, {{"scope", "own"},
                                           {"shifts", {closedShift("s2", "ana", "2025-12-14T08:00:00Z", "2025-12-14T16:30:00Z"),
                                                       closedShift("s1", "ana", "2025-12-12T08:00:00Z", "2025-12-12T09:05:00Z")}},
                                           {"operators", json::array()}}));
  }
  void TearDown() override {
    h.ui.reset();
    h.app.reset();
  }
  // The defaults are an operator who may read and start shifts. The assertion inside ends only
  // this helper, not the calling test, so after a failed opening the test goes on and reports
  // further failures.
  void open(std::vector<std::string> permissions = {"shift:read", "shift:create"}) {
    h.startSignedIn(AppHarness::user(permissions, {"parking", "carwash"}, {{"language", "en"}}));
    h.navigate("/shifts");
    ASSERT_TRUE(h.ui->exists(byTestId("shifts-view"))) << h.ui->screenText();
  }
  // Text of each card in list order. The parts are joined without spaces, which is why the
  // expected strings run together, as in "08:008h 30m".
  std::vector<std::string> cards() const {
    std::vector<std::string> out;
    for (const auto* c : h.ui->findAll(byTestId("shift-card"))) out.push_back(c->textContent());
    return out;
  }
  // Paths with their query, in the order they were asked, with the host cut off; back() is the
  // latest request.
  std::vector<std::string> urls(const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : h.server.requestsTo("GET", path)) out.push_back(r.url.substr(r.url.find("/api/")));
    return out;
  }
};

TEST_F(Shifts, OpeningAsksForTheLastWeekAndListsTheShiftsWithTheFirstOneInDetail) {
  open();
  // The week preset applies without any click. On 15 December it reaches from the 8th at 00:00:00
  // to the 15th at 23:59:59, with the colons percent-encoded.
  EXPECT_EQ(urls("/api/shifts"), std::vector<std::string>{"/api/shifts?from=2025-12-08T00%3A00%3A00Z&to=2025-12-15T23%3A59%3A59Z"});
  EXPECT_EQ(h.ui->textOf(byRole("heading", "My shifts")), "My shifts");
  // With scope "own" the card shows the start in place of an operator. 08:00 to 16:30 is 8h 30m,
  // and 4200 and 9950 minor units read €42.00 and €99.50.
  EXPECT_EQ(cards(), (std::vector<std::string>{"Yesterday 08:008h 30mPayments 7€42.00€99.50",
                                               "12 Dec 08:001h 5mPayments 7€42.00€99.50"}));
  EXPECT_EQ(h.ui->textOf(byTestId("shift-detail-head")), "Yesterday 08:00 → Yesterday 16:30");
  // Nothing was clicked, yet the first card's activity has been read, bounded by that shift's own
  // start and end and by its till.
  EXPECT_EQ(urls("/api/events"),
            std::vector<std::string>{"/api/events?limit=1000&since=2025-12-14T08%3A00%3A00Z&until=2025-12-14T16%3A30%3A00Z&till=booth"});
  const std::string detail = h.ui->textOf(byTestId("shift-detail"));
  for (const char* part : {"Tickets€36.00", "Subscriptions€6.00", "out-of-window€0.00", "Car wash (on ticket):€3.00",
                           "Opening cash€50.00", "Daily takings€42.00", "Receipts€20.00", "Disbursements€12.50",
                           "Expected drawer€99.50", "No activity in this shift."})
    EXPECT_NE(detail.find(part), std::string::npos) << part << " in " << detail;
  EXPECT_FALSE(h.ui->exists(byTestId("shift-end")));  // a closed shift
  EXPECT_EQ(h.ui->findAll(byTestId("shift-start-booth")).size(), 1u);  // the booth, free and the user's to work

  // Another card and another timeframe.
  h.ui->sendEvent("click", "shifts.select", "s1");
  EXPECT_EQ(h.ui->textOf(byTestId("shift-detail-head")), "12 Dec 08:00 → 12 Dec 09:05");
  h.ui->sendEvent("click", "shifts.preset", "all");
  // The "all" preset has neither bound, so the query string is missing altogether.
  EXPECT_EQ(urls("/api/shifts").back(), "/api/shifts");
  h.ui->sendEvent("click", "shifts.preset", "custom");
  EXPECT_EQ(urls("/api/shifts").back(), "/api/shifts");  // both dates empty: no bounds (the same entry)
  // One date alone is enough: only the lower bound is sent, and the upper one is left out instead
  // of being filled in.
  h.ui->sendEvent("change", "shifts.from", "", "2025-12-01");
  EXPECT_EQ(urls("/api/shifts").back(), "/api/shifts?from=2025-12-01T00%3A00%3A00Z");
}

// The month filter has no answer of its own, so the view falls back to the week's answer, which it
// kept, and shows the error together with it.
TEST_F(Shifts, AFailedReadSaysSoAndKeepsTheLastAnswer) {
  open();
  h.server.on("GET", "/api/shifts", ScriptedAnswer::json(500, {{"error", "db down"}}));
  h.ui->sendEvent("click", "shifts.preset", "month");
  h.advance(2'000);  // after the cache's retry
  EXPECT_EQ(h.ui->textOf(byTestId("shifts-load-failed")), "Failed to load shifts.");
  // The two cards still come from the week that loaded before the failure.
  EXPECT_EQ(cards().size(), 2u);
}

TEST_F(Shifts, ALongPeriodShowsItsCardsAPageAtATimeAsTheEndComesIntoView) {
  json many = json::array();
  for (int i = 0; i < 120; ++i) {
    // Days run from 1 to 28 and then start again, with a zero in front of single digits. c110
    // falls on day 110 % 28 + 1 = 27, which the selection further down relies on.
    const std::string day = (i % 28 + 1 < 10 ? "2025-11-0" : "2025-11-") + std::to_string(i % 28 + 1);
    many.push_back(closedShift("c" + std::to_string(i), "ana", day + "T08:00:00Z", day + "T09:00:00Z"));
  }
  h.server.on("GET", "/api/shifts", ScriptedAnswer::json(200, {{"scope", "own"}, {"shifts", many}, {"operators", json::array()}}));
  open();
  // The first page is 50 of the 120 cards, so 70 remain to be announced on the button.
  EXPECT_EQ(cards().size(), 50u);
  EXPECT_EQ(h.ui->textOf(byTestId("show-more")), "Show more (70 more)");

  // The end in view and a click on it arrive together: one more page, not two.
  h.ui->scrollIntoView(byTestId("show-more"));
  // "50" is the key of the button as drawn with 50 cards. A handler made for that button sets the
  // count to 50 + 50 and does not add to the current one, so the result is 100 however often it
  // runs.
  h.ui->sendEvent("click", "shifts.more", "50");
  EXPECT_EQ(cards().size(), 100u);
  // The target is now 150, but the list ends at 120; with nothing left to show the button
  // disappears.
  h.ui->click(byTestId("show-more"));
  EXPECT_EQ(cards().size(), 120u);
  EXPECT_FALSE(h.ui->exists(byTestId("show-more")));

  // A card far down is chosen like any other, and the pages stay.
  h.ui->sendEvent("click", "shifts.select", "c110");
  // The shift is on the third page, and choosing it leaves the filter as it was, so the number of
  // shown cards is not reset.
  EXPECT_EQ(h.ui->textOf(byTestId("shift-detail-head")), "27 Nov 08:00 → 27 Nov 09:00");
  EXPECT_EQ(cards().size(), 120u);

  // Another period starts again from the first page; nothing more was asked of the server.
  const auto asked = urls("/api/shifts").size();
  h.ui->sendEvent("click", "shifts.preset", "all");
  // Exactly one more request than before: scrolling and paging worked on the answer already held,
  // and only the new filter asked again.
  EXPECT_EQ(urls("/api/shifts").size(), asked + 1);
  EXPECT_EQ(cards().size(), 50u);
}

// One payment in the log of the default shift; clicking its row has to open a dialog with that
// event's identity.
TEST_F(Shifts, TheActivityLogListsTheShiftsEventsAndOpensOne) {
  h.server.on("GET", "/api/events",
              ScriptedAnswer::json(200, {{"events",
                                          {{{"id", "e1"}, {"type", "payment"}, {"identity", "T-77"},
                                            {"occurredAt", "2025-12-14T09:00:00Z"},
                                            {"payload", {{"amountMinor", 250}, {"currency", "EUR"}}}}}}}));
  open();
  ASSERT_EQ(h.ui->findAll(byTestId("event-row")).size(), 1u);
  h.ui->click(byTestId("event-row"));
  EXPECT_TRUE(h.ui->exists(byRole("dialog")));
  EXPECT_NE(h.ui->textOf(byRole("dialog")).find("T-77"), std::string::npos);
}

// The same 250 events are scripted for both shifts, so after the change of shift only the number
// of rows can tell that paging began again.
TEST_F(Shifts, ALongActivityLogShowsAPageAtATimeAndAnotherShiftStartsAgain) {
  json events = json::array();
  for (int i = 0; i < 250; ++i)
    events.push_back({{"id", "e" + std::to_string(i)}, {"type", "payment"}, {"identity", "T-" + std::to_string(i)},
                      {"occurredAt", "2025-12-14T09:00:00Z"}, {"payload", {{"amountMinor", 250}, {"currency", "EUR"}}}});
  h.server.on("GET", "/api/events", ScriptedAnswer::json(200, {{"events", events}}));
  open();
  EXPECT_EQ(h.ui->findAll(byTestId("event-row")).size(), 100u);
  // With just two shifts the card list needs no such button, so this one belongs to the activity
  // log: 250 - 100 = 150.
  EXPECT_EQ(h.ui->textOf(byTestId("show-more")), "Show more (150 more)");
  h.ui->scrollIntoView(byTestId("show-more"));
  EXPECT_EQ(h.ui->findAll(byTestId("event-row")).size(), 200u);
  // Another shift makes another activity key in sync(), which puts the log back to its first 100
  // rows from the 200 reached above.
  h.ui->sendEvent("click", "shifts.select", "s1");
  // Gives the newly asked activity time to arrive before the rows are counted.
  h.advance(10);
  EXPECT_EQ(h.ui->findAll(byTestId("event-row")).size(), 100u);
}

// The first user sees everyone's shifts, the second only their own. Were an answer still held from
// the first session, it would show a foreign operator's name here.
TEST_F(Shifts, AnotherUserSigningInSeesNothingThePreviousOneRead) {
  h.server.on("GET", "/api/shifts",
              ScriptedAnswer::json(200, {{"scope", "all"},
                                         {"shifts", {closedShift("s9", "bea", "2025-12-14T08:00:00Z", "2025-12-14T16:30:00Z")}},
                                         {"operators", {"bea"}}}));
  // A reviewer without the right to start shifts; the one card is bea's closed shift.
  open({"shift:read", "drawer:review"});
  ASSERT_EQ(cards().size(), 1u);
  h.server.on("POST", "/api/auth/logout", ScriptedAnswer{204, "", {}, 0, false, {}});
  h.ui->click(byTestId("logout"));
  h.advance(0);
  // Within the answers' five fresh seconds, an operator signs in on the same booth.
  h.server.on("GET", "/api/shifts", ScriptedAnswer::json(200, {{"scope", "own"}, {"shifts", json::array()}}));
  h.server.on("POST", "/api/auth/login",
              ScriptedAnswer::json(200, AppHarness::user({"shift:read"}, {"parking"}, {{"username", "dren"}, {"language", "en"}})));
  h.ui->type(byLabel("Username"), "dren");
  h.ui->type(byLabel("Password"), "dren-pass");
  h.ui->submit(byLabel("Password"));
  h.advance(0);
  h.navigate("/shifts");
  // One request per user: the second opening went to the server although the first answer would
  // still have counted as fresh.
  EXPECT_EQ(h.server.requestsTo("GET", "/api/shifts").size(), 2u);
  EXPECT_TRUE(cards().empty());
  EXPECT_EQ(h.ui->textOf(byTestId("shifts-none")), "No closed shifts.");
  // Searches the whole screen, which covers the operator filter and the heading line as well as
  // the cards.
  EXPECT_EQ(h.ui->screenText().find("bea"), std::string::npos);
}

// Current shifts come from the open tills' X reports; who may end them.
struct CurrentShifts : Shifts {
  void SetUp() override {
    // The base setup comes first; the routes scripted after it replace its answers for the tills
    // and the closed shifts stay as they were.
    Shifts::SetUp();
    // Two tills, both open: the booth is held by ana and is the user's own, the wash is held by
    // genti and is not the user's to work. More than one till also brings the badges and the till
    // filter.
    h.server.on("GET", "/api/shift/tills",
                ScriptedAnswer::json(200, {{"tills",
                                            {{{"till", "booth"}, {"open", {{"operator", "ana"}}}, {"canWork", true}, {"isMine", true}},
                                             {{"till", "carwash"}, {"open", {{"operator", "genti"}}}, {"canWork", false}}}}}));
    // The report's asOf time serves as the end for the duration, so 08:00 to 11:59 gives 3h 59m
    // although the shift goes on.
    h.server.on("GET", "/api/shift/report",
                ScriptedAnswer::json(200, {{"till", "booth"}, {"operator", "ana"}, {"startedAt", "2025-12-15T08:00:00Z"},
                                           {"asOf", "2025-12-15T11:59:00Z"}, {"currency", "EUR"}, {"paymentCount", 3},
                                           {"cashTotalMinor", 900}, {"expectedDrawerMinor", 5900}}));
    // The other till's report is asked from another host, so it is scripted with its full address.
    h.server.on("GET", "http://10.1.1.1:3000/api/shift/report?till=carwash",
                ScriptedAnswer::json(200, {{"till", "carwash"}, {"operator", "genti"}, {"startedAt", "2025-12-15T07:00:00Z"},
                                           {"asOf", "2025-12-15T11:59:00Z"}, {"currency", "EUR"}, {"paymentCount", 1},
                                           {"cashTotalMinor", 1200}, {"expectedDrawerMinor", 3200}}));
  }
};

// Three cards: the operator's own current shift and the two closed ones of the base fixture. The
// wash contributes none.
TEST_F(CurrentShifts, TheOperatorsOwnCurrentShiftComesFirstWithItsButtons) {
  h.server.on("GET", "http://10.1.1.1:3000/api/shift/report?till=carwash", ScriptedAnswer{204, "", {}, 0, false, {}});
  open();
  const auto list = cards();
  ASSERT_EQ(list.size(), 3u);
  // Read in order: the current badge, the till badge, the start, the duration, the number of
  // payments, the cash taken and the expected drawer.
  EXPECT_EQ(list[0], "currentBoothToday 08:003h 59mPayments 3€9.00€59.00");
  EXPECT_TRUE(h.ui->exists(byTestId("shift-end")));
  EXPECT_TRUE(h.ui->exists(byTestId("shift-view-takings")));
  // Its activity is read every 5 s, since the shift began and without an end.
  EXPECT_EQ(urls("/api/events").back(), "/api/events?limit=1000&since=2025-12-15T08%3A00%3A00Z&till=booth");
  const auto reads = urls("/api/events").size();
  // Moves the virtual clock on by one reading interval; the count is compared with "greater than",
  // so more than one read in that time is accepted.
  h.advance(5'000);
  EXPECT_GT(urls("/api/events").size(), reads);
  // No start button: the booth is held, the wash is not the operator's to work.
  EXPECT_FALSE(h.ui->exists(byTestId("shift-start-booth")));
  EXPECT_FALSE(h.ui->exists(byTestId("shift-start-carwash")));

  // The click only opens the dialog; the shift is not ended by this test.
  h.ui->click(byTestId("shift-end"));
  EXPECT_TRUE(h.ui->exists(byId(EndShiftDialog::kDialogId)));
}

// Scope "all" brings both current shifts, and with an empty history they are the entire list.
// Without shift:create there is neither an end nor a start button.
TEST_F(CurrentShifts, ASupervisorSeesEveryonesCurrentShiftsWithoutEndButtonsAndAnOperatorWithoutCreateNone) {
  h.server.on("GET", "/api/shifts", ScriptedAnswer::json(200, {{"scope", "all"}, {"shifts", json::array()}, {"operators", {"ana", "genti"}}}));
  open({"shift:read", "drawer:review"});
  EXPECT_EQ(h.ui->textOf(byRole("heading", "Shift history")), "Shift history");
  const auto list = cards();
  ASSERT_EQ(list.size(), 2u);
  // Tests for a prefix: rfind from position 0 can match only at the beginning. With everyone
  // listed, the operator's name follows the badges where the start stood before.
  EXPECT_EQ(list[1].rfind("currentWashgenti", 0), 0u) << list[1];
  // A current shift has no id from the history, so it is addressed by one made from its till's
  // name.
  h.ui->sendEvent("click", "shifts.select", "__current__carwash");
  EXPECT_FALSE(h.ui->exists(byTestId("shift-end")));
  EXPECT_FALSE(h.ui->exists(byTestId("shift-start-booth")));  // no shift:create
  // The operator filter offers the answer's operators and sends the chosen one.
  h.ui->sendEvent("change", "shifts.operator", "", "genti");
  // The operator stands first in the query and the bounds of the week still follow, so choosing a
  // name keeps the period.
  EXPECT_NE(urls("/api/shifts").back().find("?operator=genti&"), std::string::npos) << urls("/api/shifts").back();
  // The till filter narrows the current shifts too.
  h.ui->sendEvent("change", "shifts.till", "", "booth");
  // The history is empty, so the one card left is the booth's current shift; the wash's was
  // dropped on the client when the list was rebuilt for the new till.
  EXPECT_EQ(cards().size(), 1u);
}

}  // namespace
}  // namespace cash
