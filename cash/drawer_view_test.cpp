/*
 * Runs the drawer page inside a signed-in app against a scripted server and a virtual clock, and
 * checks both what the screen says and what was requested. The fixture scripts quiet default
 * answers; a test replaces those it cares about, then open() signs in and goes to /drawer. Clicks
 * start requests, and advance() moves the clock so that delayed answers, retries and periodic
 * reads arrive. An answer must be scripted before the step that asks for it. The request log grows
 * through a test, so checks compare counts before and after or look at the last entry.
 */
#include "cash/drawer_view.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "cash/drawer_records.hpp"
#include "frame/testing/zone_scope.hpp"
#include "frame/testing/app_harness.hpp"
#include "ui/testing/element_query.hpp"

namespace cash {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using nlohmann::json;
using namespace ui::testing;
using ui::testing::withClass;

// The virtual clock's start: 2025-12-15 12:00:00 UTC.
constexpr const char* kToday = "2025-12-15T";

// Builds one movement as the server lists it. The voucher number comes from type and id:
// "cash_out" with id "2" gives "MP-2". Keys in extra are written last, so they replace a default
// such as the amount or add one such as reviewedBy.
json movement(const std::string& id, const std::string& type, long long amount, const std::string& status,
              json extra = json::object()) {
  json m = {{"id", id},         {"at", std::string(kToday) + "09:30:00Z"}, {"type", type},
            {"voucherNo", (type == "cash_in" ? "MA-" : "MP-") + id},        {"amountMinor", amount},
            {"currency", "EUR"}, {"reason", "float top-up"},                {"operator", "operator1"},
            {"status", status}};
  for (auto it = extra.begin(); it != extra.end(); ++it) m[it.key()] = it.value();
  return m;
}

// Builds one event of today. The payload is passed whole and may be null; extra lands beside the
// payload at the top level, which is where identity sits, not inside it.
json event(const std::string& id, const std::string& type, const std::string& time, json payload,
           json extra = json::object()) {
  json e = {{"id", id}, {"type", type}, {"occurredAt", std::string(kToday) + time + "Z"}, {"payload", payload}};
  for (auto it = extra.begin(); it != extra.end(); ++it) e[it.key()] = it.value();
  return e;
}

struct Drawer : ::testing::Test {
  // Declared before the harness, so the zone is set before the harness is built and outlives it.
  // It also makes local midnight and texts like "Today 08:00" agree with the fixtures' UTC times.
  frame::testing::ZoneScope zone{"UTC"};  // money as "€50.00"
  AppHarness h;

  // One booth till, no open shift, €50.00 in the drawer and empty lists. Registering a route again
  // replaces its answer, so a test scripts only what differs.
  void SetUp() override {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h.server.on("GET", "/api/shift/tills",
                ScriptedAnswer::json(200, {{"tills", {{{"till", "booth"}, {"open", nullptr}, {"canWork", true}}}}}));
    h.server.on("GET", "/api/shift/current", ScriptedAnswer::json(200, {{"open", nullptr}, {"isMine", false}}));
    h.server.on("GET", "/api/drawer/balance", ScriptedAnswer::json(200, {{"balanceMinor", 5000}, {"currency", "EUR"}}));
    h.server.on("GET", "/api/events", ScriptedAnswer::json(200, {{"events", json::array()}}));
    h.server.on("GET", "/api/drawer/movements", ScriptedAnswer::json(200, {{"movements", json::array()}}));
    h.server.on("GET", "/api/shifts", ScriptedAnswer::json(200, {{"shifts", json::array()}, {"scope", "own"}}));
  }
  // Both are released while the harness's server and the zone still exist, the ui ahead of the
  // app.
  void TearDown() override {
    h.ui.reset();
    h.app.reset();
  }

  // drawer:create is the booth's cash guard, so this user may record there but not on the wash
  // till.
  static std::vector<std::string> cashier() { return {"shift:read", "shift:create", "drawer:create"}; }
  static std::vector<std::string> supervisor() { return {"shift:read", "drawer:review"}; }

