/*
 * Drives the log from queueing to the HTTP request on virtual time and checks what a scripted
 * server receives. LogFixture wires a clock, a transport, the request layer, the log and a page
 * together. A test logs directly or feeds the page or the request layer, advances the clock past
 * the 4000 ms flush delay and reads the entries back from the recorded request bodies. Tests that
 * rely on page errors, hiding or failed requests call install first. The last test checks isoUtc
 * without the fixture.
 */
#include "core/client_log.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/api_client.hpp"
#include "core/testing/scripted_transport.hpp"
#include "core/testing/virtual_clock.hpp"
#include "ui/page.hpp"

namespace core {
namespace {

using testing::ScriptedAnswer;

// Long enough for redactText to mask it by value, which it does from six characters on.
constexpr const char* kToken = "tok-7f3a9c2e11b04d";

// Leaves the time and the context at their defaults, so log has to fill in both the time and the
// kind.
ClientLogEntry entry(std::string level, std::string message, std::optional<std::string> path = std::nullopt) {
  ClientLogEntry e;
  e.level = std::move(level);
  e.message = std::move(message);
  e.path = std::move(path);
  return e;
}

ScriptedAnswer plainText(int status, std::string body) {
  ScriptedAnswer a;
  a.status = status;
  a.body = std::move(body);
  return a;
}

struct NullChannel : ui::PageChannel {
  void post(const nlohmann::json&) override {}
};

// The log, the request layer and a page, all against one scripted server on virtual time.
struct LogFixture : ::testing::Test {
  testing::VirtualClock clock{1'765'800'000'000};  // 2025-12-15T12:00:00.000Z
  // Members are built in this order and destroyed in reverse. The log comes after the clock and
  // the API client because it uses both, and its destructor may still cancel a timer on the clock.
  testing::ScriptedTransport server{clock};
  ApiClient api{server};
  ClientLog log{clock, api};
  NullChannel channel;
  ui::Page page{channel, [this](std::function<void()> fn) { clock.schedule(0, std::move(fn)); }};
  std::string viewPath = "/booth";

  LogFixture() {
    api.setServerBaseUrl("http://booth.local:8080");
    api.setCsrfToken(kToken);
    server.on("POST", "/api/logs", ScriptedAnswer::json(204, nullptr));
    // Asked at each call, so changing viewPath affects the entries logged from then on.
    log.currentPath = [this] { return viewPath; };
  }

