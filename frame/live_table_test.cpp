// The live table as the interface wires it: the state every interface keeps and the features'
// rows (frame/route_views.cpp). Each message kind updates its part of the state and makes stale
// the cached answers the views hold, and a burst of messages refetches a key at most once a
// second.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/api_client.hpp"
#include "core/live_routes.hpp"
#include "core/testing/raw_query.hpp"
#include "core/testing/scripted_transport.hpp"
#include "core/testing/virtual_clock.hpp"
#include "frame/features.hpp"

namespace frame {
namespace {

using json = nlohmann::json;
using core::testing::ScriptedAnswer;

// Members are built in this order and destroyed in reverse. The cache's callback uses api, so api
// stands before it and outlives it; the pacer in turn needs cache and clock.
struct LiveTable : ::testing::Test {
  core::testing::VirtualClock clock;
  core::testing::ScriptedTransport server{clock};
  core::ApiClient api{server};
  core::ServerCache cache{clock, [this](core::RequestId id) { api.cancel(id); }};
  core::LiveState state;
  core::LiveRoutes routes;
  core::InvalidationPacer pacer{cache, clock};
  Features features = defaultFeatures();
  std::vector<core::Query<json>> views;

  // The cached reads a booth, a wash view and the footer hold, by the path each one fetches.
  const std::map<std::string, core::CacheKey> reads = {
      {"/api/events", {"events", "2025-12-15T06:00:00Z"}},
      {"/api/occupancy", {"occupancy"}},
      {"/api/sessions/active", {"active-sessions"}},
      {"/api/shift/current", {"shift", "current", "booth"}},
      {"/api/shift/carwash", {"shift", "current", "carwash"}},
      {"/api/devices/status", {"device-status"}},
  };

