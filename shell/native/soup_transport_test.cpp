/*
 * Exercises the HTTP client against a loopback server that records what it receives, so a test can
 * compare the caller's result with what really travelled. Results arrive only while the main loop
 * runs; the tests send, spin the loop until a captured variable is filled, and often keep it
 * running a little longer to catch a second or late callback. The cookie tests destroy one
 * transport and open another on the same jar file to imitate a restart. The later tests
 * concentrate on ending each request once: time limits, cancelling, destruction in flight and
 * connections closed without an answer.
 */
#include "shell/native/soup_transport.hpp"

#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "shell/testing/loopback_server.hpp"
#include "shell/testing/temp_dir.hpp"

namespace shell {
namespace {

using testing::LoopbackServer;
using testing::ReceivedRequest;
using testing::runLoopFor;
using testing::runLoopUntil;
using testing::ServerResponse;
using testing::TempDir;

// Sends one request and runs the loop until its result arrives.
std::optional<core::HttpResult> roundTrip(SoupHttpTransport& transport, core::HttpRequest request,
                                          int waitMs = 10000) {
  std::optional<core::HttpResult> result;
  transport.send(std::move(request), [&](core::HttpResult r) { result = std::move(r); });
  // Reaching waitMs leaves the result empty, which asResponse and asFailure turn into a "no result
  // arrived" exception.
  runLoopUntil([&] { return result.has_value(); }, waitMs);
  return result;
}

// The reference points into the given optional, so a caller that reads the response keeps the
// result in a variable. Called on a temporary it serves only as a check that throws, and so fails
// the test, when no HTTP answer came.
const core::HttpResponse& asResponse(const std::optional<core::HttpResult>& result) {
  if (!result) throw std::runtime_error("no result arrived");
  if (auto* failure = std::get_if<core::TransportError>(&*result)) {
    throw std::runtime_error("transport error: " + failure->message);
  }
  return std::get<core::HttpResponse>(*result);
}

const core::TransportError& asFailure(const std::optional<core::HttpResult>& result) {
  if (!result) throw std::runtime_error("no result arrived");
  if (auto* response = std::get_if<core::HttpResponse>(&*result)) {
    throw std::runtime_error("unexpected HTTP answer " + std::to_string(response->status));
  }
  return std::get<core::TransportError>(*result);
}

int countHeader(const ReceivedRequest& r, const std::string& name) {
  int n = 0;
  // Header names are compared without regard to case, and each match adds one, so a duplicate that
  // a lookup by name would hide is seen.
  for (const auto& [k, v] : r.headers) n += g_ascii_strcasecmp(k.c_str(), name.c_str()) == 0;
  return n;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  // A file that cannot be opened reads as an empty string.
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& contents) {
  // The temporary stream is closed at the end of this statement, so the contents are in the file
  // when the function returns.
  std::ofstream(path, std::ios::binary | std::ios::trunc) << contents;
}

mode_t fileMode(const std::string& path) {
  struct stat st {};
  // Zero for a file that is missing or cannot be examined, which never equals the 0600 the tests
  // expect.
  if (::stat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// Counts critical messages and swallows warnings while alive (GLib and libsoup report problems
// with damaged input through these).
class LogWatch {
 public:
  // The handler applies to the whole process; the one it replaces is remembered so that the
  // destructor can put it back.
  LogWatch() { previous_ = g_log_set_default_handler(&LogWatch::handle, this); }
  ~LogWatch() { g_log_set_default_handler(previous_, nullptr); }
  int criticals = 0;
  int warnings = 0;

 private:
  static void handle(const gchar*, GLogLevelFlags level, const gchar*, gpointer self) {
    auto* watch = static_cast<LogWatch*>(self);
    // The level is a set of bits that may carry extra flags beside the severity, so it is tested
    // with a mask and not for equality.
    if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_ERROR)) ++watch->criticals;
    if (level & G_LOG_LEVEL_WARNING) ++watch->warnings;
  }
  GLogFunc previous_ = nullptr;
};

class SoupTransportTest : public ::testing::Test {
 protected:
  LoopbackServer server;
  TempDir dir;
  // The "data" directory does not exist yet: the transport has to create it, and tests that write
  // the file beforehand create it themselves.
  std::string jarPath = dir.file("data/cookies.txt");
};

TEST_F(SoupTransportTest, GetSendsHeadersAndQueryAndReturnsTheWholeAnswer) {
  server.route("GET", "/api/tariff/current", [](const ReceivedRequest&) {
    ServerResponse r = ServerResponse::json(200, {{"name", "Standard"}, {"rates", {1, 2, 3}}});
    r.headers.push_back({"X-Request-Id", "r-17"});
    return r;
  });
  SoupHttpTransport transport;
  core::HttpRequest request;
  request.url = server.baseUrl() + "/api/tariff/current?from=2024-01-01&q=a%20b";
  request.headers = {{"Accept", "application/json"}, {"X-Client", "booth-1"}};

  auto result = roundTrip(transport, request);
  const auto& response = asResponse(result);
  EXPECT_EQ(response.status, 200);
  // Compared as parsed JSON, so key order and spacing do not matter.
  EXPECT_EQ(nlohmann::json::parse(response.body),
            (nlohmann::json{{"name", "Standard"}, {"rates", {1, 2, 3}}}));
  // The server wrote the name as "X-Request-Id"; finding it in lower case shows that the lookup
  // ignores case.
  ASSERT_NE(response.header("x-request-id"), nullptr);
  EXPECT_EQ(*response.header("x-request-id"), "r-17");
  ASSERT_NE(response.header("Content-Type"), nullptr);
  EXPECT_EQ(*response.header("Content-Type"), "application/json");

  auto received = server.requests();
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0].method, "GET");
  EXPECT_EQ(received[0].path, "/api/tariff/current");
  // The query must arrive as it was written, with "%20" neither decoded nor encoded a second time.
  EXPECT_EQ(received[0].query, "from=2024-01-01&q=a%20b");
  ASSERT_NE(received[0].header("X-Client"), nullptr);
  EXPECT_EQ(*received[0].header("X-Client"), "booth-1");
  EXPECT_TRUE(received[0].body.empty());
}