  std::vector<HttpRequest> shipments() const { return server.requestsTo("POST", "/api/logs"); }
  static nlohmann::json entriesOf(const HttpRequest& r) {
    // Parsing without exceptions turns a missing or broken body into a value that is no object, so
    // the caller gets null and its size check fails.
    auto body = nlohmann::json::parse(r.body.value_or(""), nullptr, false);
    return body.is_object() && body.contains("entries") ? body["entries"] : nlohmann::json();
  }
  // Every entry the server received, in order.
  nlohmann::json received() const {
    nlohmann::json all = nlohmann::json::array();
    for (const auto& r : shipments()) {
      for (const auto& e : entriesOf(r)) all.push_back(e);
    }
    return all;
  }
  static std::optional<std::string> header(const HttpRequest& r, const std::string& name) {
    // Borrows the response type's header lookup, which has to ignore case: the tests ask for
    // "content-type" while the request holds "Content-Type". The value is copied because h ends
    // with this call.
    HttpResponse h{0, r.headers, ""};
    const std::string* v = h.header(name);
    return v ? std::optional<std::string>(*v) : std::nullopt;
  }
  void info(const std::string& message) { log.logInfo("test", message); }
};

TEST_F(LogFixture, BurstWithinFourSecondsIsOneRequestWithTheNewestHundred) {
  // The debug and trace entries mixed in must take no place in the queue. Of the 150 info entries,
  // the limit of 100 leaves numbers 50 to 149.
  for (int i = 0; i < 150; ++i) {
    if (i % 10 == 0) log.log(entry("debug", "debug " + std::to_string(i)));
    if (i % 25 == 0) log.log(entry("trace", "trace " + std::to_string(i)));
    info("entry " + std::to_string(i));
    clock.advance(20);  // 3 s in all
  }
  clock.advance(999);  // 3999 ms after the first entry
  EXPECT_TRUE(shipments().empty());
  // 3000 + 999 + 1 ms makes 4000 from the first entry, so the later entries did not restart the
  // delay.
  clock.advance(1);
  ASSERT_EQ(shipments().size(), 1u);
  const HttpRequest r = shipments()[0];
  EXPECT_EQ(r.url, "http://booth.local:8080/api/logs");
  ASSERT_TRUE(header(r, "content-type"));
  EXPECT_EQ(*header(r, "content-type"), "application/json");
  ASSERT_TRUE(header(r, "x-csrf-token"));
  EXPECT_EQ(*header(r, "x-csrf-token"), kToken);
  const auto entries = entriesOf(r);
  ASSERT_EQ(entries.size(), 100u);
  EXPECT_EQ(entries.front()["message"], "entry 50");
  EXPECT_EQ(entries.back()["message"], "entry 149");
  for (const auto& e : entries) EXPECT_EQ(e["level"], "info") << e.dump();
  // Entry 50 came after 50 steps of 20 ms, thus 1000 ms after the start: the time is that of
  // logging, not of sending.
  EXPECT_EQ(entries.front()["at"], "2025-12-15T12:00:01.000Z");
  EXPECT_EQ(entries.front()["path"], "/booth");
  EXPECT_EQ(entries.front()["context"]["kind"], "test");

  clock.advance(60000);
  EXPECT_EQ(shipments().size(), 1u) << "nothing left to send";
}

TEST_F(LogFixture, LevelsBelowTheMinimumAreNeverSent) {
  struct Case {
    std::string level;
    bool sent;
  };
  // Each message repeats its level name, so the received messages show which levels passed.
  // "ERROR" covers ranking without regard to case.
  const Case cases[] = {{"trace", false}, {"debug", false}, {"info", true}, {"warn", true},
                        {"error", true},  {"fatal", true},  {"ERROR", true}};
  for (const auto& c : cases) log.log(entry(c.level, c.level));
  clock.advance(4000);
  std::vector<std::string> got;
  for (const auto& e : received()) got.push_back(e["message"]);
  std::vector<std::string> want;
  for (const auto& c : cases) {
    if (c.sent) want.push_back(c.level);
  }
  EXPECT_EQ(got, want);
}

TEST_F(LogFixture, EntriesLoggedWhileABatchIsSentAreDropped) {
  // Replaces the fixture's answer with one that takes 1500 ms, which keeps the sending flag set
  // long enough to log against it.
  server.on("POST", "/api/logs", ScriptedAnswer::json(204, nullptr, 1500));
  info("first");
  clock.advance(4000);  // sending until 5500
  info("during the send");
  log.logError("x", "also during the send");
  clock.advance(1500);
  // At 5500 ms the answer has cleared the flag, so this entry is queued and starts a new delay
  // that ends at 9500 ms.
  info("after the send");
  clock.advance(4000);
  ASSERT_EQ(shipments().size(), 2u);
  EXPECT_EQ(entriesOf(shipments()[0]).size(), 1u);
  const auto second = entriesOf(shipments()[1]);
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0]["message"], "after the send");
}

TEST_F(LogFixture, AHangingShipmentIsGivenUpSoLoggingResumes) {
  server.on("POST", "/api/logs", ScriptedAnswer::silent());
  info("first");
  clock.advance(4000);
  EXPECT_TRUE(log.sending());
  // The length matches sendTimeoutMs, which batchRequest hands to the transport; the timeout runs
  // the same callback as an answer and so clears the flag.
  clock.advance(15000);
  EXPECT_FALSE(log.sending());
  info("later");
  EXPECT_EQ(log.queued(), 1u);
}

