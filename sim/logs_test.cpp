// The system log as the logs view reads it: the newest 500 entries matching a level, a source
// and a start time; repeats folded with their count; the terminals' entries as `frontend`;
// refusals and administrators' changes written by the site, never with a body.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/sim.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

namespace sim::testing {
namespace {

// Changes only logLines, so the other settings stay as quietOptions() gives them.
Options withLogLines(int n) {
  Options o = quietOptions();
  o.logLines = n;
  return o;
}

// Counts how many "d" keys lie inside each other by moving a pointer down instead of recursing, so
// a value nested 10,000 deep costs no call stack. {"d": {"d": 1}} gives 2; a value that is not an
// object, or has no "d", gives 0.
int depthOf(const json& v) {
  int d = 0;
  const json* p = &v;
  while (p->is_object() && p->contains("d")) {
    p = &(*p)["d"];
    ++d;
  }
  return d;
}

// GoogleTest builds a new fixture for each TEST_F, so each has its own site with 5000 seeded
// entries. host must stay declared before admin: members are initialised in that order, and admin
// signs in through host.port().
class LogsTest : public ::testing::Test {
 protected:
  SimHost host{withLogLines(5000)};
  std::unique_ptr<SimClient> admin = signedIn(host.port(), "admin");
};

TEST_F(LogsTest, FiltersPickTheNewestMatchingEntriesAtMost500) {
  // What each filter should give, counted on the site itself.
  const std::string since = host.run([](Sim& s) {
    // Entries are stored oldest first, so with 5000 of them this is index 4700, the 300th newest.
    // The time leaves as text because the query needs it so; sinceMs is parsed back from that same
    // text, so the predicate and the request compare with the same instant.
    return isoTime(s.logs.entries()[s.logs.size() - 300].createdAt);
  });
  // query is sent as it stands, match states in C++ what that query should let through, and limit
  // is the cap expected to apply, which can differ from the number in the query (9000 is expected
  // to act as 500).
  struct Case {
    std::string query;
    std::function<bool(const LogEntry&)> match;
    std::size_t limit;
  };
  const Millis sinceMs = *parseIsoTime(since);
  // A level is a threshold, not an exact match: level=error expects ranks from 50 up and so takes
  // in fatal at 60, and level=trace lets everything through. The empty query shows that 500 is
  // also the default limit.
  const Case cases[] = {
      {"limit=500", [](const LogEntry&) { return true; }, 500},
      {"limit=500&level=error", [](const LogEntry& e) { return e.rank >= 50; }, 500},
      {"limit=500&level=fatal&source=backend", [](const LogEntry& e) { return e.rank == 60 && !e.frontend; }, 500},
      {"limit=500&source=frontend", [](const LogEntry& e) { return e.frontend; }, 500},
      {"limit=500&level=warn&source=frontend&since=" + since,
       [=](const LogEntry& e) { return e.rank >= 40 && e.frontend && e.createdAt >= sinceMs; }, 500},
      {"limit=20&level=trace", [](const LogEntry&) { return true; }, 20},
      {"limit=9000", [](const LogEntry&) { return true; }, 500},  // never more than 500
      {"", [](const LogEntry&) { return true; }, 500},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.query);
    // The walk runs from the newest entry back and counts only matches towards the limit. The
    // filter therefore comes before the cap: the newest 500 matches are expected, not the matches
    // among the newest 500 entries.
    const std::vector<std::string> expected = host.run([&](Sim& s) {
      std::vector<std::string> ids;
      const auto& all = s.logs.entries();
      for (auto it = all.rbegin(); it != all.rend() && ids.size() < tc.limit; ++it)
        if (tc.match(*it)) ids.push_back("log-" + std::to_string(it->seq));
      return ids;
    });
    // If a filter matched nothing in the seed, two empty lists would compare equal and the case
    // would prove nothing.
    ASSERT_FALSE(expected.empty());
    const HttpResult r = admin->get("/api/logs?" + tc.query);
    ASSERT_EQ(r.status, 200);
    std::vector<std::string> got;
    for (const auto& e : r.body["logs"]) got.push_back(e["id"]);
    EXPECT_EQ(got, expected);
    // Comparing the texts works as comparing times because ISO times of one format sort in time
    // order. Equal neighbours are allowed, since entries may share a time.
    for (std::size_t i = 1; i < r.body["logs"].size(); ++i)
      EXPECT_GE(r.body["logs"][i - 1]["createdAt"].get<std::string>(), r.body["logs"][i]["createdAt"].get<std::string>());
  }
}

TEST_F(LogsTest, BadFiltersAreRefusedWithProblems) {
  // Each query breaks one filter: an unknown level, an unknown source, a time that does not parse,
  // a limit below the range and one that is not a number. A limit that is too high is cropped
  // instead, as the limit=9000 case above shows.
  for (const char* q : {"level=loud", "source=db", "since=yesterday", "limit=0", "limit=ten"}) {
    SCOPED_TRACE(q);
    const HttpResult r = admin->get(std::string("/api/logs?") + q);
    EXPECT_EQ(r.status, 400);
    EXPECT_TRUE(r.body["problems"].is_array() && !r.body["problems"].empty()) << r.raw;
  }
  // A signed-in user who lacks the permission gets 403; a client with no sign-in gets 401, which
  // the last test checks.
  auto op = signedIn(host.port(), "operator1");
  EXPECT_EQ(op->get("/api/logs").status, 403);
}

TEST_F(LogsTest, TheSeedHoldsEveryLevelBothSourcesAndHostileLines) {
  // The flags below are looked for in this answer only, so the seed has to place each kind of line
  // among its newest 500 entries, not just somewhere in the 5000.
  const json logs = admin->getField("/api/logs?limit=500", "logs");
  std::set<std::string> sources;
  bool repeat = false, stack = false, context = false, markup = false, huge = false, deep = false;
  for (const auto& e : logs) sources.insert(e["source"].get<std::string>());
  // The ranks are read on the site because an answer holds at most 500 entries and could miss a
  // rare level.
  const auto ranks = host.run([](Sim& s) {
    std::set<int> r;
    for (const auto& e : s.logs.entries()) r.insert(e.rank);
    return r;
  });
  EXPECT_EQ(ranks, (std::set<int>{10, 20, 30, 40, 50, 60}));
  for (const auto& e : logs) {
    // An entry without a context becomes null here. The is_object() tests below must come first,
    // because value() throws on anything that is not an object.
    const json c = e.value("context", json(nullptr));
    repeat = repeat || (c.is_object() && c.value("_repeat", 0) > 1 && c.contains("_firstAt"));
    stack = stack || e.contains("stack");
    context = context || (c.is_object() && c.contains("kind"));
    markup = markup || e["message"].get<std::string>().find("<script>") != std::string::npos;
    // 1u << 20 is 1,048,576, so one message alone must be longer than a mebibyte.
    huge = huge || e["message"].get<std::string>().size() > (1u << 20);
    // The exact depth is required, so nesting cut short on its way through the answer would fail
    // the test.
    deep = deep || (c.is_object() && c.contains("nested") && depthOf(c["nested"]) == 10'000);
  }
  EXPECT_EQ(sources, (std::set<std::string>{"backend", "frontend"}));
  EXPECT_TRUE(repeat);
  EXPECT_TRUE(stack);
  EXPECT_TRUE(context);
  EXPECT_TRUE(markup);
  EXPECT_TRUE(huge);
  EXPECT_TRUE(deep);
  // The count is still the seeded number after the sign-in and the request above.
  EXPECT_EQ(host.run([](Sim& s) { return s.logs.size(); }), 5000u);
}

TEST(LogsSiteTest, RefusalsAndChangesAreLoggedWithoutBodiesAndRepeatsFold) {
  SimHost host;
  auto admin = signedIn(host.port(), "admin");
  auto op = signedIn(host.port(), "operator1");
  // A text unlikely to occur by chance, so finding it in the log can only mean that a request body
  // got in.
  const std::string secret = "Orchid-Lantern-6620";
  // Three identical refusals by one user, which should end up as a single entry with _repeat 3.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(op->post("/api/users", {{"username", "x"}, {"password", secret}, {"roleId", "role-admin"}}).status, 403);

  const json warn = admin->getField("/api/logs?limit=500&level=warn&source=backend", "logs");
  ASSERT_FALSE(warn.empty());
  const json refusal = warn[0];
  EXPECT_EQ(refusal["level"], "warn");
  EXPECT_EQ(refusal["httpStatus"], 403);
  EXPECT_EQ(refusal["path"], "/api/users");
  // The escapes are the UTF-8 bytes of the arrow. The space after \x92 is needed: a hex escape
  // swallows every hex digit that follows, so "403" directly behind it would become part of it.
  EXPECT_EQ(refusal["message"], "POST /api/users \xe2\x86\x92 403: forbidden: missing permission user:create");
  EXPECT_EQ(refusal["context"]["user"], "operator1");
  EXPECT_EQ(refusal["context"]["_repeat"], 3);
  EXPECT_TRUE(refusal["context"]["_firstAt"].is_string());

  ASSERT_EQ(admin->post("/api/users", {{"username", "nightcashier"}, {"password", secret},
                                       {"roleId", "role-booth-operator"}}).status, 200);
  // level=info also returns the warnings, so finding user.create first shows that the change is
  // newer than the refusals.
  const json info = admin->getField("/api/logs?limit=500&level=info&source=backend", "logs");
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(info[0]["context"]["action"], "user.create");
  EXPECT_NE(info[0]["message"].get<std::string>().find("nightcashier"), std::string::npos);
  // The raw text is searched, so a leak in any field of any returned entry would show, not only in
  // the fields checked above.
  const std::string everything = admin->get("/api/logs?limit=500").raw;
  EXPECT_EQ(everything.find(secret), std::string::npos);
  EXPECT_EQ(everything.find("roleId"), std::string::npos);  // no body went in
}

TEST(LogsSiteTest, TheTerminalsEntriesJoinAsFrontend) {
  SimHost host;
  auto admin = signedIn(host.port(), "admin");
  // Two of the four entries should be kept. The unknown level and the missing message cost only
  // their own entries, not the whole batch.
  const json batch = {{"entries",
                       {{{"level", "error"}, {"message", "GET /api/occupancy → 500: boom"}, {"path", "/api/occupancy"},
                         {"httpStatus", 500}, {"context", {{"kind", "request_failed"}, {"method", "GET"}}},
                         {"at", "2025-01-01T00:00:00Z"}},
                        {{"level", "loud"}, {"message", "unknown level: skipped"}},
                        {{"level", "warn"}},
                        {{"level", "info"}, {"message", "plain"}, {"stack", "at x"}, {"httpStatus", "7"}}}}};
  const HttpResult r = admin->post("/api/logs", batch);
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["accepted"], 2);
  const json logs = admin->getField("/api/logs?source=frontend", "logs");
  ASSERT_EQ(logs.size(), 2u);
  // Newest first turns the batch round: its last entry comes out as logs[0] and its first as
  // logs[1].
  EXPECT_EQ(logs[0]["message"], "plain");
  EXPECT_EQ(logs[0]["stack"], "at x");
  // The status was sent as the text "7"; a field of the wrong type is dropped while its entry
  // stays.
  EXPECT_FALSE(logs[0].contains("httpStatus"));
  EXPECT_EQ(logs[1]["source"], "frontend");
  EXPECT_EQ(logs[1]["level"], "error");
  EXPECT_EQ(logs[1]["httpStatus"], 500);
  EXPECT_EQ(logs[1]["path"], "/api/occupancy");
  EXPECT_EQ(logs[1]["context"]["kind"], "request_failed");
  EXPECT_TRUE(logs[1]["id"].is_string());
  EXPECT_TRUE(parseIsoTime(logs[1]["createdAt"].get<std::string>()).has_value());
}

// Entries of a terminal nobody has signed in on (no cookies, no token), and of a signed-in one
// sending without the header, are kept like any others.
TEST(LogsSiteTest, TheTerminalsEntriesNeedNoSignInNorToken) {
  SimHost host;
  SimClient signedOut(host.port());
  const json update = {{"entries",
                        {{{"level", "info"},
                          {"message", "desktop update download progress: Started"},
                          {"context", {{"kind", "desktop_update_progress"}, {"version", "0.3.0"}, {"event", "Started"}}}}}}};
  const HttpResult r = signedOut.post("/api/logs", update);
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["accepted"], 1);
  auto admin = signedIn(host.port(), "admin");
  // Cleared only after signing in, so the session remains and just the token is absent from the
  // next request.
  admin->csrf.clear();
  ASSERT_EQ(admin->post("/api/logs", {{"entries", {{{"level", "warn"}, {"message", "on hide"}}}}}).status, 200);
  const json logs = admin->getField("/api/logs?source=frontend", "logs");
  ASSERT_EQ(logs.size(), 2u);
  EXPECT_EQ(logs[0]["message"], "on hide");
  EXPECT_EQ(logs[1]["context"]["kind"], "desktop_update_progress");
  EXPECT_EQ(logs[1]["context"]["event"], "Started");
  // Reading them still takes a signed-in user with log:read.
  EXPECT_EQ(signedOut.get("/api/logs").status, 401);
}

}  // namespace
}  // namespace sim::testing