TEST_F(SoupTransportTest, BodiesTravelUnchangedWithTheCallersContentType) {
  struct Case {
    std::string method;
    std::string body;
    std::optional<std::string> contentType;
  };
  // The length is explicit because the text contains zero bytes, at which a plain literal would
  // end. Nineteen counts the eighteen bytes written plus the literal's closing zero, so the body
  // also ends in a zero.
  const std::string binary("ticket\0with\0zeros\xff", 19);
  const std::vector<Case> cases = {
      {"POST", R"({"identity":"T-0042","tenderMinor":1500})", "application/json"},
      {"PUT", "{\"name\":\"Çmimi ditor — 24h\"}", "application/json; charset=utf-8"},
      {"PATCH", binary, "application/octet-stream"},
      {"DELETE", "", std::nullopt},
      {"POST", "plain text without a declared type", std::nullopt},
  };
  server.route("*", "/api/echo", [](const ReceivedRequest& r) {
    // Sends the body straight back, so one round trip checks it in both directions; the status 201
    // shows that this route gave the answer.
    ServerResponse out = ServerResponse::text(201, r.body, "application/octet-stream");
    return out;
  });
  SoupHttpTransport transport;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.body);
    server.clearRequests();
    core::HttpRequest request;
    request.method = c.method;
    request.url = server.baseUrl() + "/api/echo";
    request.body = c.body;
    request.headers = {{"X-CSRF-Token", "csrf-123"}};
    if (c.contentType) request.headers.push_back({"Content-Type", *c.contentType});

    auto result = roundTrip(transport, request);
    const auto& response = asResponse(result);
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, c.body);

    auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].method, c.method);
    EXPECT_EQ(received[0].body, c.body);
    ASSERT_NE(received[0].header("X-CSRF-Token"), nullptr);
    EXPECT_EQ(*received[0].header("X-CSRF-Token"), "csrf-123");
    if (c.contentType) {
      // The transport replaces this header instead of appending it, so the caller's value must be
      // the only one.
      EXPECT_EQ(countHeader(received[0], "Content-Type"), 1);
      ASSERT_NE(received[0].header("Content-Type"), nullptr);
      EXPECT_EQ(*received[0].header("Content-Type"), *c.contentType);
    } else {
      // A body without a declared type must go out without one; the transport may not invent it.
      EXPECT_EQ(received[0].header("Content-Type"), nullptr);
    }
  }
}