TEST_F(LogFixture, FailedRequestsBecomeEntriesExcept401) {
  log.install(page, api);
  struct Case {
    std::string method;
    std::string path;
    ScriptedAnswer answer;
    std::string message;  // empty: no entry
  };
  const Case cases[] = {
      {"GET", "/api/auth/me", ScriptedAnswer::json(401, {{"error", "unauthorized"}}), ""},
      {"GET", "/api/shift", ScriptedAnswer::json(500, {{"error", "db down"}}), "GET /api/shift → 500: db down"},
      {"POST", "/api/pay", ScriptedAnswer::json(403, {{"error", "forbidden"}}), "POST /api/pay → 403: forbidden"},
      {"DELETE", "/api/plans/3", plainText(502, "<html>bad gateway</html>"), "DELETE /api/plans/3 → 502"},
      {"PUT", "/api/tariff", ScriptedAnswer{409, "{}", {{"X-Request-Id", "srv-77"}}, 0, false, {}}, "PUT /api/tariff → 409"},
      {"GET", "/api/events", ScriptedAnswer::error("Connection refused"), ""},  // no answer at all
      {"GET", "/api/occupancy", ScriptedAnswer::json(200, {{"inside", 4}}), ""},
  };
  for (const auto& c : cases) {
    server.on(c.method, c.path, c.answer);
    RequestOptions o;
    o.method = c.method;
    // The password is there only to prove below that request bodies stay out of the log.
    if (c.method == "POST") o.body = R"({"password":"hunter2","amountMinor":500})";
    api.request(c.path, o, [](ApiResult) {});
    // Lets the scripted answer arrive without moving time, so the failures share one batch.
    clock.advance(0);
  }
  clock.advance(4000);
  const auto entries = received();
  std::vector<std::string> want;
  for (const auto& c : cases) {
    if (!c.message.empty()) want.push_back(c.message);
  }
  ASSERT_EQ(entries.size(), want.size()) << entries.dump();
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(entries[i]["message"], want[i]);
  // The 401 case leads the table but yields no entry, so index 0 is the 500, and index 3 is the
  // 409 whose answer names its own request id.
  const auto& e = entries[0];
  EXPECT_EQ(e["level"], "error");
  EXPECT_EQ(e["httpStatus"], 500);
  EXPECT_EQ(e["path"], "/api/shift");
  // The id the terminal sent with the request, unless the server names its own.
  const auto shiftRequests = server.requestsTo("GET", "/api/shift");
  ASSERT_EQ(shiftRequests.size(), 1u);
  const std::string* sentId = nullptr;
  for (const auto& [k, v] : shiftRequests[0].headers)
    if (k == "X-Request-Id") sentId = &v;
  ASSERT_NE(sentId, nullptr);
  EXPECT_EQ(e["context"], (nlohmann::json{{"kind", "request_failed"}, {"method", "GET"}, {"requestId", *sentId}}));
  EXPECT_EQ(entries[3]["context"]["requestId"], "srv-77");
  EXPECT_NE(entries[1]["context"]["requestId"], e["context"]["requestId"]);
  EXPECT_EQ(received().dump().find("hunter2"), std::string::npos) << "request bodies are never logged";
  EXPECT_EQ(server.requestsTo("POST", "/api/logs").size(), 1u);
}

TEST_F(LogFixture, FailedShipmentLosesItsBatchAndNothingPilesUp) {
  // Installed so that a failed shipment would show up as an entry if it went through the request
  // layer.
  log.install(page, api);
  for (auto answer : {ScriptedAnswer::json(500, {{"error", "log store full"}}), ScriptedAnswer::error("Connection refused")}) {
    server.on("POST", "/api/logs", answer);
    const auto before = shipments().size();
    for (int round = 0; round < 3; ++round) {
      // 130 entries overrun the limit by 30, so each batch starts at #30.
      for (int i = 0; i < 130; ++i) info("round " + std::to_string(round) + " #" + std::to_string(i));
      clock.advance(4000);
      EXPECT_EQ(log.queued(), 0u);
    }
    const auto all = shipments();
    ASSERT_EQ(all.size(), before + 3);
    // Skips the batches of the previous answer: in the second pass before is 3, so batch 3 is
    // round 0 again.
    for (std::size_t k = before; k < all.size(); ++k) {
      const auto entries = entriesOf(all[k]);
      ASSERT_EQ(entries.size(), 100u) << "each batch carries only its own newest 100";
      const std::string round = "round " + std::to_string(k - before) + " ";
      for (const auto& e : entries) EXPECT_EQ(e["message"].get<std::string>().rfind(round, 0), 0u);
    }
  }
  // The failed shipments themselves never turned into request_failed entries.
  for (const auto& e : received()) EXPECT_NE(e["context"]["kind"], "request_failed");
}

