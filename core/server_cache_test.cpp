/*
 * Drives the cache through scripted server answers on virtual time and checks when it asks the
 * server, what views then see and when entries go away. In the fixture a watch runs a fetcher that
 * sends a GET through ApiClient to a scripted transport; moving the clock delivers the answer and
 * fires the retry, poll and drop timers. Tests therefore work in pairs: advance to the last
 * millisecond before a deadline or onto it, then compare request counts and query state. The
 * reducer is tested on its own, with no clock or cache, and the lifetime tests build their own
 * objects because they need the cache to end early or to run without a transport.
 */
#include "core/server_cache.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <stdexcept>

#include "core/api_client.hpp"
#include "core/testing/raw_query.hpp"
#include "core/testing/scripted_transport.hpp"
#include "core/testing/virtual_clock.hpp"

namespace core {
namespace {

using testing::ScriptedAnswer;
using Sub = Query<nlohmann::json>;

// A key read as the answer itself: the cache's behaviour does not depend on what a decoder makes.
using testing::rawQuery;
QuerySpec<nlohmann::json> raw(CacheKey key, Fetcher fetch, CacheOptions options = {}) {
  return rawQuery(std::move(key), std::move(fetch), options);
}

// A cache over the real request layer talking to a scripted server on virtual time.
struct CacheFixture : ::testing::Test {
  // Declaration order matters here: each member uses the ones above it. The cache goes before
  // `api` on destruction, so the reads it cancels while being destroyed still find a live client.
  testing::VirtualClock clock;
  testing::ScriptedTransport server{clock};
  ApiClient api{server};
  ServerCache cache{clock, [this](RequestId id) { api.cancel(id); }};
  // Counts emissions of the cache's signal. Tests compare it with an earlier reading instead of an
  // exact number, so they do not fix how many emissions one step makes.
  int changes = 0;
  ui::Connection changed;

  CacheFixture() {
    api.setServerBaseUrl("http://booth.local:8080");
    changed = cache.changed.connect([this] { ++changes; });
  }

  // The path is captured by value because the cache keeps the fetcher for later refetches, retries
  // and polls. The id that `api.get` returns is what the cache later hands to its cancel function.
  Fetcher get(const std::string& path) {
    return [this, path](ApiCallback done) { return api.get(path, std::move(done)); };
  }
  // Counts requests as they are sent, so one that is still unanswered is included. That is why
  // tests can check it straight after a watch, without moving the clock.
  std::size_t gets(const std::string& path) const { return server.requestsTo("GET", path).size(); }
  // Every time (ms from the start) a GET of `path` reached the server.
  std::vector<std::int64_t> getTimes(const std::string& path) { return times_[path]; }

  // Scripts the answers for `path` and records when (ms since the test began) each GET arrives.
  void record(const std::string& path, std::vector<ScriptedAnswer> answers) {
    // The deque is held by pointer because the handler is a non-mutable lambda: it may still pop
    // through the pointer, and copies of the handler share one position in the script.
    auto queue = std::make_shared<std::deque<ScriptedAnswer>>(answers.begin(), answers.end());
    server.onCall("GET", path, [this, path, queue](const HttpRequest&) {
      times_[path].push_back(clock.nowMs() - t0_);
      ScriptedAnswer a = queue->front();
      // The last answer is never removed, so it repeats for all later requests: a single 500 fails
      // the first attempt and each retry alike. `answers` must hold at least one element, since
      // `front` is read on each call.
      if (queue->size() > 1) queue->pop_front();
      return a;
    });
  }
  void advance(std::int64_t ms) { clock.advance(ms); }