TEST_F(SoupTransportTest, ErrorStatusesAreAnswersNotTransportErrors) {
  server.route("GET", "/api/missing", ServerResponse::json(404, {{"error", "no such ticket"}}));
  server.route("POST", "/api/pay", ServerResponse::json(500, {{"error", "ledger busy"}}));
  server.route("DELETE", "/api/draft", ServerResponse{204, {}, "", "", 0, false});
  SoupHttpTransport transport;

  // The last path has no route here, so the 404 comes from the loopback server itself and must be
  // reported as an answer like the others.
  const std::vector<std::tuple<std::string, std::string, int, std::string>> cases = {
      {"GET", "/api/missing", 404, R"({"error":"no such ticket"})"},
      {"POST", "/api/pay", 500, R"({"error":"ledger busy"})"},
      {"DELETE", "/api/draft", 204, ""},
      {"GET", "/nowhere", 404, R"({"error":"not found"})"},
  };
  for (const auto& [method, path, status, body] : cases) {
    SCOPED_TRACE(method + " " + path);
    core::HttpRequest request;
    request.method = method;
    request.url = server.baseUrl() + path;
    if (method != "GET") request.body = "{}";
    auto result = roundTrip(transport, request);
    const auto& response = asResponse(result);
    EXPECT_EQ(response.status, status);
    EXPECT_EQ(response.body, body);
  }
}

// Whether the server gives its cookies a lifetime or sends plain session cookies, the sign-in
// survives a restart; a sign-out that clears them leaves nothing behind.
TEST_F(SoupTransportTest, CookiesComeBackOnLaterRequestsAndSurviveARestart) {
  for (const std::string lifetime : {"; Max-Age=3600", ""}) {
    SCOPED_TRACE("cookie lifetime: '" + lifetime + "'");
    // The length of the lifetime text keeps the two rounds apart: 14 characters give cookies14.txt
    // and the empty text gives cookies0.txt, so the second round starts without the first one's
    // cookies.
    const std::string jar = dir.file("data/cookies" + std::to_string(lifetime.size()) + ".txt");
    server.route("POST", "/api/auth/login", [lifetime](const ReceivedRequest&) {
      ServerResponse r = ServerResponse::json(200, {{"csrfToken", "tok-1"}});
      r.headers.push_back({"Set-Cookie", "varnell_session=s3cr3t; Path=/; HttpOnly" + lifetime});
      r.headers.push_back({"Set-Cookie", "varnell_csrf=tok-1; Path=/; SameSite=Strict" + lifetime});
      return r;
    });
    server.route("POST", "/api/auth/logout", [](const ReceivedRequest&) {
      ServerResponse r = ServerResponse::json(200, {{"ok", true}});
      // A Max-Age of zero tells the client to delete the cookie, which has to remove it from the
      // jar file as well.
      r.headers.push_back({"Set-Cookie", "varnell_session=; Path=/; HttpOnly; Max-Age=0"});
      r.headers.push_back({"Set-Cookie", "varnell_csrf=; Path=/; Max-Age=0"});
      return r;
    });
    server.route("GET", "/api/auth/me", ServerResponse::json(200, {{"userName", "ana"}}));

    auto cookieHeaderOfLastRequest = [&]() -> std::string {
      auto received = server.requests();
      if (received.empty() || !received.back().header("Cookie")) return "";
      return *received.back().header("Cookie");
    };
    core::HttpRequest me{"GET", server.baseUrl() + "/api/auth/me", {}, std::nullopt, std::nullopt};
    core::HttpRequest login{"POST", server.baseUrl() + "/api/auth/login",
                            {{"Content-Type", "application/json"}}, "{}", std::nullopt};
    core::HttpRequest logout{"POST", server.baseUrl() + "/api/auth/logout",
                             {{"Content-Type", "application/json"}}, "{}", std::nullopt};

    {
      // The transport lives only in this block, so it is gone before the file is examined and
      // opened again.
      SoupHttpTransport transport(jar);
      asResponse(roundTrip(transport, me));
      EXPECT_EQ(cookieHeaderOfLastRequest(), "");
      asResponse(roundTrip(transport, login));
      asResponse(roundTrip(transport, me));
      std::string cookies = cookieHeaderOfLastRequest();
      EXPECT_NE(cookies.find("varnell_session=s3cr3t"), std::string::npos) << cookies;
      EXPECT_NE(cookies.find("varnell_csrf=tok-1"), std::string::npos) << cookies;
    }

    EXPECT_EQ(fileMode(jar), 0600u);
    // In the round without a lifetime this depends on keepSessionCookies, which gives such cookies
    // an expiry before the result is delivered; the text jar writes only cookies that have one.
    EXPECT_NE(readFile(jar).find("varnell_session"), std::string::npos);

    // Ensures that the Cookie header read next belongs to the restarted transport.
    server.clearRequests();
    {
      SoupHttpTransport restarted(jar);
      asResponse(roundTrip(restarted, me));
      std::string cookies = cookieHeaderOfLastRequest();
      EXPECT_NE(cookies.find("varnell_session=s3cr3t"), std::string::npos) << cookies;
      EXPECT_NE(cookies.find("varnell_csrf=tok-1"), std::string::npos) << cookies;

      // Another host gets none of them.
      EXPECT_TRUE(restarted.cookiesFor("http://localhost:1/").empty());
      // The two are the session cookie and the CSRF cookie, both read back from the file.
      EXPECT_EQ(restarted.cookiesFor(server.baseUrl() + "/").size(), 2u);
      asResponse(roundTrip(restarted, logout));
      EXPECT_TRUE(restarted.cookiesFor(server.baseUrl() + "/").empty());
    }
    // A third transport on the same file shows that the sign-out reached the disk and not just the
    // memory of the second.
    SoupHttpTransport afterSignOut(jar);
    EXPECT_TRUE(afterSignOut.cookiesFor(server.baseUrl() + "/").empty());
    EXPECT_EQ(readFile(jar).find("s3cr3t"), std::string::npos);
  }
}

