/*
 * Exercises the shift requests, the answer readers, the cache invalidation and TillShiftWatch
 * against a scripted server. The Records fixture ties client, transport and cache to one virtual
 * clock, and its tests advance that clock before they look at an answer. The reader tests need
 * none of this and hand JSON straight to the parse functions. The cache tests judge by the number
 * of requests the scripted server has received: a second one for a path means that its entry was
 * refetched.
 */
#include "cash/shift_records.hpp"

#include "core/testing/raw_query.hpp"

#include <gtest/gtest.h>

#include "core/testing/scripted_transport.hpp"
#include "core/testing/virtual_clock.hpp"

namespace cash {
namespace {

using core::testing::ScriptedAnswer;
using nlohmann::json;

// The order of the members matters: the later ones refer to earlier ones, and destruction runs
// backwards, so the cache goes first while the client its cancel callback uses still exists.
struct Records : ::testing::Test {
  core::testing::VirtualClock clock;
  core::testing::ScriptedTransport server{clock};
  core::ApiClient api{server};
  core::ServerCache cache{clock, [this](core::RequestId id) { api.cancel(id); }};

  void SetUp() override {
    api.setServerBaseUrl("http://10.1.1.1:3000");
    api.setCsrfToken("csrf-1");
  }
};

// ---- the requests the server receives ---------------------------------------------------------

TEST_F(Records, EachOperationSendsItsRequestWithTheTillOnlyWhenItIsNotTheBooth) {
  // An absent body means that the request must carry none, not that the body goes unchecked.
  struct Case {
    const char* name;
    std::function<void(core::ApiCallback)> call;
    const char* method;
    const char* url;
    std::optional<json> body;
  };
  // Reads name the till in the URL only for the wash, while open and close name it in the body for
  // both tills.
  const std::vector<Case> cases = {
      {"tills", [&](auto done) { fetchTills(api, done); }, "GET", "http://10.1.1.1:3000/api/shift/tills", std::nullopt},
      {"status booth", [&](auto done) { fetchShiftStatus(api, "booth", done); }, "GET",
       "http://10.1.1.1:3000/api/shift/current", std::nullopt},
      {"status wash", [&](auto done) { fetchShiftStatus(api, "carwash", done); }, "GET",
       "http://10.1.1.1:3000/api/shift/current?till=carwash", std::nullopt},
      {"report booth", [&](auto done) { fetchShiftReport(api, "booth", done); }, "GET",
       "http://10.1.1.1:3000/api/shift/report", std::nullopt},
      {"report wash", [&](auto done) { fetchShiftReport(api, "carwash", done); }, "GET",
       "http://10.1.1.1:3000/api/shift/report?till=carwash", std::nullopt},
      {"open booth", [&](auto done) { openShift(api, "booth", done); }, "POST", "http://10.1.1.1:3000/api/shift/open",
       json{{"till", "booth"}}},
      {"open wash", [&](auto done) { openShift(api, "carwash", done); }, "POST", "http://10.1.1.1:3000/api/shift/open",
       json{{"till", "carwash"}}},
      {"close booth", [&](auto done) { closeShift(api, "booth", done); }, "POST",
       "http://10.1.1.1:3000/api/shift/close", json{{"till", "booth"}}},
      {"close wash", [&](auto done) { closeShift(api, "carwash", done); }, "POST",
       "http://10.1.1.1:3000/api/shift/close", json{{"till", "carwash"}}},
  };
  for (const auto& c : cases) {
    // The transport keeps its requests across the cases, so each case is measured against the
    // count before it. The clock is not advanced, because a request is listed as soon as it is
    // sent.
    const std::size_t before = server.requests().size();
    c.call([](core::ApiResult) {});
    ASSERT_EQ(server.requests().size(), before + 1) << c.name;
    const auto& r = server.requests().back();
    EXPECT_EQ(r.method, c.method) << c.name;
    EXPECT_EQ(r.url, c.url) << c.name;
    if (c.body) {
      ASSERT_TRUE(r.body.has_value()) << c.name;
      EXPECT_EQ(json::parse(*r.body), *c.body) << c.name;
    } else {
      EXPECT_FALSE(r.body.has_value()) << c.name;
    }
  }
}

TEST_F(Records, AReportAnswerOf204OrNullMeansNoShiftAndAFailureCarriesTheServersMessage) {
  // The two reads below take these answers in turn: first a 204 with no body, then a 200 whose
  // body is null.
  server.onSequence("GET", "/api/shift/report",
                    {ScriptedAnswer{204, "", {}, 0, false, {}}, ScriptedAnswer::json(200, nullptr)});
  server.on("POST", "/api/shift/open",
            ScriptedAnswer::json(409, {{"error", "besa has an open shift on this till; only one shift may be open at a time."}}));
  std::vector<core::ApiResult> results;
  fetchShiftReport(api, "booth", [&](core::ApiResult r) { results.push_back(r); });
  fetchShiftReport(api, "booth", [&](core::ApiResult r) { results.push_back(r); });
  openShift(api, "booth", [&](core::ApiResult r) { results.push_back(r); });
  clock.advance(10);
  ASSERT_EQ(results.size(), 3u);
  // A 204 is a success; the missing shift shows only when the value is read, because it is not an
  // object.
  EXPECT_TRUE(results[0].ok());
  EXPECT_FALSE(ShiftReport::fromAnswer(&results[0].value).has_value());
  EXPECT_FALSE(ShiftReport::fromAnswer(&results[1].value).has_value());
  ASSERT_FALSE(results[2].ok());
  EXPECT_EQ(results[2].error->message, "besa has an open shift on this till; only one shift may be open at a time.");
}

// ---- tolerant reading ---------------------------------------------------------------------------

TEST(TillStateList, KeepsTheServersOrderAndSkipsEntriesWithoutATill) {
  // Of the seven entries three survive. The others fall to the till check: one has none, one is a
  // bare string, one has the number 7 and one the empty text. The wash stands before the booth, so
  // sorting by name would show.
  const json answer = {{"tills",
                        {{{"till", "carwash"}, {"open", nullptr}, {"canWork", true}, {"isMine", false}},
                         {{"till", "booth"}, {"open", {{"operator", "ana"}}}, {"canWork", true}, {"isMine", true}},
                         {{"open", nullptr}},
                         "booth",
                         {{"till", 7}},
                         {{"till", ""}},
                         {{"till", "extra"}, {"open", json::object()}, {"canWork", "yes"}, {"isMine", 1}}}}};
  const auto tills = TillState::listFromAnswer(&answer);
  ASSERT_EQ(tills.size(), 3u);
  EXPECT_EQ(tills[0].till, "carwash");
  EXPECT_FALSE(tills[0].open);
  EXPECT_TRUE(tills[0].canWork);
  EXPECT_EQ(tills[1].till, "booth");
  EXPECT_TRUE(tills[1].open);
  EXPECT_TRUE(tills[1].isMine);
  // Mistyped flags count as false; any open value other than null is an open shift.
  EXPECT_EQ(tills[2].till, "extra");
  EXPECT_TRUE(tills[2].open);
  EXPECT_FALSE(tills[2].canWork);
  EXPECT_FALSE(tills[2].isMine);

  // These are answers without a usable list; the check after the loop passes a null pointer, which
  // stands for no answer at all.
  for (const json& bad : {json(nullptr), json::array(), json{{"tills", "booth"}}, json{{"tills", nullptr}}}) {
    EXPECT_TRUE(TillState::listFromAnswer(&bad).empty()) << bad.dump();
  }
  EXPECT_TRUE(TillState::listFromAnswer(nullptr).empty());
}

TEST(ShiftStatusReading, WrongTypesCountAsMissing) {
  // drawerMinor is the float 12500.0 here: a whole number counts as an integer and reads as 12500,
  // whereas the report test further down shows 12.5 as absent.
  const json good = {{"open", {{"operator", "besa"}, {"startedAt", "2025-12-15T08:00:00Z"}}},
                     {"isMine", false}, {"canWork", true}, {"drawerMinor", 12500.0}, {"currency", "EUR"}};
  const ShiftStatus s = ShiftStatus::fromJson(good);
  EXPECT_TRUE(s.open);
  EXPECT_EQ(s.operatorName, "besa");
  EXPECT_EQ(s.startedAt, "2025-12-15T08:00:00Z");
  EXPECT_FALSE(s.isMine);
  EXPECT_TRUE(s.canWork);
  EXPECT_EQ(s.drawerMinor, 12500);
  EXPECT_EQ(s.currency, "EUR");

  // Each field has the wrong type or is empty. open is still an object, so the shift counts as
  // open although neither its operator nor its start can be read.
  const json odd = {{"open", {{"operator", 12}, {"startedAt", nullptr}}},
                    {"isMine", "true"}, {"canWork", 1}, {"drawerMinor", "125"}, {"currency", ""}};
  const ShiftStatus o = ShiftStatus::fromJson(odd);
  EXPECT_TRUE(o.open);
  EXPECT_FALSE(o.operatorName.has_value());
  EXPECT_FALSE(o.startedAt.has_value());
  EXPECT_FALSE(o.isMine);
  EXPECT_FALSE(o.canWork);
  EXPECT_FALSE(o.drawerMinor.has_value());
  EXPECT_FALSE(o.currency.has_value());

  EXPECT_FALSE(ShiftStatus::fromJson(json::array({1, 2})).open);
  EXPECT_FALSE(ShiftStatus::fromJson(json{{"open", nullptr}}).open);
}

TEST(TillShiftStateReading, DerivesTheThreeStatesAndLoading) {
  struct Case {
    const char* name;
    std::optional<json> answer;
    bool loading;
    bool hasStatus, isOpen, isMine, blocked, canWork;
    std::optional<std::string> heldBy;
  };
  // In "held, mine missing" the empty open object makes isOpen true and the missing isMine false,
  // so blocked is true while heldBy stays absent. "not an object" is an answer, so it is neither
  // loading nor a status.
  const std::vector<Case> cases = {
      {"not answered yet", std::nullopt, true, false, false, false, false, false, std::nullopt},
      {"no shift", json{{"open", nullptr}, {"isMine", false}, {"canWork", true}}, false, true, false, false, false, true,
       std::nullopt},
      {"mine", json{{"open", {{"operator", "ana"}}}, {"isMine", true}, {"canWork", true}}, false, true, true, true,
       false, true, "ana"},
      {"another operator's", json{{"open", {{"operator", "besa"}}}, {"isMine", false}}, false, true, true, false, true,
       false, "besa"},
      {"held, mine missing", json{{"open", json::object()}}, false, true, true, false, true, false, std::nullopt},
      {"not an object", json("down"), false, false, false, false, false, false, std::nullopt},
  };
  for (const auto& c : cases) {
    const TillShiftState s = TillShiftState::fromAnswer(c.answer ? &*c.answer : nullptr, c.loading);
    // loading serves as input and expectation alike, which holds because its one true case has no
    // answer; with an answer, true would come back as false.
    EXPECT_EQ(s.loading, c.loading) << c.name;
    EXPECT_EQ(s.status.has_value(), c.hasStatus) << c.name;
    EXPECT_EQ(s.isOpen, c.isOpen) << c.name;
    EXPECT_EQ(s.isMine, c.isMine) << c.name;
    EXPECT_EQ(s.blockedByOther, c.blocked) << c.name;
    EXPECT_EQ(s.canWork, c.canWork) << c.name;
    EXPECT_EQ(s.heldBy, c.heldBy) << c.name;
  }
}

TEST(ShiftReportReading, ReadsEveryFigureAndToleratesMissingOrWrongOnes) {
  // The drawer figures agree with each other, 5000 + 1850 + 1000 - 300 = 7550, but the reader
  // copies expectedDrawerMinor as sent and calculates nothing.
  const json z = {{"till", "booth"},
                  {"operator", "ana"},
                  {"startedAt", "2025-12-15T08:00:00Z"},
                  {"asOf", "2025-12-15T11:59:00Z"},
                  {"currency", "EUR"},
                  {"paymentCount", 3},
                  {"cashTotalMinor", 1850},
                  {"cardTotalMinor", 400},
                  {"ticketTotalMinor", 1200},
                  {"subscriptionTotalMinor", 650},
                  {"subscriptionSalesMinor", 500},
                  {"subscriptionWindowMinor", 150},
                  {"chargesByModuleMinor", {{"carwash", 600}, {"validation", 0}, {"kiosk", "12"}, {"bar", -50}}},
                  {"openingFloatMinor", 5000},
                  {"cashAddedMinor", 1000},
                  {"cashRemovedMinor", 300},
                  {"expectedDrawerMinor", 7550},
                  {"printed", true}};
  // Without the text the charges stay in name order: bar, carwash, kiosk, validation.
  const auto r = ShiftReport::fromAnswer(&z);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->till, "booth");
  EXPECT_EQ(r->operatorName, "ana");
  EXPECT_EQ(r->asOf, "2025-12-15T11:59:00Z");
  EXPECT_EQ(r->paymentCount, 3);
  EXPECT_EQ(r->cashTotalMinor, 1850);
  EXPECT_EQ(r->subscriptionWindowMinor, 150);
  EXPECT_EQ(r->cashRemovedMinor, 300);
  EXPECT_EQ(r->expectedDrawerMinor, 7550);
  EXPECT_TRUE(r->printed);
  // Only charges above 0 make rows; a charge that is not a number counts as 0.
  EXPECT_EQ(r->moduleChargeRows(), (std::vector<std::pair<std::string, std::int64_t>>{{"carwash", 600}}));

