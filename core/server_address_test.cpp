/*
 * Checks how a typed address is completed, how it is stored and read back, and how a probe turns a
 * server's answer into a result. The fixture joins the store to in-memory settings, a scripted
 * transport and a virtual clock, so a timeout is tested by moving the clock forward instead of
 * waiting. A probe answers through a callback, so a test has to advance the clock before it looks
 * at the result.
 */
#include "core/server_address.hpp"

#include <gtest/gtest.h>

#include "core/testing/memory_settings.hpp"
#include "core/testing/scripted_transport.hpp"
#include "core/testing/virtual_clock.hpp"

namespace core {
namespace {

using testing::ScriptedAnswer;

TEST(NormalizeServerAddress, Table) {
  const std::pair<std::string, std::string> cases[] = {
      {"  10.0.0.5:8080/ ", "http://10.0.0.5:8080/"},
      {"192.168.1.50:3000", "http://192.168.1.50:3000"},
      {"HTTPS://Booth.Example:8443", "HTTPS://Booth.Example:8443"},
      {"http://x", "http://x"},
      {"HtTp://x", "HtTp://x"},
      {"   ", ""},
      {"", ""},
      {"\tserver\n", "http://server"},
      {"javascript:alert(1)", "http://javascript:alert(1)"},
      {"ftp://x", "http://ftp://x"},
      // Pasted from a document or a chat: no-break spaces, a byte-order mark, a line separator.
      {"\u00a010.0.0.5:3000\u00a0", "http://10.0.0.5:3000"},
      {"\ufeffhttp://10.0.0.5:3000", "http://10.0.0.5:3000"},
      {"\u202f\u3000server\u2028", "http://server"},
      {"\ufeff\u00a0", ""},
      {"s\u00a0t", "http://s\u00a0t"},  // only the ends
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalizeServerAddress(in), out) << "[" << in << "]";
}

struct StoreFixture : ::testing::Test {
  // The order of the members matters: the transport is built on the clock, and the store keeps
  // references to the settings and the transport, so it comes last and is destroyed first.
  testing::VirtualClock clock;
  testing::ScriptedTransport http{clock};
  testing::MemorySettings settings;
  ServerAddressStore store{settings, http};

  // The default wait of 6000 ms lies beyond the probe limit of 5000 ms, so even a timed-out
  // request has reported by then. A missing result is recorded as a failure and replaced by an
  // empty one, which lets the calling test go on.
  ServerTestResult probe(const std::string& address, std::int64_t waitMs = 6000) {
    std::optional<ServerTestResult> got;
    store.testBackendUrl(address, [&](ServerTestResult r) { got = r; });
    clock.advance(waitMs);
    EXPECT_TRUE(got.has_value()) << "no probe result within " << waitMs << " ms";
    return got.value_or(ServerTestResult{});
  }
};

TEST_F(StoreFixture, StoresWithoutOneTrailingSlashAndReadsBackTolerantly) {
  store.saveBackendUrl("http://10.0.0.5:8080/");
  EXPECT_EQ(settings.saved["backendUrl"], "http://10.0.0.5:8080");
  store.saveBackendUrl("http://h//");
  EXPECT_EQ(settings.saved["backendUrl"], "http://h/");
  EXPECT_EQ(store.loadBackendUrl(), "http://h");  // one more removed on reading
  store.clearBackendUrl();
  EXPECT_FALSE(settings.saved.contains("backendUrl"));
  EXPECT_EQ(store.loadBackendUrl(), std::nullopt);
  for (auto bad : {nlohmann::json(42), nlohmann::json(""), nlohmann::json(nullptr), nlohmann::json::array()}) {
    // Written past the store, as if the file had been edited by hand. A number, an empty string,
    // null and an array all count as no address.
    settings.saved["backendUrl"] = bad;
    EXPECT_EQ(store.loadBackendUrl(), std::nullopt) << bad.dump();
  }
}

TEST_F(StoreFixture, ProbeResults) {
  struct Case {
    ScriptedAnswer answer;
    bool ok;
    std::string reason, detail;
  };
  // The status is judged before the body: a 404 that carries the right app name still fails with
  // "HTTP 404". With status 200 the body must be an object whose "app" is the expected string, so
  // the name inside an array or a page of HTML is not enough.
  const Case cases[] = {
      {ScriptedAnswer::json(200, {{"app", "varnell"}, {"extra", 1}}), true, "", ""},
      {ScriptedAnswer::json(200, {{"app", "other"}}), false, "bad_response", "unexpected /health body"},
      {ScriptedAnswer::json(200, {{"app", nullptr}}), false, "bad_response", "unexpected /health body"},
      {ScriptedAnswer::json(200, nlohmann::json::array({"varnell"})), false, "bad_response", "unexpected /health body"},
      {ScriptedAnswer{200, "<html>varnell</html>", {}, 0, false, {}}, false, "bad_response", "unexpected /health body"},
      {ScriptedAnswer::json(404, {{"app", "varnell"}}), false, "bad_response", "HTTP 404"},
      {ScriptedAnswer::json(500, {{"error", "x"}}), false, "bad_response", "HTTP 500"},
      {ScriptedAnswer::error("Could not connect: Connection refused"), false, "unreachable",
       "Could not connect: Connection refused"},
  };
  for (const auto& c : cases) {
    http.on("GET", "http://10.0.0.5:8080/health", c.answer);
    auto r = probe("http://10.0.0.5:8080/");
    EXPECT_EQ(r.ok, c.ok) << c.answer.body;
    EXPECT_EQ(r.reason, c.reason) << c.answer.body;
    EXPECT_EQ(r.detail, c.detail) << c.answer.body;
  }
  // Always the health path with no doubled slash, and a 5 s limit on the whole request.
  for (const auto& req : http.requests()) {
    EXPECT_EQ(req.url, "http://10.0.0.5:8080/health");
    EXPECT_EQ(req.timeoutMs, 5000);
  }
}

TEST_F(StoreFixture, AServerThatNeverAnswersIsUnreachableAfterFiveSeconds) {
  http.on("GET", "/health", ScriptedAnswer::silent());
  std::optional<ServerTestResult> got;
  store.testBackendUrl("http://slow:1", [&](ServerTestResult r) { got = r; });
  // One millisecond before the limit nothing may be reported. The next one brings the total to
  // 5000 and must deliver the result.
  clock.advance(4999);
  EXPECT_FALSE(got);
  clock.advance(1);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->reason, "unreachable");
  EXPECT_FALSE(got->detail.empty());
}

}  // namespace
}  // namespace core