TEST_F(LogFixture, HidingTheWindowSendsAtOnceWithoutTheToken) {
  log.install(page, api);
  info("before hiding");
  log.logFatal("view exploded", "at BoothView::render", {"AppFrame", "BoothView"});
  page.receive({{"t", "visibility"}, {"hidden", false}});
  EXPECT_TRUE(shipments().empty());
  page.receive({{"t", "visibility"}, {"hidden", true}});
  ASSERT_EQ(shipments().size(), 1u);
  const HttpRequest r = shipments()[0];
  EXPECT_FALSE(header(r, "x-csrf-token"));
  ASSERT_TRUE(header(r, "content-type"));
  const auto entries = entriesOf(r);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1]["level"], "fatal");
  EXPECT_EQ(entries[1]["stack"], "at BoothView::render");
  EXPECT_EQ(entries[1]["context"], (nlohmann::json{{"kind", "crash_guard"}, {"viewStack", nlohmann::json::array({"AppFrame", "BoothView"})}}));
  clock.advance(10000);
  EXPECT_EQ(shipments().size(), 1u) << "the pending flush finds nothing";
  // Hiding cancelled the timer and left the sending flag alone, so this entry is queued and starts
  // a delay of its own.
  info("after");
  clock.advance(4000);
  EXPECT_EQ(shipments().size(), 2u);
}

TEST_F(LogFixture, PageErrorsBecomeEntriesOnceEvenAfterASecondInstall) {
  std::vector<std::string> seenByFrame;
  // Connected before install, to show that the log adds its handler beside this one and does not
  // replace it.
  ui::Connection frameListens = page.pageError.connect([&](const ui::PageError& e) { seenByFrame.push_back(e.message); });
  log.install(page, api);
  // Without the installed_ guard each error would be logged twice, giving eight entries instead of
  // four.
  log.install(page, api);
  viewPath = "/cash";
  page.receive({{"t", "error"}, {"kind", "window_error"}, {"message", "x is undefined"}, {"stack", "runtime.js:10"}});
  // From here on fields are absent or of the wrong type: a missing, null or array message takes
  // the fallback text, and the kind 42 counts as window_error.
  page.receive({{"t", "error"}, {"kind", "window_error"}});
  page.receive({{"t", "error"}, {"kind", "unhandled_rejection"}, {"message", nullptr}});
  page.receive({{"t", "error"}, {"kind", 42}, {"message", {1, 2}}});
  clock.advance(4000);
  const auto entries = received();
  ASSERT_EQ(entries.size(), 4u) << entries.dump();
  const std::pair<std::string, std::string> want[] = {{"window_error", "x is undefined"},
                                                      {"window_error", "uncaught error"},
                                                      {"unhandled_rejection", "unhandled rejection"},
                                                      {"window_error", "uncaught error"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[i]["context"]["kind"], want[i].first);
    EXPECT_EQ(entries[i]["message"], want[i].second);
    EXPECT_EQ(entries[i]["level"], "error");
    EXPECT_EQ(entries[i]["path"], "/cash");
  }
  EXPECT_EQ(entries[0]["stack"], "runtime.js:10");
  EXPECT_FALSE(entries[1].contains("stack"));
  EXPECT_EQ(seenByFrame.size(), 4u) << "the frame's own handler still runs";
}

