/*
 * Tests the change-server dialog through the whole application: the harness signs a user in, the
 * tests click by role, id or text, then check the drawn interface, the fake page's open dialogs
 * and the saved settings.
 */
#include "frame/change_server.hpp"

#include <gtest/gtest.h>

#include "frame/testing/app_harness.hpp"

namespace frame {
namespace {

using namespace ui::testing;

struct ChangeServerFixture : ::testing::Test {
  testing::AppHarness h;
  // Opens the setup view, where the button is found. A failed ASSERT here keeps the test body from
  // running.
  void SetUp() override {
    h.startSignedIn(testing::AppHarness::user({"site:read"}));
    h.ui->click(byRole("button", "Konfigurimi"));
    ASSERT_TRUE(h.ui->exists(byTestId("setup-tabs")));
  }
};

TEST_F(ChangeServerFixture, AsksFirstAndCancelKeepsEverything) {
  h.ui->click(byRole("button", "Ndrysho serverin"));
  ASSERT_TRUE(h.ui->exists(byRole("dialog")));
  EXPECT_TRUE(h.ui->exists(
      byText("Kjo do t'ju dalë nga sesioni dhe do kërkojë adresë të re serveri në hapjen tjetër. Vazhdo?")));
  EXPECT_EQ(h.fakePage.openDialogs, std::vector<std::string>{"change-server-dialog"});
  h.ui->click(byRole("button", "Anulo"));
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  EXPECT_TRUE(h.fakePage.openDialogs.empty());
  EXPECT_EQ(h.settings.saved["backendUrl"], "http://10.1.1.1:3000");
}

TEST_F(ChangeServerFixture, EscapeCloseButtonAndOutsideClickCloseTheDialog) {
  // Each way of closing needs a freshly opened dialog, so this runs before each one.
  auto reopen = [&] {
    h.ui->click(byId("change-server"));
    ASSERT_TRUE(h.ui->exists(byRole("dialog")));
  };
  reopen();
  h.ui->escape(byRole("dialog"));
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  reopen();
  h.ui->click(byRole("button", "Mbyll"));
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  reopen();
  // A click on the question is inside the dialog and must leave it open, unlike the outside event
  // sent next.
  h.ui->click(byText(
      "Kjo do t'ju dalë nga sesioni dhe do kërkojë adresë të re serveri në hapjen tjetër. Vazhdo?"));  // inside
  EXPECT_TRUE(h.ui->exists(byRole("dialog")));
  h.ui->sendEvent("click", "change-server-dialog.outside");
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  EXPECT_TRUE(h.settings.saved.contains("backendUrl"));
}

TEST_F(ChangeServerFixture, ConfirmingForgetsTheAddressAndShowsTheConnectView) {
  h.ui->click(byId("change-server"));
  // Acks are held during the confirming click and released afterwards; the focus must still end on
  // the address field of the connect view.
  h.fakePage.holdAcks(true);
  h.ui->click(byId("change-server-confirm"));
  h.fakePage.holdAcks(false);
  h.advance(0);
  EXPECT_FALSE(h.settings.saved.contains("backendUrl"));
  EXPECT_TRUE(h.ui->exists(byText("Lidhu me serverin")));
  EXPECT_EQ(h.fakePage.focusedId, "connect-address");
}

TEST_F(ChangeServerFixture, ADoubleConfirmForgetsOnce) {
  h.ui->click(byId("change-server"));
  // Sent by action name, not through the drawn button, so the second event arrives whatever the
  // first one did to the dialog. One save in total shows that it was ignored.
  h.ui->sendEvent("click", "changeServer.confirm");
  h.ui->sendEvent("click", "changeServer.confirm");
  EXPECT_EQ(h.settings.saves, 1);
  EXPECT_TRUE(h.ui->exists(byText("Lidhu me serverin")));
}

TEST_F(ChangeServerFixture, AFileThatCannotBeWrittenKeepsTheDialogUsable) {
  // The failing save takes confirm() into its catch branch, so both buttons must be enabled again
  // and the address kept.
  h.settings.failSave = true;
  h.ui->click(byId("change-server"));
  h.ui->click(byId("change-server-confirm"));
  EXPECT_TRUE(h.ui->exists(byRole("dialog")));
  EXPECT_FALSE(h.ui->isDisabled(byId("change-server-confirm")));
  EXPECT_FALSE(h.ui->isDisabled(byRole("button", "Anulo")));
  EXPECT_EQ(h.settings.saved["backendUrl"], "http://10.1.1.1:3000");
}

}  // namespace
}  // namespace frame