  // Each path gets its scripted answer before the watch that reads it, and the closing 1 ms step
  // lets the first round of reads finish, so that a test counts only what its own messages cause.
  LiveTable() {
    api.setServerBaseUrl("http://srv:3000");
    core::addLiveStateRoutes(routes, state);
    core::LiveWiring wiring{routes, state, pacer};
    for (const auto& add : features.liveRoutes) add(wiring);
    for (const auto& [path, key] : reads) {
      server.on("GET", path, ScriptedAnswer::json(200, {{"ok", true}}));
      views.push_back(cache.watch(core::testing::rawGet(api, key, path)));
    }
    clock.advance(1);
  }
  // Counts every GET since the fixture was built, the first read of each path included; so tests
  // take a mark and compare against it.
  std::map<std::string, std::size_t> readCounts() const {
    std::map<std::string, std::size_t> out;
    for (const auto& [path, key] : reads) out[path] = server.requestsTo("GET", path).size();
    return out;
  }
  // Paths with no new request are left out rather than listed as 0, so comparing the whole map
  // also shows that nothing else was refetched. `mark` must come from readCounts(), since at()
  // throws for a path it lacks.
  std::map<std::string, std::size_t> refetchedSince(const std::map<std::string, std::size_t>& mark) const {
    std::map<std::string, std::size_t> out;
    for (const auto& [path, n] : readCounts()) {
      if (n > mark.at(path)) out[path] = n - mark.at(path);
    }
    return out;
  }
};

json ledger(const std::string& id, const std::string& type) {
  return {{"kind", "ledger"}, {"event", {{"id", id}, {"index", 1}, {"type", type}, {"occurredAt", "2025-12-15T12:00:00Z"}}}};
}

TEST_F(LiveTable, EachMessageKindMakesItsKeysStale) {
  struct Case {
    std::string name;
    json message;
    std::vector<std::string> refetched;
  };
  const std::vector<std::string> ledgerReads = {"/api/events", "/api/occupancy", "/api/sessions/active"};
  const std::vector<std::string> shiftReads = {"/api/events", "/api/occupancy", "/api/sessions/active",
                                               "/api/shift/carwash", "/api/shift/current"};
  std::vector<Case> cases = {
      {"hello", {{"kind", "hello"}, {"occupancy", {{"count", 12}}}, {"devices", json::array()}}, {}},
      {"device-status", {{"kind", "device-status"}, {"event", {{"deviceId", "cam-1"}, {"state", "degraded"}}}}, {}},
      {"lane-status", {{"kind", "lane-status"}, {"lanes", {{"entry", true}}}}, {}},
      {"lane-presence", {{"kind", "lane-presence"}, {"radar", {{"exit", true}}}}, {}},
      {"plate-recognized", {{"kind", "plate-recognized"}, {"plate", {{"identity", "T-9"}, {"plate", "AB-123"}}}},
       {"/api/sessions/active"}},
      {"printer-status", {{"kind", "printer-status"}}, {}},
      {"a repeated ledger event still refetches", ledger("ev-1", "payment"), ledgerReads},
  };
  // The ids run on through both loops: the first six types give ev-11 to ev-16, the next six ev-17
  // to ev-22, and none equals the repeated ev-1.
  int n = 10;
  for (const char* type : {"shift_open", "shift_z_report", "cash_movement", "cash_in", "cash_out", "carwash_payment"}) {
    cases.push_back({type, ledger("ev-" + std::to_string(++n), type), shiftReads});
  }
  for (const char* type : {"payment", "vehicle_entry", "void", "cash_review", "carwash_order", "anomaly"}) {
    cases.push_back({type, ledger("ev-" + std::to_string(++n), type), ledgerReads});
  }
  for (const char* frame : {R"({"kind":"ledger","event":{"type":"cash_in"}})", R"({"kind":"ledger"})",
                            R"({"kind":"plate-recognized","plate":{"plate":"AB-123"}})", "not json"}) {
    // json(frame) wraps the text as a JSON string without parsing it. is_string() below picks
    // these cases out and sends their raw text, as dump() would add quotes and escapes.
    cases.push_back({std::string("malformed: ") + frame, json(frame), {}});
  }
  // Sends ev-1 once before the cases, so that the repeated event really is a repeat, then waits
  // until its refetches are over and cannot be counted in the first case.
  routes.dispatch(std::string_view(ledger("ev-1", "payment").dump()));
  clock.advance(2000);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto mark = readCounts();
    if (c.message.is_string()) {
      routes.dispatch(std::string_view(c.message.get<std::string>()));
    } else {
      routes.dispatch(std::string_view(c.message.dump()));
    }
    clock.advance(1500);  // past the pace of the message before
    std::map<std::string, std::size_t> expected;
    for (const auto& path : c.refetched) expected[path] = 1;
    EXPECT_EQ(refetchedSince(mark), expected);
  }
  // The last well-formed ledger event is ev-22, so the malformed frames after it left the feed
  // alone; cam-1 still has the state its own case set.
  EXPECT_EQ(state.feed().front()->id, "ev-22");
  EXPECT_EQ(state.devices().at("cam-1").state, "degraded");
}

TEST_F(LiveTable, TwoHundredMessagesASecondReadTheCarsInsideAtMostOnceASecond) {
  const auto mark = readCounts();
  // 999 messages 5 ms apart end at 4,995 ms, so the reads fall at about 0, 1,000, 2,000, 3,000 and
  // 4,000 ms, which makes 5; the sixth comes due only after the loop.
  for (int i = 0; i < 999; ++i) {  // 200 a second for just under 5 s
    routes.dispatch(std::string_view(ledger("ev-" + std::to_string(i), "payment").dump()));
    clock.advance(5);
  }
  const auto during = refetchedSince(mark);
  clock.advance(3000);
  const auto after = refetchedSince(mark);
  // 5 s of messages: one read at once, one a second while they came, and one after the last.
  EXPECT_EQ(during.at("/api/sessions/active"), 5u);
  EXPECT_EQ(after.at("/api/sessions/active"), 6u);
  EXPECT_EQ(after.at("/api/events"), 6u);
  // A payment leaves the shift reads alone and refetchedSince omits such paths, so this asks with
  // count(); at() would throw.
  EXPECT_EQ(after.count("/api/shift/current"), 0u);
  EXPECT_EQ(state.feed().front()->id, "ev-998") << "every event reached the feed at once";
}

}  // namespace
}  // namespace frame
