/*
 * Runs the pacer against a ServerCache and ApiClient on a scripted server and a virtual clock, and
 * compares the times at which GETs arrive with those expected. The dispatch test records which
 * handlers ran and in what order, with one that throws and with frames that match none.
 */
#include "core/live_routes.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/api_client.hpp"
#include "core/testing/scripted_transport.hpp"
#include "core/testing/virtual_clock.hpp"

namespace core {
namespace {

using json = nlohmann::json;
using testing::ScriptedAnswer;

// A watched read whose refetches a test counts by the time they reach the server.
struct PacedRead {
  // Declaration order matters: each member is built after those it refers to and destroyed before
  // them, so the pacer can still cancel timers on the clock.
  testing::VirtualClock clock;
  testing::ScriptedTransport server{clock};
  ApiClient api{server};
  ServerCache cache{clock, [this](RequestId id) { api.cancel(id); }};
  InvalidationPacer pacer{cache, clock};
  std::vector<std::int64_t> reads;  // ms since the start, one per GET
  const std::int64_t t0 = clock.nowMs();
  Query<json> view;

  PacedRead() {
    api.setServerBaseUrl("http://srv:3000");
    server.onCall("GET", "/api/sessions/active", [this](const HttpRequest&) {
      reads.push_back(clock.nowMs() - t0);
      return ScriptedAnswer::json(200, {{"sessions", json::array()}});
    });
    view = cache.watch(QuerySpec<json>{{"active-sessions"},
                                       [this](ApiCallback done) { return api.get("/api/sessions/active", std::move(done)); },
                                       [](const json& j) { return j; }});
    // Lets the watch's own first read happen, then forgets it, so that just the refetches are
    // counted.
    clock.advance(0);
    reads.clear();
  }
  // Requests at the given times (ms since the start), then a quiet while.
  void requestsAt(const std::vector<std::int64_t>& times) {
    for (std::int64_t at : times) {
      // Moves the clock by the gap to the next request, 10 ms from 100 to 110, so the times must
      // not decrease.
      clock.advance(t0 + at - clock.nowMs());
      pacer.request({"active-sessions"});
    }
    // Five intervals, long enough for a delayed refetch and for a surplus one to show.
    clock.advance(5000);
  }
};

TEST(InvalidationPacer, TheFirstRequestRefetchesAtOnceThenAtMostOnceASecondAndOnceAfterTheLast) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> requests;
    std::vector<std::int64_t> fetches;
  };
  const Case cases[] = {
      {"one message", {100}, {100}},
      {"a burst within a second: at once and once after it", {100, 110, 120, 900}, {100, 1100}},
      {"200 a second for 3 s: one a second", [] {
         // 600 requests run from 100 to 3095 ms. The first refetches at once, the waiting ones at
         // 1100, 2100 and 3100, the last of these after the requests have stopped.
         std::vector<std::int64_t> v;
         for (int i = 0; i < 600; ++i) v.push_back(100 + i * 5);
         return v;
       }(), {100, 1100, 2100, 3100}},
      {"messages further apart than a second each refetch at once", {100, 1300, 2600}, {100, 1300, 2600}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture per case, so no pace or clock time carries over.
    PacedRead fresh;
    fresh.requestsAt(c.requests);
    EXPECT_EQ(fresh.reads, c.fetches);
  }
}

TEST(LiveRoutes, HandlersOfAKindRunInTheOrderAddedAndAFailingOneStopsNoOther) {
  LiveRoutes routes;
  std::vector<std::string> ran;
  routes.on("ledger", [&](const json& m) { ran.push_back("first " + m.value("n", "")); });
  routes.on("ledger", [&](const json&) {
    // Recorded before the throw, so the list proves that this row ran and that "third" followed
    // it.
    ran.push_back("second");
    throw std::runtime_error("a broken row");
  });
  routes.on("ledger", [&](const json&) { ran.push_back("third"); });
  routes.on("other", [&](const json&) { ran.push_back("other"); });

  routes.dispatch(std::string_view(R"({"kind":"ledger","n":"1"})"));
  // Unparsable, not an object, a kind that is not text, a kind without rows, and empty: none may
  // add to the list.
  for (const char* frame : {"not json", "[]", R"({"kind":7})", R"({"kind":"unknown"})", ""}) routes.dispatch(std::string_view(frame));
  EXPECT_EQ(ran, (std::vector<std::string>{"first 1", "second", "third"}));
  EXPECT_TRUE(routes.handles("other"));
  EXPECT_FALSE(routes.handles("unknown"));
}

}  // namespace
}  // namespace core