TEST_F(SoupTransportTest, CookieJarFileIsPrivateEvenWhenItExistedWithAWiderMode) {
  std::filesystem::create_directories(dir.file("data"));
  writeFile(jarPath, "");
  ::chmod(jarPath.c_str(), 0644);
  SoupHttpTransport transport(jarPath);
  // The mode given to open() applies only to a file it creates, so an existing one has to be
  // narrowed separately.
  EXPECT_EQ(fileMode(jarPath), 0600u);

  // Two directory levels are missing, so this also covers creating the parents.
  std::string fresh = dir.file("new/deeper/cookies.txt");
  SoupHttpTransport other(fresh);
  EXPECT_EQ(fileMode(fresh), 0600u);
}

TEST_F(SoupTransportTest, ADamagedCookieJarLosesOnlyItsDamagedLines) {
  // The clock counts microseconds; divided down to seconds and moved one day ahead, it keeps the
  // good cookie from expiring during the test.
  const long long future = g_get_real_time() / 1000000 + 86400;
  // A complete entry has eight fields separated by tabs, or seven without the same-site value at
  // the end.
  const std::string good =
      "127.0.0.1\tFALSE\t/\tFALSE\t" + std::to_string(future) + "\tkeep\tyes\tLax\n";
  std::string garbage;
  // A fixed formula gives the same garbage on each run. As 7919 is odd, each run of 256 bytes
  // contains each byte value once, including zeros, tabs and line ends; the first byte is 13, a
  // carriage return.
  for (int i = 0; i < 4096; ++i) garbage.push_back(static_cast<char>((i * 7919 + 13) % 256));
  // Each damaged line precedes the good one and is rejected by a check in repairCookieJar: "Bogus"
  // is no known same-site value, "soon" is not made of digits, and the huge expiry has more than
  // 18 of them. The line with the zero byte has only four fields.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"random bytes", garbage + "\n" + good},
      {"bad same-site value", "127.0.0.1\tFALSE\t/\tFALSE\t" + std::to_string(future) +
                                  "\tbad\t1\tBogus\n" + good},
      {"too few fields", "127.0.0.1\tFALSE\t/\n" + good},
      {"empty domain", "\tFALSE\t/\tFALSE\t" + std::to_string(future) + "\tx\t1\tLax\n" + good},
      {"expiry not a number", "127.0.0.1\tFALSE\t/\tFALSE\tsoon\tx\t1\n" + good},
      {"zero bytes", std::string("127.0.0.1\0\t\t\t", 13) + "\n" + good},
      {"huge expiry", "127.0.0.1\tFALSE\t/\tFALSE\t99999999999999999999999\tx\t1\n" + good},
  };
  server.route("GET", "/api/auth/me", ServerResponse::json(200, {{"userName", "ana"}}));
  for (const auto& [name, contents] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::create_directories(dir.file("data"));
    writeFile(jarPath, contents);
    server.clearRequests();
    // Catches the warning about dropped lines, which is expected here, and counts criticals, which
    // are not.
    LogWatch log;
    {
      SoupHttpTransport transport(jarPath);
      core::HttpRequest me{"GET", server.baseUrl() + "/api/auth/me", {}, std::nullopt,
                           std::nullopt};
      asResponse(roundTrip(transport, me));
    }
    EXPECT_EQ(log.criticals, 0);
    auto received = server.requests();
    ASSERT_EQ(received.size(), 1u);
    ASSERT_NE(received[0].header("Cookie"), nullptr);
    // An exact match: the good cookie survived and nothing from the damaged lines was sent beside
    // it.
    EXPECT_EQ(*received[0].header("Cookie"), "keep=yes");
    EXPECT_EQ(fileMode(jarPath), 0600u);
  }
}

