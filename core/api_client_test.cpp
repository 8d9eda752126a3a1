/*
 * Runs the client against a scripted transport on a virtual clock, so no network or waiting is
 * involved. The fixture tests script answers by method and path, make each request through call,
 * and then check the result, the requests the transport recorded and the failures collected from
 * the client's signal. The remaining tests cover the query conventions and Lifetime without a
 * fixture.
 */
#include "core/api_client.hpp"

#include <gtest/gtest.h>

#include "core/testing/scripted_transport.hpp"
#include "core/testing/virtual_clock.hpp"

namespace core {
namespace {

using testing::ScriptedAnswer;

// Returns null for a missing header, which keeps it distinct from an empty one. The pointer leads
// into r and is valid only while r is unchanged.
const std::string* headerOf(const HttpRequest& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return &v;
  }
  return nullptr;
}

struct ApiFixture : ::testing::Test {
  // Declaration order matters: the server is built on the clock, and the client on the server.
  testing::VirtualClock clock;
  testing::ScriptedTransport server{clock};
  ApiClient api{server};
  std::vector<RequestFailure> failures;
  ui::Connection failed;

  void SetUp() override {
    // The trailing slash lets the URL check in the first test prove that it is dropped.
    api.setServerBaseUrl("http://srv:3000/");
    failed = api.requestFailed.connect([this](const RequestFailure& f) { failures.push_back(f); });
  }
  ApiResult call(const std::string& method, const std::string& path, std::optional<nlohmann::json> body = {}) {
    std::optional<ApiResult> got;
    RequestOptions o;
    o.method = method;
    if (body) o.body = body->dump();
    api.request(path, o, [&](ApiResult r) { got = std::move(r); });
    // The answer has to arrive during this step, because the callback writes to the local variable
    // got through a reference.
    clock.advance(10);
    EXPECT_TRUE(got.has_value());
    // The fallback only avoids reading an empty optional; the expectation above has already failed
    // the test by then.
    return got.value_or(ApiResult{});
  }
};

TEST_F(ApiFixture, AntiForgeryHeaderOnlyOnWritesAndOnlyWhenKnown) {
  server.on("POST", "/api/auth/login", ScriptedAnswer::json(200, {{"username", "ana"}, {"csrfToken", "tok-1"}}));
  server.on("GET", "/api/auth/me", ScriptedAnswer::json(200, {{"username", "ana"}, {"csrfToken", ""}}));
  server.on("PUT", "/api/auth/theme", ScriptedAnswer{204, "", {}, 0, false, {}});
  // Lower case on purpose: the recorded method is expected to be "POST".
  auto login = call("post", "/api/auth/login", nlohmann::json{{"username", "ana"}, {"password", "pw"}});
  ASSERT_TRUE(login.ok());
  api.takeCsrfTokenFrom(login.value);
  auto me = call("GET", "/api/auth/me");
  api.takeCsrfTokenFrom(me.value);  // an empty token changes nothing
  auto theme = call("PUT", "/api/auth/theme", nlohmann::json{{"theme", "light"}});
  EXPECT_TRUE(theme.ok());
  EXPECT_TRUE(theme.value.is_null());  // 204

  const auto& reqs = server.requests();
  ASSERT_EQ(reqs.size(), 3u);
  EXPECT_EQ(reqs[0].method, "POST");
  EXPECT_EQ(reqs[0].url, "http://srv:3000/api/auth/login");
  EXPECT_EQ(headerOf(reqs[0], "X-CSRF-Token"), nullptr);  // nobody signed in yet
  EXPECT_EQ(*headerOf(reqs[0], "Content-Type"), "application/json");
  EXPECT_EQ(headerOf(reqs[1], "X-CSRF-Token"), nullptr);  // never on GET
  // Asserted because the next line dereferences the pointer. Finding tok-1 there also shows that
  // the empty token from /api/auth/me did not replace it.
  ASSERT_NE(headerOf(reqs[2], "X-CSRF-Token"), nullptr);
  EXPECT_EQ(*headerOf(reqs[2], "X-CSRF-Token"), "tok-1");
  EXPECT_EQ(nlohmann::json::parse(*reqs[2].body), (nlohmann::json{{"theme", "light"}}));
}

TEST_F(ApiFixture, ErrorAnswersBecomeApiErrorsAndAllButUnauthorisedAreReported) {
  // The 7 is not text, so withProblems is expected to join just the two strings around it.
  server.on("POST", "/api/a", ScriptedAnswer::json(422, {{"error", "Invalid tariff"}, {"problems", {"rate < 0", 7, "name missing"}}}));
  server.on("GET", "/api/b", ScriptedAnswer{500, "<html>oops</html>", {}, 0, false, {}});
  server.on("GET", "/api/c", ScriptedAnswer::json(401, {{"error", "Not signed in"}}));
  // A numeric error is not taken as text, so the message falls back to "/api/d: 403".
  server.on("GET", "/api/d", ScriptedAnswer::json(403, {{"error", 42}}));
  auto a = call("POST", "/api/a", nlohmann::json::object());
  ASSERT_FALSE(a.ok());
  EXPECT_EQ(a.error->status, 422);
  EXPECT_EQ(a.error->message, "Invalid tariff");
  EXPECT_EQ(a.error->withProblems(), "Invalid tariff: rate < 0; name missing");
  EXPECT_EQ(a.error->body["error"], "Invalid tariff");
  auto b = call("GET", "/api/b");
  EXPECT_EQ(b.error->message, "/api/b: 500");
  EXPECT_EQ(b.error->body, nlohmann::json::object());
  // With no problems list in the body the optional stays unset, rather than holding an empty list.
  EXPECT_FALSE(b.error->problems);
  auto c = call("GET", "/api/c");
  EXPECT_EQ(c.error->status, 401);
  EXPECT_EQ(c.error->message, "Not signed in");
  auto d = call("GET", "/api/d");
  EXPECT_EQ(d.error->message, "/api/d: 403");

  ASSERT_EQ(failures.size(), 3u);  // 422, 500, 403 — not the 401
  EXPECT_EQ(failures[0].method, "POST");
  EXPECT_EQ(failures[0].status, 422);
  EXPECT_EQ(failures[0].errorText, "Invalid tariff");
  EXPECT_EQ(failures[1].path, "/api/b");
  EXPECT_EQ(failures[2].status, 403);
}

TEST_F(ApiFixture, TransportFailuresPassThroughAndA2xxWithoutJsonFails) {
  server.on("GET", "/api/down", ScriptedAnswer::error("Could not connect to srv: Connection refused"));
  // Unlike a 204, a 200 promises JSON, so its empty body makes the call fail while the status
  // stays 200.
  server.on("GET", "/api/empty", ScriptedAnswer{200, "", {}, 0, false, {}});
  auto down = call("GET", "/api/down");
  EXPECT_TRUE(down.error->transport);
  EXPECT_EQ(down.error->message, "Could not connect to srv: Connection refused");
  auto empty = call("GET", "/api/empty");
  EXPECT_FALSE(empty.ok());
  EXPECT_EQ(empty.error->status, 200);
  // Neither a transport failure nor an unreadable 2xx answer is emitted on requestFailed.
  EXPECT_TRUE(failures.empty());
}

TEST(RequestConventions, QueryStringsAndPathSegments) {
  // The empty since, the unset till and the zero page all drop out, leaving limit and q. A space
  // becomes %20, not a plus sign, and é becomes its two UTF-8 bytes.
  EXPECT_EQ(queryString({param("limit", 200LL), param("since", ""), param("till", std::optional<std::string>()),
                         param("q", "a b&c=d/é"), param("page", 0LL)}),
            "?limit=200&q=a%20b%26c%3Dd%2F%C3%A9");
  EXPECT_EQ(queryString({}), "");
  // Encoded slashes keep the value within one path segment; the dots are unreserved and stay.
  EXPECT_EQ(urlEncode("T-0001/../x?y#z"), "T-0001%2F..%2Fx%3Fy%23z");
  EXPECT_EQ(queryString({tillParam("booth", true)}), "");
  EXPECT_EQ(queryString({tillParam("booth", false)}), "?till=booth");
  EXPECT_EQ(queryString({tillParam("carwash", true)}), "?till=carwash");
}

TEST(Lifetime, AnswersAfterTheOwnerWentChangeNothing) {
  int calls = 0;
  // Declared outside the block so that the wrapped callback outlives its owner.
  std::function<void(int)> cb;
  {
    Lifetime life;
    cb = life.wrap([&](int n) { calls += n; });
    cb(1);
  }
  // The Lifetime is gone, so the wrapper's weak pointer no longer locks and the count stays at 1.
  cb(1);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace core
