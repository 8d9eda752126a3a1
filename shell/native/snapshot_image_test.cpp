/*
 * Runs the picture fetcher against HTTP servers on the local machine and checks both what the
 * server received and what the caller got back. The fixture's fetcher borrows the session of a
 * SoupHttpTransport, so a cookie set by a sign-in through one is sent by the other. A fetch ends
 * only while the main loop runs, so a test starts it, spins the loop until the callback has stored
 * a result, and then judges that result. The tests outside the fixture build their own fetcher to
 * control its time limit or lifetime, or call the id check without a network.
 */
#include "shell/native/snapshot_image.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "shell/native/soup_transport.hpp"
#include "shell/testing/loopback_server.hpp"
#include "shell/testing/raw_http_server.hpp"

namespace shell {
namespace {

using testing::LoopbackServer;
using testing::runLoopUntil;
using testing::ServerResponse;

// The first bytes of a PNG file followed by filler: what the page would decode is not the
// fetcher's business, only that the bytes arrive unchanged.
std::string pictureBytes(std::size_t size) {
  std::string bytes("\x89PNG\r\n\x1a\n", 8);
  bytes.reserve(size);
  // The values run from 0 to 250 and repeat only after 251 bytes: index 8 gives 248, index 9 gives
  // 28. A lost or swapped piece therefore shows up in a comparison, unless it moves the bytes by a
  // multiple of 251.
  for (std::size_t i = bytes.size(); i < size; ++i) bytes.push_back(static_cast<char>(i * 31 % 251));
  // Matters only for sizes below 8, where it cuts the signature short; for larger sizes the loop
  // has already reached the length.
  bytes.resize(size);
  return bytes;
}

ServerResponse silent() {
  ServerResponse r;
  r.neverAnswer = true;
  return r;
}

ServerResponse image(std::string body, std::string type = "image/png") {
  return ServerResponse::text(200, std::move(body), std::move(type));
}

// Fetches one picture and runs the loop until its answer arrives.
std::optional<SnapshotImage> fetchOne(SnapshotImageFetcher& fetcher, const std::string& id) {
  std::optional<SnapshotImage> result;
  fetcher.fetch(id, [&](SnapshotImage r) { result = std::move(r); });
  // When 15 seconds pass without an answer the result stays empty, so callers assert that it has a
  // value before they look inside.
  runLoopUntil([&] { return result.has_value(); }, 15000);
  return result;
}

class SnapshotImages : public ::testing::Test {
 protected:
  LoopbackServer server;
  SoupHttpTransport http;
  // Members are built in this order and destroyed in reverse: the address needs the running
  // server, and the fetcher must go before the transport that owns its session.
  std::optional<std::string> address = server.baseUrl();
  // The lambda reads `address` when it is called, so a test can point the same fetcher at another
  // server by assigning the member.
  SnapshotImageFetcher fetcher{http.session(), [this] { return address; }};
};

TEST_F(SnapshotImages, PictureComesFromTheServerWithTheSignedInSessionsCookies) {
  ServerResponse signedIn = ServerResponse::json(200, {{"ok", true}});
  signedIn.headers.push_back({"Set-Cookie", "varnell_session=s3cr3t; Path=/; HttpOnly"});
  server.route("POST", "/api/auth/login", signedIn);
  const std::string png = pictureBytes(70'000);  // several reads
  server.route("GET", "/api/snapshots/snap-17", image(png));

  // Sign in through the terminal's HTTP client: the fetcher shares its session.
  core::HttpRequest login;
  login.method = "POST";
  login.url = server.baseUrl() + "/api/auth/login";
  bool loggedIn = false;
  http.send(login, [&](core::HttpResult) { loggedIn = true; });
  // The picture may be asked for only after the sign-in has ended, because the cookie enters the
  // shared jar with that answer.
  ASSERT_TRUE(runLoopUntil([&] { return loggedIn; }, 10000));

  std::optional<SnapshotImage> got = fetchOne(fetcher, "snap-17");
  ASSERT_TRUE(got.has_value());
  ASSERT_TRUE(got->ok) << got->error;
  EXPECT_EQ(got->contentType, "image/png");
  EXPECT_TRUE(got->body == png) << "the picture's bytes changed on the way (" << got->body.size() << " bytes)";

  const auto requests = server.requests();
  // Index 0 is the sign-in and index 1 the picture; a third entry would mean that something was
  // sent twice.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].path, "/api/snapshots/snap-17");
  const std::string* cookie = requests[1].header("Cookie");
  ASSERT_NE(cookie, nullptr);
  EXPECT_NE(cookie->find("varnell_session=s3cr3t"), std::string::npos) << *cookie;
  EXPECT_EQ(fetcher.pendingCount(), 0u);
}

TEST_F(SnapshotImages, IdIsSentAsOneEncodedPathSegmentOfTheServerAddress) {
  server.route("GET", "/api/snapshots/*", image(pictureBytes(64), "image/jpeg"));
  struct Case {
    std::string serverAddress;
    std::string id;
  };
  // The second address ends in a slash, which must not produce a double slash before "api". In the
  // third id an unencoded "?" or "#" would cut the path short, and "..x" shows that leading dots
  // alone do not disqualify an id.
  const Case cases[] = {
      {server.baseUrl(), "snap-1"},  {server.baseUrl() + "/", "snap-2"}, {server.baseUrl(), "a b+c?d#e&f=g"},
      {server.baseUrl(), "kamera-ë"}, {server.baseUrl(), "..x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    // Without this the count of one request below would also include the earlier cases.
    server.clearRequests();
    address = c.serverAddress;
    std::optional<SnapshotImage> got = fetchOne(fetcher, c.id);
    ASSERT_TRUE(got.has_value());
    EXPECT_TRUE(got->ok) << got->error;
    EXPECT_EQ(got->contentType, "image/jpeg");
    ASSERT_EQ(server.requestCount(), 1u);
    // The whole id arrives in the one segment after /api/snapshots/, with no query.
    const testing::ReceivedRequest r = server.requests()[0];
    const std::string prefix = "/api/snapshots/";
    ASSERT_EQ(r.path.compare(0, prefix.size(), prefix), 0) << r.path;
    const std::string segment = r.path.substr(prefix.size());
    EXPECT_EQ(segment.find('/'), std::string::npos) << r.path;
    // Decoding must give back the original id exactly. The function returns null for a malformed
    // escape, hence the substitute text, and otherwise a new string that g_free releases.
    char* decoded = g_uri_unescape_string(segment.c_str(), nullptr);
    EXPECT_EQ(std::string(decoded ? decoded : "(malformed)"), c.id) << r.path;
    g_free(decoded);
    EXPECT_EQ(r.query, "");
  }
}

TEST_F(SnapshotImages, AnythingButAnImageUpToTenMebibytesFails) {
  constexpr std::size_t kLimit = SnapshotImageFetcher::kMaxBytes;
  struct Case {
    const char* what;
    ServerResponse answer;
    bool ok;
  };
  // The two size cases sit on either side of the limit: 10,485,760 bytes pass and 10,485,761 fail.
  // The 500 answer carries a valid picture and type, so only its status can make it fail.
  const Case cases[] = {
      {"a picture of exactly 10 MiB", image(pictureBytes(kLimit)), true},
      {"an image type in capitals with parameters", image(pictureBytes(100), "Image/PNG; q=1"), true},
      {"one byte over 10 MiB", image(pictureBytes(kLimit + 1)), false},
      {"signed out", ServerResponse::json(401, {{"error", "not signed in"}}), false},
      {"no such picture", ServerResponse::json(404, {{"error", "no snapshot"}}), false},
      {"server error", ServerResponse::text(500, pictureBytes(100), "image/png"), false},
      {"a web page", ServerResponse::text(200, "<html><script>x()</script></html>", "text/html"), false},
      {"JSON", ServerResponse::json(200, {{"id", "snap-1"}}), false},
      {"an empty image type", ServerResponse::text(200, pictureBytes(100), "image/"), false},
      {"no content", ServerResponse::text(204, "", ""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The same path gets a new answer in each round, so the loop counts on the latest registration
    // being the one that is served.
    server.route("GET", "/api/snapshots/snap-1", c.answer);
    std::optional<SnapshotImage> got = fetchOne(fetcher, "snap-1");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->ok, c.ok) << got->error;
    if (!c.ok) {
      EXPECT_FALSE(got->error.empty());
      // A failed fetch must not hand over bytes that were already read, as in the case one byte
      // over the limit.
      EXPECT_TRUE(got->body.empty());
    }
  }
  EXPECT_EQ(fetcher.pendingCount(), 0u);
}

TEST_F(SnapshotImages, RawAnswersWithoutATypeOrWithoutALengthAreJudgedByWhatArrives) {
  // With no Content-Length the end of the body is marked only by the closing connection, so the
  // size limit has to be enforced while reading: the second case sends 10,785,760 bytes without
  // announcing it.
  const std::string kClose = "HTTP/1.1 200 OK\r\nConnection: close\r\n";
  struct Case {
    const char* what;
    std::string answer;
    bool ok;
  };
  const Case cases[] = {
      {"a picture without a declared length", kClose + "Content-Type: image/png\r\n\r\n" + pictureBytes(5000), true},
      {"no declared length and more than 10 MiB",
       kClose + "Content-Type: image/png\r\n\r\n" + pictureBytes(SnapshotImageFetcher::kMaxBytes + 300'000), false},
      {"no content type", kClose + "Content-Length: 100\r\n\r\n" + pictureBytes(100), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Answers the loopback server cannot give (no content type, a body without a declared length).
    testing::RawHttpServer raw(testing::RawHttpServer::fixed(c.answer));
    // Each case has its own server, which lives for one round, so the address must be set again
    // before each fetch.
    address = raw.baseUrl();
    std::optional<SnapshotImage> got = fetchOne(fetcher, "snap-1");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->ok, c.ok) << got->error;
    if (c.ok) {
      EXPECT_EQ(got->body.size(), 5000u);
    }
  }
}

TEST(SnapshotImageFetcher, FailsWithoutAServerOrAnAnswer) {
  LoopbackServer server;
  server.route("GET", "/api/snapshots/slow", silent());
  SoupHttpTransport http;
  struct Case {
    const char* what;
    std::optional<std::string> address;
    std::string id;
    // Zero where the fetch must end before this server sees anything; only the silent route is
    // really asked.
    std::size_t requestsReceived;
  };
  const Case cases[] = {
      {"no server address yet", std::nullopt, "snap-1", 0},
      {"an empty server address", std::string(), "snap-1", 0},
      {"a server address that is not http", std::string("ftp://127.0.0.1"), "snap-1", 0},
      {"nobody listening", std::string("http://127.0.0.1:1"), "snap-1", 0},
      {"an id with a slash", server.baseUrl(), "../auth/me", 0},
      {"an id of dots", server.baseUrl(), "..", 0},
      {"an answer that never comes", server.baseUrl(), "slow", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.clearRequests();
    // The 300 ms limit keeps the last case short, since its answer never comes.
    SnapshotImageFetcher fetcher(http.session(), [&] { return c.address; }, 300);
    bool calledAtOnce = false, called = false;
    std::optional<SnapshotImage> got;
    fetcher.fetch(c.id, [&](SnapshotImage r) {
      got = std::move(r);
      called = true;
    });
    // Taken after fetch() has returned and before the loop runs, so it is true only if the
    // callback ran inside fetch().
    calledAtOnce = called;
    runLoopUntil([&] { return got.has_value(); }, 15000);
    EXPECT_FALSE(calledAtOnce) << "the answer must come later, on the loop";
    ASSERT_TRUE(got.has_value());
    EXPECT_FALSE(got->ok);
    EXPECT_FALSE(got->error.empty());
    EXPECT_EQ(server.requestCount(), c.requestsReceived);
  }
}

TEST(SnapshotImageFetcher, GoingAwayWithFetchesRunningDropsTheirAnswers) {
  LoopbackServer server;
  server.route("GET", "/api/snapshots/*", silent());
  SoupHttpTransport http;
  int answers = 0;
  {
    // The default limit of 30 seconds stays in force, so no timeout can end these fetches during
    // the test.
    SnapshotImageFetcher fetcher(http.session(), [&] { return std::optional(server.baseUrl()); });
    fetcher.fetch("snap-1", [&](SnapshotImage) { ++answers; });
    fetcher.fetch("snap-2", [&](SnapshotImage) { ++answers; });
    // Waits until both requests have reached the server, so that the fetcher is destroyed with
    // them truly under way.
    runLoopUntil([&] { return server.requestCount() == 2; }, 10000);
    EXPECT_EQ(fetcher.pendingCount(), 2u);
  }
  // Gives the abandoned operations loop time to end, which is when a wrongly kept callback would
  // run.
  testing::runLoopFor(100);
  EXPECT_EQ(answers, 0);
}

TEST(SnapshotImageFetcher, OnlyAPlainIdInOnePathSegmentIsAccepted) {
  const std::string longest(SnapshotImageFetcher::kMaxIdLength, 'a');
  struct Case {
    std::string segment;
    std::optional<std::string> id;
  };
  // The rules apply to the decoded text: "%2E%2E" is refused as "..", and "a%2Fb" as an id with a
  // slash. The length limit is met by 128 letters and broken by 129. A segment whose escapes
  // cannot be decoded gives no id.
  const Case cases[] = {
      {"snap-17", "snap-17"},
      {"a%20b", "a b"},
      {"kamera-%C3%AB", "kamera-ë"},
      {".hidden", ".hidden"},
      {longest, longest},
      {longest + "a", std::nullopt},
      {"", std::nullopt},
      {".", std::nullopt},
      {"..", std::nullopt},
      {"%2E%2E", std::nullopt},
      {"...", std::nullopt},
      {"a/b", std::nullopt},
      {"a%2Fb", std::nullopt},
      {"a%2fb", std::nullopt},
      {"a%5Cb", std::nullopt},
      {"a\\b", std::nullopt},
      {"a%00b", std::nullopt},
      {"a%0Ab", std::nullopt},
      {"a%7F", std::nullopt},
      {"%zz", std::nullopt},
      {"%", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.segment);
    EXPECT_EQ(SnapshotImageFetcher::plainId(c.segment), c.id);
  }
}

}  // namespace
}  // namespace shell
