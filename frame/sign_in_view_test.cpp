/*
 * Drives the sign-in card through the whole interface against a scripted server. The fixture
 * brings the interface to the card, and the tests then type, submit and move the virtual clock to
 * let answers arrive. They check the screen as well as the requests the server received. The last
 * test starts its own harness, because it needs a different answer to the start-up check.
 */
#include "frame/sign_in_view.hpp"

#include <gtest/gtest.h>

#include "frame/testing/app_harness.hpp"

namespace frame {
namespace {

using core::testing::ScriptedAnswer;
using testing::AppHarness;
using namespace ui::testing;

// The saved address gives the interface a server to ask, and the 401 to the start-up check is what
// brings up the card. The script has to be in place before start.
struct SignInFixture : ::testing::Test {
  AppHarness h;
  void SetUp() override {
    h.settings.saved["backendUrl"] = "http://10.1.1.1:3000";
    h.server.on("GET", "/api/auth/me", ScriptedAnswer::json(401, {{"error", "Not signed in"}}));
    h.start();
    h.advance(0);
  }
};

// The login answer takes 40 ms, which leaves time to see the busy label and to send a second
// submit while the first request is still out. Only advance(40) delivers the answer.
TEST_F(SignInFixture, SignsInWithOneRequestAndLandsWithoutASecondCheck) {
  EXPECT_EQ(h.fakePage.focusedId, "signin-username");
  EXPECT_TRUE(h.ui->isDisabled(byRole("button", "Hyr")));
  h.server.on("POST", "/api/auth/login",
              ScriptedAnswer::json(200, AppHarness::user({"session:read"}, {"parking"}, {{"language", "en"}}), 40));
  h.ui->type(byLabel("Përdoruesi"), "ana");
  EXPECT_TRUE(h.ui->isDisabled(byRole("button", "Hyr")));
  h.ui->type(byLabel("Fjalëkalimi"), "s3cret-pass");
  h.ui->submit(byLabel("Fjalëkalimi"));  // Enter in the field
  EXPECT_EQ(h.ui->textOf(byId("signin-submit")), "Duke hyrë…");
  // Sent as a raw event, so it reaches the view's own busy check; the count of one login below
  // proves that it was dropped.
  h.ui->sendEvent("submit", "signin.submit");  // a second Enter while signing in
  h.advance(40);
  auto logins = h.server.requestsTo("POST", "/api/auth/login");
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(*logins[0].body), (nlohmann::json{{"username", "ana"}, {"password", "s3cret-pass"}}));
  EXPECT_EQ(h.server.requestsTo("GET", "/api/auth/me").size(), 1u);  // only the start-up check
  EXPECT_TRUE(h.ui->exists(byTestId("booth-view")));
  // The card was in Albanian; the answer's language, en, is applied on sign-in.
  EXPECT_EQ(h.fakePage.doc.lang, "en");
  // The token of the answer goes with the next write.
  h.server.on("PUT", "/api/auth/theme", ScriptedAnswer{204, "", {}, 0, false, {}});
  h.ui->click(byRole("button", "light"));
  h.advance(1);
  auto puts = h.server.requestsTo("PUT", "/api/auth/theme");
  ASSERT_EQ(puts.size(), 1u);
  bool hasToken = false;
  // csrf-1 is the token that AppHarness::user puts in the login answer.
  for (const auto& [k, v] : puts[0].headers) hasToken |= (k == "X-CSRF-Token" && v == "csrf-1");
  EXPECT_TRUE(hasToken);
  // The password never reached the page: no render carried it, typed or after the sign-in.
  for (const auto& render : h.fakePage.renders) {
    EXPECT_EQ(ui::testing::FakePage::wireText(render).find("s3cret-pass"), std::string::npos);
  }
}

// Tries three kinds of failure in turn: a refusal with an error text, a failed connection and a
// 200 whose body is not JSON. Nothing is retyped between the clicks, so the later attempts work
// only because the fields were kept.
TEST_F(SignInFixture, RefusalsShowTheServersWordsAndKeepTheFields) {
  h.server.on("POST", "/api/auth/login", ScriptedAnswer::json(401, {{"error", "Invalid username or password"}}));
  h.ui->type(byLabel("Përdoruesi"), "ana");
  h.ui->type(byLabel("Fjalëkalimi"), "wrong");
  h.ui->click(byRole("button", "Hyr"));
  h.advance(1);
  EXPECT_EQ(h.ui->textOf(byId("signin-error")), "Invalid username or password");
  EXPECT_EQ(h.ui->valueOf(byLabel("Përdoruesi")), "ana");
  EXPECT_EQ(h.ui->valueOf(byLabel("Fjalëkalimi")), "wrong");

  h.server.on("POST", "/api/auth/login", ScriptedAnswer::error("Could not connect: Connection refused"));
  h.ui->click(byRole("button", "Hyr"));
  h.advance(1);
  EXPECT_EQ(h.ui->textOf(byId("signin-error")), "Could not connect: Connection refused");

  h.server.on("POST", "/api/auth/login", ScriptedAnswer{200, "<html>", {}, 0, false, {}});
  h.ui->click(byRole("button", "Hyr"));
  h.advance(1);
  EXPECT_TRUE(h.ui->exists(byId("signin-error")));
  // The label is back to "Hyr" rather than the busy text, so another attempt is possible.
  EXPECT_TRUE(h.ui->exists(byRole("button", "Hyr")));
}

// The 50 ms delay keeps the check open long enough to see the loading text first.
TEST(SessionCheck, AnUnreachableServerAtStartLeadsToSignIn) {
  AppHarness h;
  h.settings.saved["backendUrl"] = "http://10.1.1.1:3000";
  h.server.on("GET", "/api/auth/me", ScriptedAnswer::error("Connection refused", 50));
  h.start();
  EXPECT_EQ(h.ui->screenText(), "loading…");
  h.advance(50);
  EXPECT_TRUE(h.ui->exists(byRole("button", "Hyr")));
}

}  // namespace
}  // namespace frame