TEST_F(SoupTransportTest, OnlyHttpAndHttpsAddressesAreSent) {
  const std::string port = std::to_string(server.port());
  std::string longGarbage;
  // The pattern has 13 characters, so index 13 picks the literal's closing zero and the address
  // contains zero bytes. The transport looks for those before parsing, because a C string would
  // end at the first one.
  for (int i = 0; i < 5000; ++i) longGarbage.push_back("ab:/%?#@[] \x01\xc3"[i % 14]);
  const std::vector<std::string> urls = {
      "file:///etc/passwd",
      "javascript:alert(1)",
      "ftp://127.0.0.1:" + port + "/health",
      "ws://127.0.0.1:" + port + "/api/ws",
      "data:text/plain,hello",
      "127.0.0.1:" + port + "/health",
      "//127.0.0.1:" + port + "/health",
      "",
      "http://",
      "http:///health",
      "http://127.0.0.1:99999/health",
      "http://[::1/health",
      longGarbage,
  };
  SoupHttpTransport transport;
  for (const auto& url : urls) {
    SCOPED_TRACE(url.substr(0, 60));
    std::optional<core::HttpResult> result;
    core::HttpRequest request;
    request.url = url;
    transport.send(request, [&](core::HttpResult r) { result = std::move(r); });
    // A refusal is queued as a source on the loop, so it cannot arrive before the loop runs.
    EXPECT_FALSE(result.has_value()) << "delivered inside send()";
    runLoopUntil([&] { return result.has_value(); }, 5000);
    const auto& failure = asFailure(result);
    EXPECT_FALSE(failure.message.empty());
    // The reason must stay short even for the 5000-byte address, so it may not quote its input at
    // length; a scheme name over 20 characters is shown as "?".
    EXPECT_LT(failure.message.size(), 200u);
    EXPECT_FALSE(failure.timedOut);
  }
  // Several of the addresses carry this server's real port, so a request that slipped through
  // would be counted here.
  EXPECT_EQ(server.requestCount(), 0u);
  EXPECT_EQ(transport.pendingCount(), 0u);
}

