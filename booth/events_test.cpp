/*
 * Runs the events request and its reading through a real ApiClient on a scripted transport.
 * Requests are recorded as soon as they are sent, while scripted answers arrive when the virtual
 * clock is advanced, so a test that looks at an answer must advance it first.
 */
#include "booth/events.hpp"
#include "booth/booth_requests.hpp"

#include <gtest/gtest.h>

#include "core/testing/scripted_transport.hpp"
#include "core/testing/virtual_clock.hpp"

namespace booth {
namespace {

using core::testing::ScriptedAnswer;

// Member order matters: the transport is built on the clock and the client on the transport.
struct EventsRequest : ::testing::Test {
  core::testing::VirtualClock clock;
  core::testing::ScriptedTransport server{clock};
  core::ApiClient api{server};
  void SetUp() override { api.setServerBaseUrl("http://10.1.1.1:3000"); }
};

TEST_F(EventsRequest, TheQueryCarriesLimitThenEachGivenBoundInOrderEncoded) {
  struct Case {
    EventsQuery query;
    std::string url;
  };
  // Covers the default limit, single and combined bounds, and empty strings, which drop out like
  // absent ones. The encoded "+" matters in an offset such as +01:00, since a bare plus in a query
  // is often read as a space.
  const std::vector<Case> cases = {
      {{}, "http://10.1.1.1:3000/api/events?limit=100"},
      {{.limit = 25}, "http://10.1.1.1:3000/api/events?limit=25"},
      {{.since = "2025-12-15T08:00:00Z", .till = "booth"},
       "http://10.1.1.1:3000/api/events?limit=100&since=2025-12-15T08%3A00%3A00Z&till=booth"},
      {{.limit = 500, .since = "2025-12-01T00:00:00+01:00", .until = "2025-12-02T00:00:00+01:00", .till = "carwash"},
       "http://10.1.1.1:3000/api/events?limit=500&since=2025-12-01T00%3A00%3A00%2B01%3A00"
       "&until=2025-12-02T00%3A00%3A00%2B01%3A00&till=carwash"},
      {{.until = "2025-12-02T00:00:00Z"}, "http://10.1.1.1:3000/api/events?limit=100&until=2025-12-02T00%3A00%3A00Z"},
      {{.since = "", .until = "", .till = ""}, "http://10.1.1.1:3000/api/events?limit=100"},
      {{.till = "booth & co"}, "http://10.1.1.1:3000/api/events?limit=100&till=booth%20%26%20co"},
  };
  for (const auto& c : cases) {
    fetchEvents(api, c.query, [](core::ApiResult) {});
    // Stops the test before back() is called on an empty list.
    ASSERT_FALSE(server.requests().empty());
    EXPECT_EQ(server.requests().back().method, "GET");
    EXPECT_EQ(server.requests().back().url, c.url);
  }
}

TEST_F(EventsRequest, TheAnswerKeepsTheServersOrderAndSkipsWhatCannotBeRead) {
  // Of five entries three survive: the one without an id and the bare string are dropped, a
  // numeric id 1 becomes "1", and a bad index or payload costs only that field.
  server.on("GET", "/api/events",
            ScriptedAnswer::json(200, {{"events",
                                        {{{"id", "e3"}, {"index", 3}, {"type", "payment"}},
                                         {{"type", "vehicle_entry"}},  // no id
                                         "not an event",
                                         {{"id", 1}, {"index", 1}, {"type", "vehicle_entry"}},
                                         {{"id", "e2"}, {"index", "two"}, {"payload", "not an object"}}}}}));
  std::vector<core::LedgerEvent> got;
  fetchEvents(api, {}, [&](core::ApiResult r) {
    // A fatal assertion in a lambda leaves only the lambda, so on failure `got` stays empty and
    // the size check below fails too.
    ASSERT_TRUE(r.ok());
    got = eventsOf(r.value);
  });
  // Zero time is enough to deliver the answer and run the callback that fills `got`.
  clock.advance(0);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].id, "e3");
  EXPECT_EQ(got[1].id, "1");
  EXPECT_EQ(got[2].id, "e2");
  EXPECT_FALSE(got[2].index.has_value());
  EXPECT_TRUE(got[2].payload.is_null());

  // Answers that are no object, or whose `events` is missing, null or no list, all read as empty
  // without throwing.
  for (const auto& odd : {nlohmann::json(nullptr), nlohmann::json::array(), nlohmann::json{{"events", "x"}},
                          nlohmann::json{{"events", nullptr}}, nlohmann::json::object()}) {
    EXPECT_TRUE(eventsOf(odd).empty()) << odd.dump();
  }
}

// An HTTP error still runs the callback, with the status and the body's error text in the result.
TEST_F(EventsRequest, AFailureReachesTheCaller) {
  server.on("GET", "/api/events", ScriptedAnswer::json(403, {{"error", "forbidden"}}));
  std::optional<core::ApiResult> result;
  fetchEvents(api, {.till = "booth"}, [&](core::ApiResult r) { result = std::move(r); });
  clock.advance(0);
  ASSERT_TRUE(result);
  ASSERT_FALSE(result->ok());
  EXPECT_EQ(result->error->status, 403);
  EXPECT_EQ(result->error->message, "forbidden");
}

}  // namespace
}  // namespace booth
