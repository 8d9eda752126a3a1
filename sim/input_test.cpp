// Malformed and unexpected input: every such request is answered with a 4xx and an `error`
// text, and the server goes on answering.
#include <gtest/gtest.h>

#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

namespace sim::testing {
namespace {

// Sends a table of bad requests to one running host, row by row, then checks that the same host
// still answers normal ones. The rows share state, since they use the same three clients and the
// shift opened at the start.
TEST(InputTest, MalformedRequestsGetA4xxWithAnErrorText) {
  // Declared before the clients, so it is destroyed after them.
  SimHost host;
  auto op = signedIn(host.port(), "operator1");
  auto admin = signedIn(host.port(), "admin");
  SimClient anonymous(host.port());
  // ASSERT ends the test here on failure, so the table runs only after the shift request was
  // answered with 200.
  ASSERT_EQ(op->post("/api/shift/open", json::object()).status, 200);

  // `client` is a borrowed pointer; the clients above must outlive the table. A `body` of nullopt
  // means none is given, which differs from the empty string in the login row.
  struct Case {
    SimClient* client;
    const char* method;
    std::string path;
    std::optional<std::string> body;
    int status;
  };
  // 2 << 20 is 2,097,152 bytes of spaces. Request::jsonBody would answer such a blank body with
  // 400, so the expected 413 shows that size is judged first.
  const std::string huge(2 << 20, ' ');
  // Neighbouring rows pin down the order of checks: for the same user an `overrideMinor` of -5
  // expects 400, but 100 expects 403, so a bad value is reported ahead of the refusal. The row
  // with an empty `till` is the one that expects success.
  const Case cases[] = {
      {&anonymous, "POST", "/api/auth/login", "{not json", 400},
      {&anonymous, "POST", "/api/auth/login", "[\"operator1\"]", 400},
      {&anonymous, "POST", "/api/auth/login", "", 400},
      {&anonymous, "POST", "/api/auth/login", "{}", 400},
      {&anonymous, "POST", "/api/auth/login", R"({"username": 5, "password": true})", 400},
      {&anonymous, "GET", "/", std::nullopt, 404},
      {&anonymous, "GET", "/api/nothing-here", std::nullopt, 404},
      {&anonymous, "GET", "/api/occupancy", std::nullopt, 401},
      {op.get(), "DELETE", "/api/occupancy", std::nullopt, 405},
      {op.get(), "POST", "/api/pay", "{}", 400},
      {op.get(), "POST", "/api/pay", "null", 400},
      {op.get(), "POST", "/api/pay", R"({"identity": ["000001"], "tender": "cash"})", 400},
      {op.get(), "POST", "/api/pay", R"({"identity": "000001", "tender": "gold"})", 400},
      {op.get(), "POST", "/api/pay", R"({"identity": "000001", "tender": "cash", "overrideMinor": -5})", 400},
      {op.get(), "POST", "/api/pay", R"({"identity": "000001", "tender": "cash", "overrideMinor": 100})", 403},
      {op.get(), "POST", "/api/pay", R"({"identity": "nope", "tender": "cash"})", 404},
      {op.get(), "POST", "/api/exit", R"({"identity": "   "})", 400},
      {op.get(), "POST", "/api/exit", R"({"identity": "000001", "override": "yes"})", 400},
      {op.get(), "POST", "/api/exit", huge, 413},
      {op.get(), "POST", "/api/receipt", R"({"identity": ")" + std::string(300, '9') + "\"}", 400},
      {op.get(), "POST", "/api/tickets/void", R"({"identity": "000001", "reason": "x"})", 403},
      {op.get(), "POST", "/api/entry/issue", "{oops", 400},
      {op.get(), "PUT", "/api/auth/font-scale", R"({"fontScale": "big"})", 400},
      {op.get(), "PUT", "/api/auth/font-scale", R"({"fontScale": 1e308})", 400},
      {op.get(), "PUT", "/api/auth/language", R"({"language": null})", 400},
      {op.get(), "GET", "/api/events?limit=-5", std::nullopt, 400},
      {op.get(), "GET", "/api/events?since=2025-02-30T25:00:00Z", std::nullopt, 400},
      {op.get(), "GET", "/api/shift/current?till=", std::nullopt, 200},
      {op.get(), "GET", "/api/snapshots/missing", std::nullopt, 404},
      {op.get(), "GET", "/api/session/" + std::string(200, 'x'), std::nullopt, 400},
      {op.get(), "POST", "/api/sim/clock", R"({"advanceSeconds": 60})", 403},
      {admin.get(), "POST", "/api/sim/clock", R"({"advanceSeconds": -1})", 400},
      {admin.get(), "POST", "/api/sim/device", R"({"deviceId": "relay-exit", "state": "melted"})", 400},
      {admin.get(), "POST", "/api/sim/lanes", R"({"lanes": {"entry": "yes"}})", 400},
      {admin.get(), "PUT", "/api/site-config", R"({"capacity": "many"})", 400},
      {admin.get(), "PUT", "/api/site-config", R"({"modules": ["parking", "casino"]})", 400},
  };
  for (const auto& tc : cases) {
    // Names the failing row in the output. Path and body are cut to 60 characters because one body
    // is 2 MiB long.
    SCOPED_TRACE(std::string(tc.method) + " " + tc.path.substr(0, 60) + " " +
                 (tc.body ? tc.body->substr(0, 60) : std::string()));
    const HttpResult r = tc.client->request(tc.method, tc.path, tc.body);
    // EXPECT lets the remaining rows run after a mismatch, so one run shows each row that fails.
    EXPECT_EQ(r.status, tc.status) << r.raw.substr(0, 300);
    // Skips the row that expects 200, which has no error text to check.
    if (tc.status >= 400) {
      EXPECT_EQ(r.contentType, "application/json");
      EXPECT_FALSE(r.error().empty()) << r.raw.substr(0, 300);
    }
  }
  // Problems name every field that is wrong.
  const HttpResult missing = op->post("/api/pay", json::object());
  ASSERT_TRUE(missing.body["problems"].is_array());
  // The empty object lacks `identity` and `tender`, and both must be reported together. Optional
  // `overrideMinor` adds no third entry.
  EXPECT_EQ(missing.body["problems"].size(), 2u);

  // Runs after the whole table, so it fails if an earlier bad request stopped the server. The
  // signed-in client is tried as well, which shows that its connection details still work.
  const HttpResult health = anonymous.get("/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body["app"], "varnell");
  EXPECT_EQ(op->get("/api/version").body["buildVersion"].is_string(), true);
}

}  // namespace
}  // namespace sim::testing