  // Signs in with both modules and in English, since the expected texts are English. A failed
  // ASSERT leaves only this helper, not the calling test, so later checks may fail in its wake.
  void open(std::vector<std::string> permissions = cashier()) {
    h.startSignedIn(AppHarness::user(permissions, {"parking", "carwash"}, {{"language", "en"}}));
    h.navigate("/drawer");
    ASSERT_TRUE(h.ui->exists(byTestId("drawer-view"))) << h.ui->screenText();
  }
  std::string textOf(const Query& q) const { return h.ui->textOf(q); }
  bool exists(const Query& q) const { return h.ui->exists(q); }
  // The texts inside a match run together without a separator, which is why expected rows read
  // like "08:10Payment · T-1€3.00".
  std::vector<std::string> texts(const Query& q) const {
    std::vector<std::string> out;
    for (const auto* e : h.ui->findAll(q)) out.push_back(e->textContent());
    return out;
  }
  // Requests are looked up by path without the query, and each URL is cut from "/api/" on, so the
  // host drops out and the query stays to be compared. A URL without "/api/" would make substr
  // throw.
  std::vector<std::string> urls(const std::string& method, const std::string& path) const {
    std::vector<std::string> out;
    for (const auto& r : h.server.requestsTo(method, path)) out.push_back(r.url.substr(r.url.find("/api/")));
    return out;
  }
};

// ---- tills ------------------------------------------------------------------------------------------

TEST_F(Drawer, OneTillShowsNoButtonsAndTwoLetTheOperatorChoose) {
  open();
  EXPECT_FALSE(exists(byTestId("drawer-tills")));
  // The booth's balance is asked without a till, while movements and closed shifts name it; for
  // the wash till the balance request carries the till too.
  EXPECT_EQ(urls("GET", "/api/drawer/balance"), std::vector<std::string>{"/api/drawer/balance"});
  EXPECT_EQ(urls("GET", "/api/drawer/movements"), std::vector<std::string>{"/api/drawer/movements?till=booth"});
  EXPECT_EQ(urls("GET", "/api/shifts").back(), "/api/shifts?till=booth");

  // The second till exists only in this later answer, so the page has to be left, its data aged
  // and the page opened again before the buttons can show.
  h.server.on("GET", "/api/shift/tills",
              ScriptedAnswer::json(200, {{"tills", {{{"till", "booth"}, {"open", nullptr}}, {{"till", "carwash"}, {"open", nullptr}}}}}));
  h.app->navigate("/profile");
  h.advance(6'000);  // what was read is old by now
  h.navigate("/drawer");
  ASSERT_TRUE(exists(byTestId("drawer-tills")));
  h.ui->click(byRole("button", "Wash till"));
  EXPECT_EQ(urls("GET", "/api/drawer/balance").back(), "/api/drawer/balance?till=carwash");
  EXPECT_EQ(urls("GET", "/api/drawer/movements").back(), "/api/drawer/movements?till=carwash");
  EXPECT_EQ(urls("GET", "/api/shifts").back(), "/api/shifts?till=carwash");
  EXPECT_NE(urls("GET", "/api/events").back().find("&till=carwash"), std::string::npos);
  // The cashier holds the booth's cash guard, not the wash's.
  EXPECT_FALSE(exists(byTestId("drawer-record")));
}

TEST_F(Drawer, TheRecordPanelFollowsTheTillsCashGuard) {
  struct Case {
    std::vector<std::string> permissions;
    bool panel;
  };
  // The panel hangs on drawer:create alone. The last user lacks even shift:read and still gets the
  // page with today's activity and the history.
  const Case cases[] = {
      {{"shift:read", "drawer:create"}, true},
      {{"shift:read"}, false},  // sees the drawer, records nothing
      {{"drawer:review"}, false},
  };
  for (const auto& c : cases) {
    // Each case has its own harness, so no session or request carries over. The answers from SetUp
    // do not apply to it; no till list is scripted here, and the page falls back to the booth.
    AppHarness fresh;
    fresh.server.on("GET", "/api/drawer/balance", ScriptedAnswer::json(200, {{"balanceMinor", 5000}}));
    fresh.startSignedIn(AppHarness::user(c.permissions, {"parking"}, {{"language", "en"}}));
    fresh.navigate("/drawer");
    ASSERT_TRUE(fresh.ui->exists(byTestId("drawer-view"))) << c.permissions.front();
    EXPECT_EQ(fresh.ui->exists(byTestId("drawer-record")), c.panel) << c.permissions.back();
    EXPECT_TRUE(fresh.ui->exists(byTestId("drawer-today")));
    EXPECT_TRUE(fresh.ui->exists(byTestId("drawer-history")));
  }
}

// ---- recording --------------------------------------------------------------------------------------

TEST_F(Drawer, AmountsAreReadAsPlainDecimalsAndOnlyValidOnesAreSent) {
  h.server.on("POST", "/api/drawer/movement", ScriptedAnswer::json(200, {{"voucherNo", "MA-0007"}, {"balanceMinor", 6250}}));
  open();
  struct Case {
    const char* typed;
    std::optional<long long> sent;
  };
  // Typed text becomes cents: "12.5" is 1250 and ".5" is 50. A third decimal rounds half up, so
  // "0.125" (12.5 cents) gives 13, while "0.004" gives 0 and is refused like a typed zero. A
  // comma, a sign, an exponent or a second point is refused too. "99999999999999999" times 100 is
  // about 1e19, beyond the 9.2e18 a signed 64-bit integer holds.
  const Case cases[] = {
      {"12.5", 1250}, {" 7 ", 700},       {".5", 50},         {"0.125", 13},     {"0", std::nullopt},
      {"-3", std::nullopt}, {"abc", std::nullopt}, {"12,5", std::nullopt}, {"1e3", std::nullopt}, {"", std::nullopt},
      {"0.004", std::nullopt}, {"99999999999999999", std::nullopt}, {"1.2.3", std::nullopt}, {"+5", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("typed '") + c.typed + "'");
    // The cases share one request log, so a refused amount is recognised by a count that did not
    // move.
    const auto before = h.server.requestsTo("POST", "/api/drawer/movement").size();
    h.ui->type(byLabel("amount"), c.typed);
    h.ui->type(byLabel("reason (e.g. supplier payment, bank drop)"), "  supplier  ");
    h.ui->click(byRole("button", "Receipt (in) +"));
    h.advance(0);
    const auto sent = h.server.requestsTo("POST", "/api/drawer/movement");
    if (!c.sent) {
      EXPECT_EQ(sent.size(), before);
      EXPECT_EQ(textOf(byTestId("drawer-record-status")), "Enter a positive amount.");
      continue;
    }
    // Fatal, because the next lines read the newest request: had nothing been sent, they would
    // judge an earlier case's body or an empty list.
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(json::parse(*sent.back().body),
              (json{{"type", "cash_in"}, {"amountMinor", *c.sent}, {"reason", "supplier"}, {"till", "booth"}}));
    EXPECT_EQ(textOf(byTestId("drawer-record-status")), "MA-0007 recorded. Drawer now 62.50.");
  }
}

TEST_F(Drawer, ARecordedMovementEmptiesTheFieldsAndARefusalKeepsThemWithTheServersWords) {
  // The 50 ms delay leaves a span in which the request is on its way and both buttons can be seen
  // disabled.
  h.server.on("POST", "/api/drawer/movement",
              ScriptedAnswer::json(409, {{"error", "The drawer holds less than that."}}, 50));
  open();
  h.ui->type(byLabel("amount"), "80");
  h.ui->type(byLabel("reason (e.g. supplier payment, bank drop)"), "bank drop");
  h.ui->click(byRole("button", "Disbursement (out) −"));
  EXPECT_TRUE(h.ui->isDisabled(byRole("button", "Disbursement (out) −")));
  EXPECT_TRUE(h.ui->isDisabled(byRole("button", "Receipt (in) +")));
  h.ui->sendEvent("click", "drawer.cashOut");  // a second click while it runs
  h.advance(50);
  ASSERT_EQ(h.server.requestsTo("POST", "/api/drawer/movement").size(), 1u);
  EXPECT_EQ(textOf(byTestId("drawer-record-status")), "The drawer holds less than that.");
  EXPECT_TRUE(h.ui->get(byTestId("drawer-record-status")).attr("class")->find("tone-red") != std::string::npos);
  // The fields survive the refusal, so the second attempt below goes out without typing anything
  // again.
  EXPECT_EQ(h.ui->valueOf(byLabel("amount")), "80");
  EXPECT_EQ(h.ui->valueOf(byLabel("reason (e.g. supplier payment, bank drop)")), "bank drop");

  h.server.on("POST", "/api/drawer/movement", ScriptedAnswer::json(200, {{"voucherNo", "MP-0002"}, {"balanceMinor", 4200}}));
  // The clock moves by 0 ms from here to the check, so an additional balance read stems from the
  // recording and not from the ten-second rhythm.
  const auto balanceReads = h.server.requestsTo("GET", "/api/drawer/balance").size();
  h.ui->click(byRole("button", "Disbursement (out) −"));
  h.advance(0);
  EXPECT_EQ(json::parse(*h.server.requestsTo("POST", "/api/drawer/movement").back().body)["type"], "cash_out");
  EXPECT_EQ(textOf(byTestId("drawer-record-status")), "MP-0002 recorded. Drawer now 42.00.");
  EXPECT_EQ(h.ui->valueOf(byLabel("amount")), "");
  EXPECT_EQ(h.ui->valueOf(byLabel("reason (e.g. supplier payment, bank drop)")), "");
  EXPECT_GT(h.server.requestsTo("GET", "/api/drawer/balance").size(), balanceReads);  // the drawer is read again

  // An answer without its figures still says the movement was recorded.
  h.server.on("POST", "/api/drawer/movement", ScriptedAnswer::json(200, {{"voucherNo", nullptr}, {"balanceMinor", "lots"}}));
  // The reason is still empty after the success above, and the movement is sent all the same: an
  // empty reason does not hold it back.
  h.ui->type(byLabel("amount"), "1");
  h.ui->click(byRole("button", "Receipt (in) +"));
  h.advance(0);
  EXPECT_EQ(textOf(byTestId("drawer-record-status")), "— recorded. Drawer now —.");
}

// ---- the drawer now ---------------------------------------------------------------------------------

TEST_F(Drawer, WithoutAShiftOnlyTheBalance) {
  open();
  EXPECT_EQ(textOf(byTestId("drawer-balance")), "€50.00");
  EXPECT_EQ(textOf(byTestId("drawer-shift")), "No shift open — the drawer carries the last shift's closing balance.");
  EXPECT_FALSE(exists(byTestId("drawer-this-shift")));
  EXPECT_FALSE(exists(byTestId("drawer-lines")));
  // Without an open shift there is nothing to report on, so the report is not even asked for.
  EXPECT_TRUE(h.server.requestsTo("GET", "/api/shift/report").empty());
  // The balance is read every 10 s.
  h.advance(10'000);
  EXPECT_EQ(h.server.requestsTo("GET", "/api/drawer/balance").size(), 2u);
}

TEST_F(Drawer, WithAShiftOpenTheShiftsNetAndLines) {
  h.server.on("GET", "/api/shift/current",
              ScriptedAnswer::json(200, {{"open", {{"operator", "operator1"}, {"startedAt", "2025-12-15T08:00:00Z"}}},
                                         {"isMine", true}}));
  h.server.on("GET", "/api/shift/report",
              ScriptedAnswer::json(200, {{"currency", "EUR"}, {"paymentCount", 4}, {"openingFloatMinor", 5000},
                                         {"cashTotalMinor", 0}, {"cashAddedMinor", 2000}, {"cashRemovedMinor", 2000},
                                         {"expectedDrawerMinor", 5000}}));
  open();
  EXPECT_EQ(textOf(byTestId("drawer-shift")), "Open shift: operator1 · Today 08:00");
  // The float of 5000 plus 0 taken, plus 2000 added, minus 2000 removed is the expected 5000, so
  // the shift's net is 0. Zero is written with a plus and in green, like a gain.
  EXPECT_EQ(textOf(byTestId("drawer-this-shift")), "This shift: +€0.00");
  EXPECT_NE(h.ui->get(byTestId("drawer-this-shift")).children().back().attr("class")->find("tone-green"), std::string::npos);
  std::vector<std::string> values;
  for (const auto* v : withClass(h.ui->get(byTestId("drawer-lines")), "lv-value")) values.push_back(v->textContent());
  EXPECT_EQ(values, (std::vector<std::string>{"€50.00", "€0.00", "€20.00", "-€20.00", "€50.00"}));
  // Read every 10 s while the shift is open.
  const auto reports = h.server.requestsTo("GET", "/api/shift/report").size();
  h.advance(10'000);
  EXPECT_EQ(h.server.requestsTo("GET", "/api/shift/report").size(), reports + 1);
}

// ---- today ------------------------------------------------------------------------------------------

TEST_F(Drawer, TodayListsTheTillsCashAndSumsIt) {
  // Each event covers one rule. The card payment, the other till's payment and the vehicle entry
  // stay out of the list. An event that names no till counts for the booth, and a payment that
  // names no tender is kept. An unreadable amount or a null payload still gets its row, with a
  // dash for the figure.
  h.server.on("GET", "/api/events",
              ScriptedAnswer::json(200, {{"events",
                                          {event("1", "payment", "08:10:00", {{"tender", "cash"}, {"amountMinor", 300}, {"currency", "EUR"}},
                                                 {{"identity", "T-1"}}),
                                           event("2", "payment", "08:20:00", {{"tender", "card"}, {"amountMinor", 900}}),
                                           event("3", "carwash_payment", "08:30:00",
                                                 {{"till", "carwash"}, {"tender", "cash"}, {"amountMinor", 1200}}),
                                           event("4", "cash_in", "09:00:00",
                                                 {{"till", "booth"}, {"amountMinor", 2000}, {"currency", "EUR"}, {"voucherNo", "MA-1"}, {"reason", "float"}}),
                                           event("5", "cash_out", "09:30:00", {{"amountMinor", 2500}, {"voucherNo", "MP-1"}}),
                                           event("6", "vehicle_entry", "09:40:00", json::object()),
                                           event("7", "payment", "10:00:00", {{"amountMinor", "lots"}}),
                                           event("8", "cash_in", "10:05:00", nullptr)}}}));
  open();
  EXPECT_EQ(urls("GET", "/api/events").front(), "/api/events?limit=1000&since=2025-12-15T00%3A00%3A00.000Z&till=booth");
  EXPECT_EQ(texts(byTestId("drawer-today-row")),
            (std::vector<std::string>{"08:10Payment · T-1€3.00", "09:00Receipt (in) + MA-1€20.00",
                                      "09:30Disbursement (out) − MP-1-25.00", "10:00Payment—", "10:05Receipt (in) +—"}));
  // The payments are events 1 and 7: the second is counted although its amount is unreadable, and
  // only the 300 is summed. The last figure is receipts less disbursements, 2000 - 2500 = -500.
  // The euro sign appears although event 5 has no currency; its own row shows a bare "-25.00".
  EXPECT_EQ(textOf(byTestId("drawer-today-sums")), "2 payments · €3.00 · -€5.00");
  const auto rows = h.ui->findAll(byTestId("drawer-today-row"));
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(*rows[1]->children().at(1).attr("title"), "float");  // the reason as the label's tooltip
  // Read again every 15 s.
  h.advance(15'000);
  EXPECT_EQ(h.server.requestsTo("GET", "/api/events").size(), 2u);
}

TEST_F(Drawer, TodayPagesThroughABusyDayWithoutCountingAnEventTwice) {
  // A page filled to the limit of 1000, newest first and one second apart: i = 0 is 11:59:59 and i
  // = 60 is 11:58:59. A full page is what makes the view ask for an older one.
  json full = json::array();
  for (int i = 0; i < 1000; ++i) {
    char time[16];
    std::snprintf(time, sizeof time, "11:%02d:%02d", 59 - i / 60 % 60, 59 - i % 60);
    full.push_back(event("p" + std::to_string(i), "payment", time, {{"tender", "cash"}, {"amountMinor", 100}}));
  }
  // The second request reaches up to the oldest time already read, so that event comes back with
  // the same id, "p999", and has to be dropped. This page is far below the limit, which ends the
  // reading after two requests.
  json rest = {full.back(),  // the oldest of the first page again
               event("q1", "payment", "08:00:00", {{"tender", "cash"}, {"amountMinor", 50}})};
  h.server.onSequence("GET", "/api/events",
                      {ScriptedAnswer::json(200, {{"events", full}}), ScriptedAnswer::json(200, {{"events", rest}})});
  open();
  const auto asked = urls("GET", "/api/events");
  ASSERT_EQ(asked.size(), 2u);
  // The last event of the first page has i = 999: minute 59 - 16 = 43 and second 59 - 39 = 20,
  // hence 11:43:20, percent-encoded.
  EXPECT_NE(asked[1].find("&until=2025-12-15T11%3A43%3A20Z"), std::string::npos) << asked[1];
  // 1000 payments of 100 and one of 50 make 100050 cents. Counting the repeated event again would
  // give 1002 payments and 1001.50.
  EXPECT_EQ(textOf(byTestId("drawer-today-sums")), "1001 payments · 1000.50");
}

TEST_F(Drawer, AFailedReadShowsTheErrorInsteadOfAnEmptyPanel) {
  // Three different messages, so that a panel showing another panel's error would be noticed.
  h.server.on("GET", "/api/events", ScriptedAnswer::json(500, {{"error", "ledger offline"}}));
  h.server.on("GET", "/api/drawer/movements", ScriptedAnswer::json(500, {{"error", "movements offline"}}));
  h.server.on("GET", "/api/shifts", ScriptedAnswer::json(500, {{"error", "history offline"}}));
  open();
  h.advance(2'000);  // after the cache's retry
  EXPECT_EQ(textOf(byTestId("drawer-today-empty")), "ledger offline");
  EXPECT_EQ(textOf(byTestId("drawer-movements-empty")), "movements offline");
  EXPECT_EQ(textOf(byTestId("drawer-history-empty")), "history offline");
}

// ---- movements and their review --------------------------------------------------------------------

TEST_F(Drawer, ACashierSeesTheirMovementsWithoutFiltersOrActions) {
  // The first reason holds markup, which must appear as plain text. The second is empty and
  // becomes a dash, followed by the reviewer and the note. The third amount is the text "12", not
  // a number, so it is shown as missing instead of being converted.
  h.server.on("GET", "/api/drawer/movements",
              ScriptedAnswer::json(200, {{"movements",
                                          {movement("1", "cash_in", 2000, "pending", {{"reason", "<b>float</b>"}}),
                                           movement("2", "cash_out", 1250, "denied",
                                                    {{"reviewedBy", "supervisor"}, {"reviewNote", "no receipt"}, {"reason", ""}}),
                                           movement("3", "cash_in", 0, "authorized", {{"amountMinor", "12"}})}}}));
  open();
  EXPECT_EQ(textOf(byRole("heading", "My cash movements")), "My cash movements");
  EXPECT_FALSE(exists(byTestId("drawer-filter")));
  EXPECT_FALSE(exists(byTestId("drawer-pending")));
  EXPECT_FALSE(exists(byTestId("drawer-authorize")));
  EXPECT_EQ(texts(byTestId("drawer-movement")),
            (std::vector<std::string>{"Today 09:30Receipt (in) + MA-1€20.00<b>float</b>pending",
                                      "Today 09:30Disbursement (out) − MP-2-€12.50—deniedsupervisor · no receipt",
                                      "Today 09:30Receipt (in) + MA-3—float top-upauthorized"}));
  EXPECT_EQ(urls("GET", "/api/drawer/movements"), std::vector<std::string>{"/api/drawer/movements?till=booth"});
}

TEST_F(Drawer, AReviewerFiltersCountsPendingAuthorizesWithANoteAndDeniesInTwoClicks) {
  // Three of the four are pending, and the badge counts the one with the empty id as well. That
  // one gets no actions, because a review names its movement by id.
  const json list = {{"movements",
                      {movement("1", "cash_in", 2000, "pending"), movement("2", "cash_out", 1250, "pending"),
                       movement("3", "cash_in", 500, "authorized", {{"reviewedBy", "supervisor"}}),
                       movement("", "cash_in", 100, "pending")}}};
  h.server.on("GET", "/api/drawer/movements", ScriptedAnswer::json(200, list));
  h.server.on("POST", "/api/drawer/review", ScriptedAnswer::json(200, {{"ok", true}}, 30));
  open(supervisor());
  EXPECT_EQ(textOf(byRole("heading", "Cash movements")), "Cash movements");
  EXPECT_EQ(textOf(byTestId("drawer-pending")), "3 pending");
  EXPECT_EQ(h.ui->findAll(byTestId("drawer-authorize")).size(), 2u);  // not for the one without an id

  // Authorize with a note typed first (the note field opens with the first Deny click).
  auto rows = [&] { return h.ui->findAll(byTestId("drawer-movement")); };
  // The third argument is the movement's id. The first Deny only opens the note field; nothing is
  // sent until a second Deny or an Authorize, and either takes the note along, trimmed.
  h.ui->sendEvent("click", "drawer.deny", "1");
  ASSERT_TRUE(exists(byTestId("drawer-deny-note")));
  EXPECT_TRUE(h.server.requestsTo("POST", "/api/drawer/review").empty());
  h.ui->type(byTestId("drawer-deny-note"), "  counted twice ");
  h.ui->sendEvent("click", "drawer.authorize", "1");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("drawer-authorize")));
  // The answer takes 30 ms, so this click falls into the running review and must not send a second
  // one.
  h.ui->sendEvent("click", "drawer.authorize", "1");
  h.advance(30);
  auto reviews = h.server.requestsTo("POST", "/api/drawer/review");
  ASSERT_EQ(reviews.size(), 1u);
  EXPECT_EQ(json::parse(*reviews[0].body), (json{{"refId", "1"}, {"decision", "authorize"}, {"note", "counted twice"}}));

  // Deny without a note: two clicks, the note left out.
  h.ui->sendEvent("click", "drawer.deny", "2");
  h.ui->sendEvent("click", "drawer.deny", "2");
  h.advance(30);
  reviews = h.server.requestsTo("POST", "/api/drawer/review");
  ASSERT_EQ(reviews.size(), 2u);
  // An empty note is left out of the body altogether, not sent as an empty string.
  EXPECT_EQ(json::parse(*reviews[1].body), (json{{"refId", "2"}, {"decision", "deny"}}));
  EXPECT_EQ(rows().size(), 4u);

  // Filtering asks the server for that state; a list of authorized movements has no pending badge.
  h.server.on("GET", "/api/drawer/movements", ScriptedAnswer::json(200, {{"movements", {movement("3", "cash_in", 500, "authorized")}}}));
  h.ui->sendEvent("click", "drawer.filter", "authorized");
  EXPECT_EQ(urls("GET", "/api/drawer/movements").back(), "/api/drawer/movements?status=authorized&till=booth");
  EXPECT_FALSE(exists(byTestId("drawer-pending")));
  // Lets the unfiltered list read earlier grow old, so that going back to "all" has to ask the
  // server again; otherwise the last request could still be the filtered one.
  h.advance(6'000);
  h.ui->sendEvent("click", "drawer.filter", "all");
  EXPECT_EQ(urls("GET", "/api/drawer/movements").back(), "/api/drawer/movements?till=booth");
}

TEST_F(Drawer, ARefusedReviewShowsTheServersWordsAndKeepsTheActions) {
  h.server.on("GET", "/api/drawer/movements", ScriptedAnswer::json(200, {{"movements", {movement("1", "cash_in", 2000, "pending")}}}));
  // A refusal decides nothing on screen: the status stays "pending" and the button is usable again
  // once the answer has arrived.
  h.server.on("POST", "/api/drawer/review", ScriptedAnswer::json(409, {{"error", "Already reviewed by supervisor2."}}));
  open(supervisor());
  h.ui->click(byTestId("drawer-authorize"));
  h.advance(0);
  EXPECT_EQ(textOf(byTestId("drawer-review-error")), "Already reviewed by supervisor2.");
  EXPECT_FALSE(h.ui->isDisabled(byTestId("drawer-authorize")));
  EXPECT_EQ(textOf(byTestId("drawer-status")), "pending");
}

// ---- closed shifts ----------------------------------------------------------------------------------

TEST_F(Drawer, ClosedShiftsShowTheirCashAndTheOperatorWhenTheyAreEveryones) {
  // The figures add up: 5000 float + 12000 taken + 1000 added - 250 removed = 17750.
  json shift = {{"operator", "operator2"}, {"startedAt", "2025-12-14T07:00:00Z"}, {"currency", "EUR"},
                {"openingFloatMinor", 5000}, {"cashTotalMinor", 12000},         {"cashAddedMinor", 1000},
                {"cashRemovedMinor", 250},  {"expectedDrawerMinor", 17750}};
  json plain = shift;
  // A zero and a missing figure both drop their part from the card. The expected 17750 is
  // deliberately left as it was, so the second card shows that the total is the server's figure
  // and not a sum made by the view.
  plain["cashAddedMinor"] = 0;
  plain["cashRemovedMinor"] = nullptr;
  json many = json::array({shift, plain});
  // This makes 62 shifts, of which the page shows the first 50.
  for (int i = 0; i < 60; ++i) many.push_back(plain);
  h.server.on("GET", "/api/shifts", ScriptedAnswer::json(200, {{"shifts", many}, {"scope", "all"}}));
  open(supervisor());
  const auto cards = texts(byTestId("drawer-shift-card"));
  ASSERT_EQ(cards.size(), 50u);
  EXPECT_EQ(cards[0], "operator2 · Yesterday 07:00€177.50€50.00 → +€120.00 +€10.00 \xE2\x88\x92€2.50");
  EXPECT_EQ(cards[1], "operator2 · Yesterday 07:00€177.50€50.00 → +€120.00");
}


}  // namespace
}  // namespace cash
