/*
 * Drives the profile page through the app harness: types into labelled fields, clicks, moves the
 * clock, and reads back both the requests and the screen. The scripted answers arrive when the
 * clock moves, so what is checked between a click and the next advance is the waiting state.
 */
#include "frame/profile_view.hpp"

#include <gtest/gtest.h>

#include "frame/testing/app_harness.hpp"

namespace frame {
namespace {

using core::testing::ScriptedAnswer;
using testing::AppHarness;
using namespace ui::testing;

struct ProfileFixture : ::testing::Test {
  AppHarness h;
  void SetUp() override {
    // This user meets none of landingRoute's conditions, which leaves /profile, so the page is
    // there without any navigation.
    h.startSignedIn(AppHarness::user({}, {"parking"}));
    ASSERT_TRUE(h.ui->exists(byText("Profili im")));
  }
};

TEST_F(ProfileFixture, SavingShowsWhatTheServerReturned) {
  EXPECT_EQ(h.ui->valueOf(byLabel("Emri i plotë")), "Ana Hoxha");
  EXPECT_EQ(h.ui->valueOf(byLabel("Email")), "ana@site.al");
  EXPECT_TRUE(h.ui->exists(byText("Booth operator")));
  h.server.on("PUT", "/api/auth/profile",
              ScriptedAnswer::json(200, AppHarness::user({}, {"parking"}, {{"fullName", "Ana Hoxha-Leka"}, {"email", "ana@varnell.al"}}), 30));
  h.ui->type(byLabel("Emri i plotë"), "  ana hoxha leka ");
  h.ui->type(byLabel("Email"), "ANA@varnell.al");
  h.ui->click(byRole("button", "Ruaj profilin"));
  EXPECT_TRUE(h.ui->isDisabled(byId("profile-save")));
  // Sends the event past the disabled button to reach the guard in saveProfile(); the single
  // request counted below proves that it held.
  h.ui->sendEvent("click", "profile.save");
  h.advance(30);
  auto saves = h.server.requestsTo("PUT", "/api/auth/profile");
  ASSERT_EQ(saves.size(), 1u);
  // The text goes out as typed, spaces and capitals included; the tidy form on screen afterwards
  // comes from the answer.
  EXPECT_EQ(nlohmann::json::parse(*saves[0].body),
            (nlohmann::json{{"fullName", "  ana hoxha leka "}, {"email", "ANA@varnell.al"}}));
  EXPECT_EQ(h.ui->valueOf(byLabel("Emri i plotë")), "Ana Hoxha-Leka");
  EXPECT_EQ(h.ui->valueOf(byLabel("Email")), "ana@varnell.al");
  EXPECT_EQ(h.ui->textOf(byId("profile-result")), "Profili u ruajt.");

  h.server.on("PUT", "/api/auth/profile", ScriptedAnswer::json(422, {{"error", "Invalid email"}}));
  h.ui->click(byRole("button", "Ruaj profilin"));
  h.advance(1);
  EXPECT_EQ(h.ui->textOf(byId("profile-result")), "Invalid email");
}

TEST_F(ProfileFixture, PasswordChecksRunInOrderBeforeAnythingIsSent) {
  const Query change = byId("profile-change-password");
  auto fill = [&](std::string cur, std::string next, std::string confirm) {
    h.ui->type(byLabel("Fjalëkalimi aktual"), cur);
    h.ui->type(byLabel("Fjalëkalimi i ri"), next);
    h.ui->type(byLabel("Konfirmo fjalëkalimin"), confirm);
  };
  // One empty field of the three is enough to keep the button off.
  fill("old-pass", "", "x");
  EXPECT_TRUE(h.ui->isDisabled(change));
  struct Case {
    std::string next, confirm, shown;
  };
  // Seven "ë" are 14 bytes, so a byte count would let the second case past the minimum of 8.
  const Case cases[] = {
      {"1234567", "7654321", "Fjalëkalimi duhet të jetë të paktën 8 karaktere."},  // length before match
      {"ëëëëëëë", "ëëëëëëë", "Fjalëkalimi duhet të jetë të paktën 8 karaktere."},  // characters, not bytes
      {"12345678", "12345679", "Fjalëkalimet nuk përputhen."},
  };
  for (const auto& c : cases) {
    fill("old-pass", c.next, c.confirm);
    h.ui->click(change);
    EXPECT_EQ(h.ui->textOf(byId("password-result")), c.shown) << c.next;
  }
  EXPECT_TRUE(h.server.requestsTo("PUT", "/api/auth/password").empty());

  // A 204 carries no body, and the view needs none here: it looks only at whether the request
  // succeeded.
  h.server.on("PUT", "/api/auth/password", ScriptedAnswer{204, "", {}, 20, false, {}});
  fill("old-pass", "12345678", "12345678");  // exactly 8 passes
  h.ui->click(change);
  EXPECT_TRUE(h.ui->isDisabled(change));
  h.advance(20);
  auto sent = h.server.requestsTo("PUT", "/api/auth/password");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(nlohmann::json::parse(*sent[0].body), (nlohmann::json{{"currentPassword", "old-pass"}, {"newPassword", "12345678"}}));
  EXPECT_EQ(h.ui->textOf(byId("password-result")), "Fjalëkalimi u ndryshua.");
  EXPECT_EQ(h.ui->valueOf(byLabel("Fjalëkalimi aktual")), "");
  EXPECT_EQ(h.ui->valueOf(byLabel("Konfirmo fjalëkalimin")), "");

  h.server.on("PUT", "/api/auth/password", ScriptedAnswer::json(400, {{"error", "Current password is wrong"}}));
  fill("bad", "abcdefgh", "abcdefgh");
  h.ui->click(change);
  h.advance(1);
  EXPECT_EQ(h.ui->textOf(byId("password-result")), "Current password is wrong");
  // A refused change keeps the typed text, while the successful one above emptied the fields.
  EXPECT_EQ(h.ui->valueOf(byLabel("Fjalëkalimi i ri")), "abcdefgh");
}

}  // namespace
}  // namespace frame