  // 12.5 is not a whole number and so gives no amount. The braces around 1 and 2 make a JSON
  // array, not an object, so no module charge is read.
  const json odd = {{"operator", nullptr}, {"currency", ""}, {"paymentCount", "3"}, {"cashTotalMinor", 12.5},
                    {"chargesByModuleMinor", {1, 2}}, {"printed", "yes"}};
  const auto o = ShiftReport::fromAnswer(&odd);
  ASSERT_TRUE(o.has_value());
  EXPECT_FALSE(o->operatorName.has_value());
  EXPECT_FALSE(o->currency.has_value());
  EXPECT_FALSE(o->paymentCount.has_value());
  EXPECT_FALSE(o->cashTotalMinor.has_value());
  EXPECT_TRUE(o->moduleChargeRows().empty());
  EXPECT_FALSE(o->printed);

  for (const json& none : {json(nullptr), json::array(), json("closed"), json(0)}) {
    EXPECT_FALSE(ShiftReport::fromAnswer(&none).has_value()) << none.dump();
  }
  EXPECT_FALSE(ShiftReport::fromAnswer(nullptr).has_value());
}

// ---- cache keys, invalidation and the watch -----------------------------------------------------

TEST_F(Records, AShiftChangeRefetchesTheShiftHistoryDrawerEventsAndOccupancyButNothingElse) {
  // The first six keys lie under the five invalidated prefixes, two of them under shift; the last
  // two must stay untouched.
  const std::vector<std::pair<core::CacheKey, std::string>> watched = {
      {shiftCurrentKey("booth"), "/api/shift/current"},
      {xReportKey("close-confirm", "carwash"), "/api/shift/report"},
      {{"shifts", "week"}, "/api/shifts"},
      {{"drawer", "booth"}, "/api/drawer"},
      {{"events"}, "/api/events"},
      {{"occupancy"}, "/api/occupancy"},
      {{"tariff"}, "/api/tariff"},
      {{"shift-events", "x"}, "/api/shift-events"},
  };
  // The queries are held to the end of the test so that their keys stay watched while the cache is
  // invalidated.
  std::vector<core::Query<json>> subs;
  for (const auto& [key, path] : watched) {
    server.on("GET", path, ScriptedAnswer::json(200, json::object()));
    subs.push_back(cache.watch(core::testing::rawGet(api, key, path)));
  }
  clock.advance(10);
  auto count = [&](const std::string& path) { return server.requestsTo("GET", path).size(); };
  // One read each is the baseline; only against it does a count of 2 prove a refetch.
  for (const auto& [key, path] : watched) ASSERT_EQ(count(path), 1u) << path;

  invalidateAfterShiftChange(cache);
  clock.advance(10);
  for (const char* path :
       {"/api/shift/current", "/api/shift/report", "/api/shifts", "/api/drawer", "/api/events", "/api/occupancy"}) {
    EXPECT_EQ(count(path), 2u) << path;
  }
  EXPECT_EQ(count("/api/tariff"), 1u);
  EXPECT_EQ(count("/api/shift-events"), 1u);  // a resource of its own, not under "shift"
}

TEST_F(Records, TheWatchReadsOneTillAndSwitchesOnlyWhenTheTillChanges) {
  server.on("GET", "/api/shift/current",
            ScriptedAnswer::json(200, {{"open", {{"operator", "ana"}}}, {"isMine", true}, {"canWork", true}}, 50));
  // The wash answer is registered under the full URL with its query, which tells it apart from the
  // booth's read of the same path.
  server.on("GET", "http://10.1.1.1:3000/api/shift/current?till=carwash",
            ScriptedAnswer::json(200, {{"open", nullptr}, {"canWork", true}}, 50));
  TillShiftWatch watch;
  EXPECT_TRUE(watch.state().loading);  // nothing subscribed yet

  // No till is given, so the default booth applies; the later call that names "booth" therefore
  // meets the same till and returns early.
  watch.start(cache, api);
  EXPECT_TRUE(watch.state().loading);
  clock.advance(60);
  TillShiftState s = watch.state();
  EXPECT_FALSE(s.loading);
  EXPECT_TRUE(s.isMine);
  EXPECT_EQ(s.heldBy, "ana");

  watch.start(cache, api, "booth");  // the same till: no new read
  clock.advance(60);
  EXPECT_EQ(server.requests().size(), 1u);

  watch.start(cache, api, "carwash");
  clock.advance(60);
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests().back().url, "http://10.1.1.1:3000/api/shift/current?till=carwash");
  s = watch.state();
  EXPECT_FALSE(s.isOpen);
  EXPECT_TRUE(s.canWork);
  EXPECT_EQ(watch.till(), "carwash");

  watch.stop();
  // Releasing the hold brings back the state from before the first start, although the last answer
  // had arrived.
  EXPECT_FALSE(watch.active());
  EXPECT_TRUE(watch.state().loading);
}

}  // namespace
}  // namespace cash