TEST_F(SoupTransportTest, RequestsThatWouldBreakTheProtocolAreRefused) {
  // Answers any method and path, so a request that is wrongly sent gets a 200 and asFailure
  // throws.
  server.route("*", "*", ServerResponse::json(200, {}));
  // The first value contains a line break that would start a second header line. The others have a
  // space in a header name, a line break in the method, and no method at all.
  const std::vector<core::HttpRequest> requests = {
      {"GET", server.baseUrl() + "/a", {{"X-Note", "x\r\nX-Injected: 1"}}, {}, {}},
      {"GET", server.baseUrl() + "/a", {{"Bad Name", "x"}}, {}, {}},
      {"GET\r\n", server.baseUrl() + "/a", {}, {}, {}},
      {"", server.baseUrl() + "/a", {}, {}, {}},
  };
  SoupHttpTransport transport;
  for (const auto& request : requests) {
    auto result = roundTrip(transport, request);
    EXPECT_FALSE(asFailure(result).message.empty());
  }
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(SoupTransportTest, TheTimeLimitEndsARequestTheServerNeverAnswers) {
  server.route("GET", "/health", [](const ReceivedRequest&) {
    ServerResponse r;
    r.neverAnswer = true;
    return r;
  });
  SoupHttpTransport transport;
  core::HttpRequest request;
  request.url = server.baseUrl() + "/health";
  request.timeoutMs = 200;

  int calls = 0;
  std::optional<core::HttpResult> result;
  // The monotonic clock counts microseconds and does not jump when the system time is changed.
  const std::int64_t started = g_get_monotonic_time();
  transport.send(request, [&](core::HttpResult r) {
    ++calls;
    result = std::move(r);
  });
  runLoopUntil([&] { return result.has_value(); }, 10000);
  const std::int64_t elapsedMs = (g_get_monotonic_time() - started) / 1000;

  const auto& failure = asFailure(result);
  EXPECT_TRUE(failure.timedOut);
  EXPECT_FALSE(failure.cancelled);
  EXPECT_NE(failure.message.find("timed out"), std::string::npos) << failure.message;
  EXPECT_GE(elapsedMs, 200);
  // The request did reach the server, so the limit ended a wait for an answer and not a failed
  // connection.
  EXPECT_EQ(server.requestCount(), 1u);

  // The timeout cancels the soup operation, which then ends on the loop by itself. The extra time
  // lets that happen and shows that it does not report a second result.
  runLoopFor(300);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(transport.pendingCount(), 0u);
}

TEST_F(SoupTransportTest, AnAnswerWithinTheTimeLimitIsDeliveredOnce) {
  server.route("GET", "/slowish", [](const ReceivedRequest&) {
    ServerResponse r = ServerResponse::json(200, {{"app", "varnell"}});
    r.delayMs = 50;
    return r;
  });
  SoupHttpTransport transport;
  int calls = 0;
  std::optional<core::HttpResult> result;
  // The answer takes 50 ms and the limit is 400 ms, so the timer is still armed when the result
  // arrives and has to be removed with the record.
  transport.send({"GET", server.baseUrl() + "/slowish", {}, std::nullopt, 400},
                 [&](core::HttpResult r) {
                   ++calls;
                   result = std::move(r);
                 });
  runLoopUntil([&] { return result.has_value(); }, 10000);
  EXPECT_EQ(asResponse(result).body, R"({"app":"varnell"})");
  runLoopFor(600);  // past the time limit: it must not fire any more
  EXPECT_EQ(calls, 1);
}

TEST_F(SoupTransportTest, ACancelledRequestNeverReportsBack) {
  server.route("GET", "/slow", [](const ReceivedRequest&) {
    ServerResponse r = ServerResponse::json(200, {});
    r.delayMs = 100;
    return r;
  });
  SoupHttpTransport transport;
  int cancelledCalls = 0;
  std::optional<core::HttpResult> other;

  // In flight, with and without a time limit; refused before delivery; cancelled twice.
  auto a = transport.send({"GET", server.baseUrl() + "/slow", {}, std::nullopt, std::nullopt},
                          [&](core::HttpResult) { ++cancelledCalls; });
  auto b = transport.send({"GET", server.baseUrl() + "/slow", {}, std::nullopt, 150},
                          [&](core::HttpResult) { ++cancelledCalls; });
  auto c = transport.send({"GET", "file:///etc/passwd", {}, std::nullopt, std::nullopt},
                          [&](core::HttpResult) { ++cancelledCalls; });
  // Left alone on purpose: cancelling its neighbours must not disturb it.
  transport.send({"GET", server.baseUrl() + "/slow", {}, std::nullopt, std::nullopt},
                 [&](core::HttpResult r) { other = std::move(r); });
  transport.cancel(a);
  transport.cancel(b);
  // This request was refused and is still waiting for its delivery, so cancelling removes the
  // queued source and frees the record directly; no soup operation is involved.
  transport.cancel(c);
  // The id was already forgotten by the first cancel, and 9999 was never given out; both calls
  // must do nothing.
  transport.cancel(a);
  transport.cancel(9999);

  runLoopUntil([&] { return other.has_value(); }, 10000);
  // Runs past the server's 100 ms delay and the 150 ms limit, after which a cancelled request
  // could still have reported.
  runLoopFor(400);
  EXPECT_EQ(cancelledCalls, 0);
  EXPECT_EQ(asResponse(other).status, 200);
  EXPECT_EQ(transport.pendingCount(), 0u);
}

TEST_F(SoupTransportTest, ACallbackMayCancelOrSendAndTheTransportMayGoAway) {
  server.route("GET", "*", ServerResponse::json(200, {}));
  // Held by pointer so that the test can destroy it at a chosen moment, while its requests are
  // still running.
  auto transport = std::make_unique<SoupHttpTransport>();
  int lateCalls = 0;
  bool followUpDone = false;
  core::RequestId slow = 0;
  server.route("GET", "/slow", [](const ReceivedRequest&) {
    ServerResponse r = ServerResponse::json(200, {});
    r.delayMs = 200;
    return r;
  });
  // The id is stored before the loop runs, so the callback of the next request, which captures it
  // by reference, finds it set.
  slow = transport->send({"GET", server.baseUrl() + "/slow", {}, {}, {}},
                         [&](core::HttpResult) { ++lateCalls; });
  // Calls back into the transport from inside a result. This works because onSent removes the
  // finished record from the map and frees it before it calls the callback.
  transport->send({"GET", server.baseUrl() + "/first", {}, {}, {}}, [&](core::HttpResult) {
    transport->cancel(slow);
    transport->send({"GET", server.baseUrl() + "/second", {}, {}, {}},
                    [&](core::HttpResult) { followUpDone = true; });
  });
  ASSERT_TRUE(runLoopUntil([&] { return followUpDone; }, 10000));

  // Destroyed with requests in flight: no callback afterwards, nothing left behind.
  transport->send({"GET", server.baseUrl() + "/slow", {}, {}, {}},
                  [&](core::HttpResult) { ++lateCalls; });
  transport->send({"GET", server.baseUrl() + "/slow", {}, {}, 100},
                  [&](core::HttpResult) { ++lateCalls; });
  // Long enough to get the requests going, yet well short of the 100 ms limit and the 200 ms
  // answer, so both are still open.
  runLoopFor(20);
  // Sent after the loop has stopped, so its refusal is still queued when the transport goes; the
  // destructor frees such a record itself instead of leaving it to soup.
  transport->send({"GET", "nope", {}, {}, {}}, [&](core::HttpResult) { ++lateCalls; });
  transport.reset();
  runLoopFor(400);
  EXPECT_EQ(lateCalls, 0);
}

// The site closes the connection after reading four requests in ten, without answering, while
// several requests are in flight: each request is sent once and ends once, answered or failed.
TEST_F(SoupTransportTest, ConnectionsClosedWithoutAnAnswerEndEachRequestOnceAndNeverCrash) {
  int seen = 0;
  int hungUp = 0;
  server.route("*", "/maybe", [&](const ReceivedRequest&) {
    ServerResponse r = ServerResponse::json(200, {{"ok", true}});
    // Requests 1, 3, 6, 8, 11, 13 and so on are hung up, two in each five: of 240 requests, 96
    // fail and 144 are answered.
    r.hangUp = ++seen % 5 == 1 || seen % 5 == 3;
    hungUp += r.hangUp;
    return r;
  });
  SoupHttpTransport transport;
  constexpr int kRequests = 240;
  constexpr int kAtOnce = 6;
  int started = 0;
  int answers = 0;
  int failures = 0;
  int extraResults = 0;
  std::vector<int> results(kRequests, 0);
  // Starts one request, whose callback starts the next, so six stay in flight until all 240 have
  // been started. The function has to outlive the loop below, since the callbacks refer to it.
  std::function<void()> next = [&] {
    const int n = started++;
    // The number is copied because it is local to this call; the counters are captured by
    // reference and live until the test ends.
    transport.send({"GET", server.baseUrl() + "/maybe", {}, {}, 5000}, [&, n](core::HttpResult r) {
      if (++results[n] > 1) ++extraResults;
      if (auto* f = std::get_if<core::TransportError>(&r)) {
        EXPECT_FALSE(f->message.empty());
        ++failures;
      } else {
        EXPECT_EQ(std::get<core::HttpResponse>(r).status, 200);
        ++answers;
      }
      // The result is counted before the next request starts, and once 240 have been started the
      // last ones simply run out.
      if (started < kRequests) next();
    });
  };
  for (int i = 0; i < kAtOnce; ++i) next();
  ASSERT_TRUE(runLoopUntil([&] { return answers + failures == kRequests; }, 60000))
      << answers << " answers, " << failures << " failures";
  runLoopFor(100);
  EXPECT_EQ(extraResults, 0);
  // One recorded request for each one sent: a repeat made by libsoup on its own would push the
  // count above 240.
  EXPECT_EQ(server.requestCount(), static_cast<std::size_t>(kRequests));
  EXPECT_EQ(failures, hungUp);
  EXPECT_EQ(answers, kRequests - hungUp);
  EXPECT_EQ(transport.pendingCount(), 0u);
}

// A request whose connection is closed before any answer may or may not have been carried out:
// it is reported to the caller as failed, promptly, and never sent again behind its back (a
// change would be made twice), whether or not the transport talked to the server before.
TEST_F(SoupTransportTest, ARequestLostToAClosedConnectionFailsAndIsSentOnce) {
  server.route("GET", "/warm", ServerResponse::json(200, {}));
  server.route("*", "/change", [](const ReceivedRequest&) {
    ServerResponse r = ServerResponse::json(200, {});
    r.hangUp = true;
    return r;
  });
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
    for (bool reused : {false, true}) {
      SCOPED_TRACE(std::string(method) + (reused ? " on a reused connection" : " on a fresh one"));
      // A new transport for each combination, so the "fresh" case cannot inherit a connection from
      // the round before.
      SoupHttpTransport transport;
      server.clearRequests();
      // The completed exchange leaves the server's connection open to reuse, which is the
      // situation where libsoup would repeat a request by itself; the transport asks for a new
      // connection to prevent that.
      if (reused) asResponse(roundTrip(transport, {"GET", server.baseUrl() + "/warm", {}, {}, 5000}));
      std::optional<std::string> body;
      if (std::string(method) != "GET") body = "{}";
      auto result = roundTrip(transport, {method, server.baseUrl() + "/change",
                                          {{"Content-Type", "application/json"}}, body, 5000});
      const auto& failure = asFailure(result);
      EXPECT_FALSE(failure.message.empty());
      EXPECT_FALSE(failure.timedOut);
      // Leaves time for a hidden repeat to reach the server before the requests are counted.
      runLoopFor(200);
      int sent = 0;
      // Counts only the change itself, as the warm-up request is recorded too.
      for (const auto& r : server.requests()) sent += r.path == "/change";
      EXPECT_EQ(sent, 1);
    }
  }
}

TEST_F(SoupTransportTest, AClosedPortIsATransportErrorWithAMessage) {
  int closedPort = 0;
  {
    // Borrows a free port from a server that is gone at the end of the block, so nothing should be
    // listening there when the request is made.
    LoopbackServer gone;
    closedPort = gone.port();
  }
  SoupHttpTransport transport;
  auto result = roundTrip(
      transport,
      {"GET", "http://127.0.0.1:" + std::to_string(closedPort) + "/health", {}, {}, 5000});
  const auto& failure = asFailure(result);
  EXPECT_FALSE(failure.message.empty());
  // The refused connection has to be reported as such, well before the 5-second limit, and not as
  // a timeout.
  EXPECT_FALSE(failure.timedOut);
}

}  // namespace
}  // namespace shell