TEST_F(LogFixture, SecretsNeverReachTheServer) {
  // Each secret sits where a different rule must find it: as name=value in the message, under
  // field names at two depths and in mixed case, and in a list where only the token's value gives
  // it away.
  log.logError("sign_in", "sign-in failed for ops password=hunter2&user=ana",
               {{"password", "hunter2"},
                {"form", {{"currentPassword", "old-secret"}, {"NewPassword", "new-secret"}, {"user", "ana"}}},
                {"headers", {{"Cookie", "varnell_session=s3ss10n"}, {"X-CSRF-Token", kToken}}},
                {"answer", {{"csrfToken", kToken}}},
                {"list", {std::string("token is ") + kToken}}});
  ClientLogEntry raw = entry("warn", std::string(R"(answer {"csrfToken": ")") + kToken + R"("})");
  // The cookie rule masks the rest of the first line, attributes included; the line break ends it,
  // so "at x" stays.
  raw.stack = "Set-Cookie: varnell_csrf=abc123; Path=/\nat x";
  raw.context = {{"kind", "t"}, {"set-cookie", "varnell_session=s3ss10n"}};
  log.log(raw);
  clock.advance(4000);
  ASSERT_EQ(shipments().size(), 1u);
  // Searches the raw body, so a leak counts in whatever field it appears.
  const std::string body = shipments()[0].body.value_or("");
  for (const char* secret : {"hunter2", "old-secret", "new-secret", "s3ss10n", kToken, "abc123"}) {
    EXPECT_EQ(body.find(secret), std::string::npos) << secret << " leaked: " << body;
  }
  const auto entries = received();
  EXPECT_EQ(entries[0]["message"], "sign-in failed for ops password=[redacted]&user=ana");
  EXPECT_EQ(entries[0]["context"]["form"]["user"], "ana") << "ordinary fields stay";
  EXPECT_EQ(entries[0]["context"]["password"], "[redacted]");
  EXPECT_EQ(entries[0]["context"]["headers"]["X-CSRF-Token"], "[redacted]");
}

TEST_F(LogFixture, EntriesAboutTheLogEndpointAndWithoutAServerAreDropped) {
  // The first path equals the endpoint and the second only starts with it; both are turned away
  // before queueing.
  log.log(entry("error", "POST /api/logs → 500", "/api/logs"));
  log.log(entry("error", "x", "/api/logs?x=1"));
  EXPECT_EQ(log.queued(), 0u);
  {
    ClientLogEntry given = entry("error", "y");
    given.context = nullptr;
    given.at = "2020-01-01T00:00:00Z";
    log.log(given);
  }
  api.setServerBaseUrl("");
  // The batch is dropped before the sending flag is set, so the next entry is accepted although no
  // answer came.
  clock.advance(4000);
  EXPECT_TRUE(server.requests().empty()) << "no server address: the batch is lost, nothing is sent";
  api.setServerBaseUrl("http://booth.local:8080");
  {
    ClientLogEntry given = entry("error", "z");
    given.context = nullptr;
    given.at = "2020-01-01T00:00:00Z";
    log.log(given);
  }
  clock.advance(4000);
  const auto entries = received();
  // Just "z" arrives: "y" was not kept for the address set later.
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0]["at"], "2020-01-01T00:00:00Z") << "a given time is kept";
  EXPECT_EQ(entries[0]["context"]["kind"], "client") << "every entry carries a kind";
}

TEST(IsoUtc, Table) {
  // Covers the epoch, a leap day with milliseconds, and a time before 1970, where -1 ms must roll
  // back into the previous day and not print a negative part.
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "1970-01-01T00:00:00.000Z"},
      {1'765'800'000'000, "2025-12-15T12:00:00.000Z"},
      {951'825'600'123, "2000-02-29T12:00:00.123Z"},
      {-1, "1969-12-31T23:59:59.999Z"},
  };
  for (const auto& [ms, text] : cases) EXPECT_EQ(isoUtc(ms), text) << ms;
}

}  // namespace
}  // namespace core