 private:
  std::map<std::string, std::vector<std::int64_t>> times_;
  // Initialised after `clock`, which is declared first. Recorded times are relative to this start,
  // so expectations can be written as 0, 15000 and so on.
  std::int64_t t0_ = clock.nowMs();
};

nlohmann::json value(int n) { return {{"n", n}}; }

// The first answer lands at 100 ms. At 5099 ms its age is 4999 and it is served from the cache; at
// 5100 ms its age is exactly 5000, which already counts as old.
TEST_F(CacheFixture, AnswerIsFreshForFiveSecondsThenRefetchedWhileTheOldOneStaysVisible) {
  record("/api/occupancy", {ScriptedAnswer::json(200, value(1), 100), ScriptedAnswer::json(200, value(2), 100)});
  Sub first = cache.watch(raw({"occupancy"}, get("/api/occupancy")));
  EXPECT_TRUE(first.loading());
  EXPECT_EQ(first.data(), nullptr);
  advance(100);
  ASSERT_NE(first.data(), nullptr);
  EXPECT_EQ(*first.data(), value(1));
  EXPECT_FALSE(first.loading());
  EXPECT_FALSE(first.fetching());

  advance(4999);  // 4999 ms after the answer
  Sub second = cache.watch(raw({"occupancy"}, get("/api/occupancy")));
  EXPECT_EQ(gets("/api/occupancy"), 1u) << "an answer younger than 5 s is served from the cache";
  ASSERT_NE(second.data(), nullptr);
  EXPECT_EQ(*second.data(), value(1));
  second.reset();

  advance(1);  // 5000 ms after the answer
  Sub third = cache.watch(raw({"occupancy"}, get("/api/occupancy")));
  EXPECT_EQ(gets("/api/occupancy"), 2u);
  EXPECT_TRUE(third.fetching());
  EXPECT_FALSE(third.loading()) << "the old answer is shown while refetching";
  ASSERT_NE(third.data(), nullptr);
  EXPECT_EQ(*third.data(), value(1));
  advance(100);
  EXPECT_EQ(*first.data(), value(2));
  EXPECT_EQ(*third.data(), value(2));
}

TEST_F(CacheFixture, ReadersOfOneKeyShareOneFetch) {
  record("/api/events", {ScriptedAnswer::json(200, value(7), 300)});
  Sub a = cache.watch(raw({"events"}, get("/api/events")));
  advance(100);
  Sub b = cache.watch(raw({"events"}, get("/api/events")));
  // An explicit refetch normally ignores freshness, but it must not start a second request while
  // one is in flight. The single GET counted below proves that it joined.
  b.refetch();  // a refresh while the fetch runs joins it
  EXPECT_TRUE(b.loading());
  EXPECT_EQ(server.inFlight(), 1u);
  const int before = changes;
  advance(200);
  EXPECT_EQ(gets("/api/events"), 1u);
  ASSERT_NE(a.data(), nullptr);
  ASSERT_NE(b.data(), nullptr);
  EXPECT_EQ(*b.data(), value(7));
  EXPECT_GT(changes, before) << "the views hear about the answer";
  // Other keys are separate entries.
  Sub other = cache.watch(raw({"events", "lane-2"}, get("/api/events")));
  // The path is the same as before and only the key differs, so the second request shows that
  // sharing goes by key, not by URL.
  EXPECT_EQ(gets("/api/events"), 2u);
}

TEST_F(CacheFixture, FailedReadIsRetriedOnceAfterOneSecondThenShowsErrorAndKeepsTheLastAnswer) {
  record("/api/shift", {ScriptedAnswer::json(200, value(1)), ScriptedAnswer::json(500, {{"error", "db down"}}),
                        ScriptedAnswer::json(503, {{"error", "still down"}}), ScriptedAnswer::json(200, value(3))});
  Sub view = cache.watch(raw({"shift", "current", "booth"}, get("/api/shift")));
  // Moving the clock by nothing delivers the answers that were scripted without a delay.
  advance(0);
  ASSERT_NE(view.data(), nullptr);

  advance(1000);
  // The held value is only 1 s old, yet a request goes out: `refetch` does not look at freshness.
  view.refetch();
  advance(0);  // 500
  EXPECT_EQ(view.error(), nullptr) << "no error shown while the retry waits";
  EXPECT_TRUE(view.fetching());
  // The 500 came at 1000 ms, so the retry is due at 2000 ms. This step stops at 1999 and the next
  // one reaches it.
  advance(999);
  EXPECT_EQ(gets("/api/shift"), 2u);
  advance(1);  // retry: 503
  EXPECT_EQ(gets("/api/shift"), 3u);
  ASSERT_NE(view.error(), nullptr);
  EXPECT_EQ(view.error()->message, "still down");
  EXPECT_EQ(view.error()->status, 503);
  EXPECT_FALSE(view.fetching());
  ASSERT_NE(view.data(), nullptr);
  EXPECT_EQ(*view.data(), value(1)) << "the last good answer stays";
  // Long enough for a second retry to show, had one been scheduled with the doubled delay of 2 s.
  advance(2000);
  EXPECT_EQ(gets("/api/shift"), 3u) << "no further attempts";

  // The last good answer is 4 s old, but the entry failed since: a view arriving now tries again.
  Sub another = cache.watch(raw({"shift", "current", "booth"}, get("/api/shift")));
  EXPECT_EQ(gets("/api/shift"), 4u);
  advance(0);
  EXPECT_EQ(view.error(), nullptr) << "a success clears the error";
  EXPECT_EQ(*view.data(), value(3));
}

TEST_F(CacheFixture, UnreachableServerOnFirstLoadEndsInErrorWithoutData) {
  record("/api/site-config", {ScriptedAnswer::error("Connection refused")});
  Sub view = cache.watch(raw({"site-config"}, get("/api/site-config")));
  advance(0);
  // The first attempt has already failed here. Waiting for the retry still counts as fetching, so
  // without a value the view keeps loading instead of flashing an error.
  EXPECT_TRUE(view.loading());
  advance(1000);
  EXPECT_FALSE(view.loading());
  ASSERT_NE(view.error(), nullptr);
  EXPECT_EQ(view.error()->message, "Connection refused");
  EXPECT_EQ(view.data(), nullptr);
  // A view that comes back later tries again although nothing was ever fetched successfully.
  Sub again = cache.watch(raw({"site-config"}, get("/api/site-config")));
  // Two attempts belong to the first load and the third to the new subscription.
  EXPECT_EQ(gets("/api/site-config"), 3u);
}

// Each wait is twice the one before. Three retries from 1000 wait 1000, 2000 and 4000 ms, giving
// attempts at 1000, 3000 and 7000. Four from 10000 would wait 10, 20, 40 and 80 s; the last two
// are cut to 30 s, giving 60000 and 90000.
TEST_F(CacheFixture, RetryDelaysDoubleUpToThirtySeconds) {
  struct Case {
    int retries;
    std::int64_t delay;
    std::vector<std::int64_t> attemptsAt;
  };
  const Case cases[] = {
      {0, 1000, {0}},
      {1, 1000, {0, 1000}},
      {3, 1000, {0, 1000, 3000, 7000}},
      {4, 10000, {0, 10000, 30000, 60000, 90000}},  // 10, 20, then capped at 30 s
  };
  int n = 0;
  for (const auto& c : cases) {
    // A path of its own for each case keeps both the cache entry and the recorded times apart from
    // the previous case.
    const std::string path = "/api/r" + std::to_string(n++);
    record(path, {ScriptedAnswer::json(500, nlohmann::json::object())});
    CacheOptions o;
    o.retries = c.retries;
    o.retryDelayMs = c.delay;
    Sub view = cache.watch(raw({path}, get(path), o));
    // Well past the longest schedule, which ends at 90 s, so an attempt too many would be recorded
    // as well.
    advance(200000);
    const auto at = getTimes(path);
    std::vector<std::int64_t> rel;
    // The clock runs on from case to case, so times are measured from the first attempt of this
    // case.
    for (auto t : at) rel.push_back(t - at.front());
    EXPECT_EQ(rel, c.attemptsAt) << "retries=" << c.retries << " delay=" << c.delay;
    EXPECT_NE(view.error(), nullptr);
  }
}

TEST_F(CacheFixture, LeavingDuringTheRetryWaitStopsTheRetry) {
  record("/api/report", {ScriptedAnswer::json(500, nlohmann::json::object())});
  {
    Sub view = cache.watch(raw({"report", "a", "b", "day"}, get("/api/report")));
    // The failure has arrived and the retry is due at about 1000 ms. The view leaves at 10 ms, so
    // nobody is subscribed when that moment comes.
    advance(10);
  }
  advance(5000);
  EXPECT_EQ(gets("/api/report"), 1u);
  // The abandoned fetch does not leave the key stuck: the next view fetches and sees the outcome.
  Sub back = cache.watch(raw({"report", "a", "b", "day"}, get("/api/report")));
  EXPECT_EQ(gets("/api/report"), 2u);
  advance(1000);
  // The new subscription gets a full round of its own: one request at once and one retry after a
  // second.
  EXPECT_EQ(gets("/api/report"), 3u);
  EXPECT_NE(back.error(), nullptr);
  EXPECT_FALSE(back.fetching());
}

// `history` is watched and released in its own scope, so its entry exists with a value but without
// a subscriber. `shiftless` guards against comparing joined text: prefixes match whole key
// elements.
TEST_F(CacheFixture, PrefixInvalidationRefetchesEntriesInUseAndMarksTheOthersStale) {
  record("/api/shift/current", {ScriptedAnswer::json(200, value(1)), ScriptedAnswer::json(200, value(2))});
  record("/api/shift/history", {ScriptedAnswer::json(200, value(10)), ScriptedAnswer::json(200, value(11))});
  record("/api/shiftless", {ScriptedAnswer::json(200, value(20))});
  record("/api/events", {ScriptedAnswer::json(200, value(30))});
  Sub current = cache.watch(raw({"shift", "current", "booth"}, get("/api/shift/current")));
  { Sub history = cache.watch(raw({"shift", "history"}, get("/api/shift/history"))); advance(0); }
  Sub shiftless = cache.watch(raw({"shiftless"}, get("/api/shiftless")));  // shares the text, not the key
  Sub events = cache.watch(raw({"events"}, get("/api/events")));
  advance(0);
  // Only 1 s passes, so age cannot be the reason for the refetches that follow.
  advance(1000);  // everything is fresh

  cache.invalidate({"shift"});
  EXPECT_TRUE(current.fetching());
  advance(0);
  EXPECT_EQ(gets("/api/shift/current"), 2u);
  EXPECT_EQ(*current.data(), value(2));
  EXPECT_FALSE(current.stale());
  EXPECT_EQ(gets("/api/shift/history"), 1u) << "an entry no view shows is not fetched";
  EXPECT_EQ(gets("/api/shiftless"), 1u);
  EXPECT_EQ(gets("/api/events"), 1u);

  // Still within 5 s of its answer, but stale: the next view fetches it.
  Sub history = cache.watch(raw({"shift", "history"}, get("/api/shift/history")));
  EXPECT_EQ(gets("/api/shift/history"), 2u);
  ASSERT_NE(history.data(), nullptr);
  EXPECT_EQ(*history.data(), value(10)) << "the stale answer is shown until the new one arrives";
  advance(0);
  EXPECT_EQ(*history.data(), value(11));

  // The empty prefix reaches every entry.
  cache.invalidate({});
  advance(0);
  EXPECT_EQ(gets("/api/events"), 2u);
  EXPECT_EQ(gets("/api/shiftless"), 2u);
}

// Three fetches serve forty invalidations. The first runs from 0 to 500 ms and the burst at 100
// only notes that another is needed. The second runs from 500 to 1000 and takes the next burst the
// same way. The third runs from 1000 to 1500 with no invalidation during it, so the chain ends.
TEST_F(CacheFixture, BurstOfInvalidationsDuringAFetchMakesOneMoreFetch) {
  record("/api/occupancy", {ScriptedAnswer::json(200, value(1), 500), ScriptedAnswer::json(200, value(2), 500),
                            ScriptedAnswer::json(200, value(3), 500)});
  Sub view = cache.watch(raw({"occupancy"}, get("/api/occupancy")));
  advance(100);
  for (int i = 0; i < 20; ++i) cache.invalidate({"occupancy"});
  EXPECT_EQ(server.inFlight(), 1u) << "the running fetch is not restarted";
  advance(400);  // the first answer arrives and is shown, then one more fetch starts
  EXPECT_EQ(*view.data(), value(1));
  // The first answer may have been read before the change, so storing it does not clear the stale
  // mark even though its value is shown.
  EXPECT_TRUE(view.stale());
  EXPECT_EQ(gets("/api/occupancy"), 2u);
  for (int i = 0; i < 20; ++i) cache.invalidate({"occupancy"});  // a second burst joins it
  advance(500);
  EXPECT_EQ(*view.data(), value(2));
  advance(500);
  EXPECT_EQ(gets("/api/occupancy"), 3u);
  EXPECT_EQ(*view.data(), value(3));
  // A rerun request left set by mistake would show up as a fourth GET in this quiet minute.
  advance(60000);
  EXPECT_EQ(gets("/api/occupancy"), 3u);
  EXPECT_FALSE(view.stale());
}

TEST_F(CacheFixture, UnusedEntriesAreDroppedAfterFiveMinutesAndTheirFetchCancelled) {
  // This answer never comes, so only dropping the entry can end the request.
  record("/api/recycle-bin", {ScriptedAnswer::silent()});
  record("/api/events", {ScriptedAnswer::json(200, value(1))});
  { Sub slow = cache.watch(raw({"recycle-bin"}, get("/api/recycle-bin"))); }
  { Sub quick = cache.watch(raw({"events"}, get("/api/events"))); advance(0); }
  EXPECT_EQ(server.inFlight(), 1u) << "the running fetch goes on while the entry is kept";
  // Both entries were released at 0 ms, so this is the last millisecond before the 300000 of
  // `kDropUnusedAfterMs`.
  advance(299999);
  EXPECT_TRUE(cache.contains({"recycle-bin"}));
  ASSERT_NE(cache.peek<nlohmann::json>({"events"}), nullptr);
  advance(1);
  EXPECT_FALSE(cache.contains({"recycle-bin"}));
  EXPECT_EQ(cache.peek<nlohmann::json>({"events"}), nullptr);
  EXPECT_EQ(server.inFlight(), 0u) << "the fetch of a dropped entry is cancelled";

  // A view coming back before the five minutes keeps the entry, and leaving again restarts them.
  record("/api/events", {ScriptedAnswer::json(200, value(2))});
  { Sub v = cache.watch(raw({"events"}, get("/api/events"))); advance(0); }
  advance(200000);
  { Sub v = cache.watch(raw({"events"}, get("/api/events"))); advance(0); }
  // It is now 400000 ms since the first release but only 200000 since the second. The entry
  // survives only if subscribing again stopped the old countdown; the next 100000 complete the new
  // one.
  advance(200000);
  EXPECT_NE(cache.peek<nlohmann::json>({"events"}), nullptr);
  advance(100000);
  EXPECT_EQ(cache.peek<nlohmann::json>({"events"}), nullptr);
}

TEST_F(CacheFixture, PollingRunsWhileTheKeyIsInUseAndStopsWhenItIsNot) {
  record("/api/active-sessions", {ScriptedAnswer::json(200, value(1), 2000)});
  CacheOptions every15s;
  every15s.pollMs = 15000;
  Sub view = cache.watch(raw({"active-sessions"}, get("/api/active-sessions"), every15s));
  // Its `pollMs` is 0, which means no polling and must not be taken for the shortest period.
  Sub plain = cache.watch(raw({"active-sessions"}, get("/api/active-sessions")));
  advance(46000);
  // Each answer takes 2 s, yet the requests are 15 s apart and not 17: the period does not wait
  // for the answer to arrive.
  EXPECT_EQ(getTimes("/api/active-sessions"), (std::vector<std::int64_t>{0, 15000, 30000, 45000}));
  view.reset();  // the view that asked for polling went; the other does not poll
  advance(60000);
  EXPECT_EQ(gets("/api/active-sessions"), 4u);
  plain.reset();
  Sub back = cache.watch(raw({"active-sessions"}, get("/api/active-sessions"), every15s));
  Sub moved = std::move(back);  // the moved-to handle keeps the entry in use
  advance(31000);
  EXPECT_EQ(gets("/api/active-sessions"), 7u);  // on subscribing (old answer), at +15 s, +30 s
  // Assigning an empty query releases the last hold, which must end the polling as `reset` does.
  moved = Sub();
  advance(60000);
  EXPECT_EQ(gets("/api/active-sessions"), 7u);
}

TEST_F(CacheFixture, KeptForTheRunEntryIsFetchedOnceAndNeverDropped) {
  record("/api/version", {ScriptedAnswer::json(200, {{"buildVersion", "4.2.0"}})});
  CacheOptions once;
  once.keepForRun = true;
  { Sub v = cache.watch(raw({"version"}, get("/api/version"), once)); advance(0); }
  // One hour is beyond both the 5 s of freshness and the 5 minutes after which unused entries are
  // dropped, so `keepForRun` has to override both.
  advance(3'600'000);
  Sub later = cache.watch(raw({"version"}, get("/api/version"), once));
  EXPECT_EQ(gets("/api/version"), 1u);
  ASSERT_NE(later.data(), nullptr);
  EXPECT_EQ((*later.data())["buildVersion"], "4.2.0");
}

// The read would answer at 500 ms and the value is stored at 100. Advancing to 1100 passes the
// moment at which the old answer would have overwritten it.
TEST_F(CacheFixture, ActionAnswerStoredWithSetReplacesAReadInFlight) {
  record("/api/shift", {ScriptedAnswer::json(200, value(1), 500)});
  Sub view = cache.watch(raw({"shift", "current", "booth"}, get("/api/shift")));
  advance(100);
  const int before = changes;
  cache.set<nlohmann::json>({"shift", "current", "booth"}, value(9));
  EXPECT_GT(changes, before);
  EXPECT_FALSE(view.fetching());
  EXPECT_EQ(server.inFlight(), 0u);
  advance(1000);
  EXPECT_EQ(*view.data(), value(9)) << "the older read cannot overwrite the action's answer";
  Sub second = cache.watch(raw({"shift", "current", "booth"}, get("/api/shift")));
  // The stored value is 1 s old here. Its age counts from the `set`, as it would from a fetched
  // answer.
  EXPECT_EQ(gets("/api/shift"), 1u) << "the stored answer counts as fresh";
  ASSERT_NE(cache.peek<nlohmann::json>({"shift", "current", "booth"}), nullptr);
  EXPECT_EQ(cache.peek<nlohmann::json>({"shift", "current", "carwash"}), nullptr);
}

TEST_F(CacheFixture, MalformedAnswerIsAnErrorNotACrash) {
  ScriptedAnswer notJson;
  notJson.body = "{not json";
  server.on("GET", "/api/me", notJson);
  Sub view = cache.watch(raw({"me"}, get("/api/me")));
  // Covers the first attempt and the retry after 1 s, so the error is the final one and no longer
  // held back.
  advance(2000);
  ASSERT_NE(view.error(), nullptr);
  EXPECT_EQ(view.data(), nullptr);
}

// --- typed values -----------------------------------------------------------------------------

struct Count {
  int n = 0;
  // Equality is what lets the cache recognise a repeated answer. For a type without it `equalFor`
  // gives no comparison, and each answer would count as a new value.
  bool operator==(const Count&) const = default;
};

TEST_F(CacheFixture, EachAnswerIsDecodedOnceAndEveryReaderSeesTheSameValue) {
  record("/api/occupancy", {ScriptedAnswer::json(200, value(4)), ScriptedAnswer::json(200, value(4)),
                            ScriptedAnswer::json(200, value(5))});
  int decodes = 0;
  // Builds a fresh spec for each watch, as separate views would. Both decoders count into the same
  // variable, so decoding once per reader would give 2.
  auto spec = [&] {
    return QuerySpec<Count>{{"occupancy"}, get("/api/occupancy"), [&](const nlohmann::json& j) {
                              ++decodes;
                              return Count{j.value("n", 0)};
                            }};
  };
  Query<Count> a = cache.watch(spec());
  Query<Count> b = cache.watch(spec());
  advance(0);
  ASSERT_NE(a.data(), nullptr);
  EXPECT_EQ(a.data(), b.data()) << "one value, shared";
  EXPECT_EQ(a.data()->n, 4);
  EXPECT_EQ(decodes, 1);
  const std::uint64_t first = a.version();
  EXPECT_NE(first, 0u);

  // The same answer again: the held value and its version stay, so nothing built from it changes.
  const Count* held = a.data();
  cache.invalidate({"occupancy"});
  advance(0);
  EXPECT_EQ(decodes, 2);
  // The repeated answer has to be decoded before it can be compared, hence the second decode. The
  // new object is then discarded and the old pointer stays valid for views that hold it.
  EXPECT_EQ(a.data(), held);
  EXPECT_EQ(a.version(), first);

  cache.invalidate({"occupancy"});
  advance(0);
  EXPECT_EQ(a.data()->n, 5);
  EXPECT_GT(a.version(), first);
  EXPECT_EQ(*cache.peek<Count>({"occupancy"}), Count{5});
  // Peeking as the wrong type gives null, whereas watching or setting as the wrong type throws.
  EXPECT_EQ(cache.peek<nlohmann::json>({"occupancy"}), nullptr) << "the key holds a Count, nothing else";
}

TEST_F(CacheFixture, AKeyReadAsTwoTypesIsRefusedAndADecoderThatThrowsIsAFailedRead) {
  record("/api/shift", {ScriptedAnswer::json(200, value(1))});
  Query<Count> counted = cache.watch(QuerySpec<Count>{{"shift"}, get("/api/shift"), [](const nlohmann::json& j) {
                                                       return Count{j.value("n", 0)};
                                                     }});
  // The cast is needed because `watch` is `[[nodiscard]]`. The key already holds a `Count`, so
  // both this and the `set` below must be refused.
  EXPECT_THROW((void)cache.watch(raw({"shift"}, get("/api/shift"))), std::logic_error);
  EXPECT_THROW(cache.set<nlohmann::json>({"shift"}, value(2)), std::logic_error);

  record("/api/me", {ScriptedAnswer::json(200, value(1))});
  // The return type is spelled out because a body that only throws would be deduced as void and
  // would not fit the decoder's signature.
  Query<Count> broken = cache.watch(QuerySpec<Count>{{"me"}, get("/api/me"), [](const nlohmann::json&) -> Count {
                                                      throw std::runtime_error("the answer has no user");
                                                    }});
  advance(0);
  EXPECT_TRUE(broken.fetching()) << "retried like any failed read";
  advance(1000);
  EXPECT_EQ(getTimes("/api/me"), (std::vector<std::int64_t>{0, 1000}));
  ASSERT_NE(broken.error(), nullptr);
  // The text of the decoder's exception becomes the message that the view can show.
  EXPECT_EQ(broken.error()->message, "the answer has no user");
  EXPECT_EQ(broken.data(), nullptr);
}

// One state is passed from step to step, so each check also depends on what the earlier actions
// left behind.
TEST(QueryReducer, EachActionChangesTheStatusAndFetchStatusAsOneStep) {
  using namespace query_action;
  ApiError boom;
  boom.message = "boom";
  auto value = std::make_shared<const int>(7);
  QueryState s;
  EXPECT_EQ(s.status, QueryStatus::Pending);
  s = reduceQuery(s, Fetch{});
  EXPECT_EQ(s.fetchStatus, FetchStatus::Fetching);
  s = reduceQuery(s, Failed{boom});
  EXPECT_EQ(s.fetchStatus, FetchStatus::Fetching) << "a retry follows";
  EXPECT_EQ(s.failureCount, 1);
  EXPECT_EQ(s.status, QueryStatus::Pending);
  s = reduceQuery(s, Succeeded{value, 3, 1000, false});
  EXPECT_EQ(s.status, QueryStatus::Success);
  EXPECT_EQ(s.fetchStatus, FetchStatus::Idle);
  EXPECT_EQ(s.failureCount, 0);
  EXPECT_EQ(s.dataVersion, 3u);
  s = reduceQuery(s, Invalidated{});
  EXPECT_TRUE(s.invalidated);
  s = reduceQuery(s, Fetch{});
  // Starting the refetch and failing it both leave the stale mark set; only a success may clear
  // it.
  s = reduceQuery(s, Errored{boom});
  EXPECT_EQ(s.status, QueryStatus::Error);
  EXPECT_EQ(s.fetchStatus, FetchStatus::Idle);
  EXPECT_EQ(s.data, value) << "the last good value stays beside the error";
  EXPECT_TRUE(s.invalidated) << "still stale: the refetch failed";
  // Null data means the answer equalled the held value. The version 0 passed along must then be
  // ignored, or memos keyed by version would rebuild for nothing.
  s = reduceQuery(s, Succeeded{nullptr, 0, 2000, true});
  EXPECT_EQ(s.data, value) << "an equal answer keeps the value";
  EXPECT_EQ(s.dataVersion, 3u);
  EXPECT_FALSE(s.error.has_value());
  EXPECT_TRUE(s.invalidated) << "invalidated again while on its way";
}

TEST(ServerCacheLifetime, SubscriptionAndAnswersOutlivingTheCacheAreHarmless) {
  testing::VirtualClock clock;
  testing::ScriptedTransport server{clock};
  ApiClient api{server};
  api.setServerBaseUrl("http://h");
  server.on("GET", "/api/x", ScriptedAnswer::json(200, value(1), 100));
  // Declared outside the inner scope so that it outlives the cache. The client and transport are
  // outside too, since the cache's destructor still cancels through them.
  Sub view;
  {
    ServerCache cache{clock, [&](RequestId id) { api.cancel(id); }};
    view = cache.watch(raw({"x"}, [&](ApiCallback done) { return api.get("/api/x", std::move(done)); }));
    EXPECT_EQ(server.inFlight(), 1u);
  }
  EXPECT_EQ(server.inFlight(), 0u) << "the cache cancels its reads when it goes";
  EXPECT_FALSE(view.active());
  EXPECT_EQ(view.data(), nullptr);
  // Passes the 100 ms at which the answer was due, when a request left running would have called
  // back into the destroyed cache.
  clock.advance(1000);
  view.reset();
}

TEST(ServerCacheLifetime, FetcherThatAnswersAtOnceOrThrows) {
  testing::VirtualClock clock;
  ServerCache cache{clock, [](RequestId) {}};
  Sub now = cache.watch(raw({"a"}, [](ApiCallback done) {
    // The answer is delivered before the fetcher has returned its request id. The id that comes
    // back afterwards must not leave the entry looking as if a request were still in flight.
    done(ApiResult{value(5), std::nullopt});
    return RequestId{1};
  }));
  ASSERT_NE(now.data(), nullptr);
  EXPECT_FALSE(now.fetching());
  CacheOptions noRetry;
  // With no retries the exception is the last attempt, so the error is visible at once. With the
  // default of one retry it would be held back for a second.
  noRetry.retries = 0;
  Sub broken = cache.watch(raw({"b"}, [](ApiCallback) -> RequestId { throw std::runtime_error("no server address"); }, noRetry));
  ASSERT_NE(broken.error(), nullptr);
  EXPECT_EQ(broken.error()->message, "no server address");
}

}  // namespace
}  // namespace core
