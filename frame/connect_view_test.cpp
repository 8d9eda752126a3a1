/*
 * Drives the connect screen through an app harness with scripted server answers, and checks the
 * displayed texts, the requests sent and the stored settings. Tests advance the harness's time by
 * hand, so the state between a click and its answer can be checked too. The fixture cases start
 * without a stored address and therefore on this screen; the ConnectStart cases build their own
 * harness to vary the settings or the language.
 */
#include "frame/connect_view.hpp"

#include <gtest/gtest.h>

#include "frame/testing/app_harness.hpp"

namespace frame {
namespace {

using core::testing::ScriptedAnswer;
using namespace ui::testing;

// The field is found by its Albanian label, while the buttons and the result go by id, so their
// changing texts can be compared separately.
const Query kAddress = byLabel("Adresa e serverit");
const Query kTest = byId("connect-test");
const Query kSave = byId("connect-save");
const Query kResult = byId("connect-result");

struct ConnectFixture : ::testing::Test {
  testing::AppHarness h;
  void SetUp() override {
    // The 80 is the answer's delay: a probe stays pending until a test has advanced that far.
    h.server.on("GET", "http://10.0.0.5:8080/health", ScriptedAnswer::json(200, {{"app", "varnell"}}, 80));
    h.start();
  }
};

TEST_F(ConnectFixture, FirstRunShowsTheConnectViewWithTheFieldFocused) {
  EXPECT_TRUE(h.ui->exists(byText("Lidhu me serverin")));
  EXPECT_TRUE(h.ui->exists(byText("Vendos adresën e serverit të Varnell për këtë kabinë.")));
  const auto& field = h.ui->get(kAddress);
  EXPECT_EQ(*field.attr("placeholder"), "192.168.1.50:3000");
  EXPECT_EQ(*field.attr("spellcheck"), "false");
  EXPECT_EQ(*field.attr("autocapitalize"), "off");
  EXPECT_EQ(h.fakePage.focusedId, "connect-address");
  EXPECT_TRUE(h.ui->isDisabled(kTest));
  EXPECT_TRUE(h.ui->isDisabled(kSave));
  // Blanks alone normalize to an empty address, so canTest() stays false.
  h.ui->type(kAddress, "   ");
  EXPECT_TRUE(h.ui->isDisabled(kTest));
}

TEST_F(ConnectFixture, ProbeThenSaveStoresTheNormalizedAddressAndMovesOn) {
  h.ui->type(kAddress, "  10.0.0.5:8080/ ");
  EXPECT_FALSE(h.ui->isDisabled(kTest));
  h.ui->click(kTest);  // the form's submit button
  // Nothing has been advanced yet, so this is the pending state, with both buttons disabled.
  EXPECT_EQ(h.ui->textOf(kTest), "Duke testuar…");
  EXPECT_TRUE(h.ui->isDisabled(kTest));
  EXPECT_TRUE(h.ui->isDisabled(kSave));
  h.advance(80);
  EXPECT_EQ(h.ui->textOf(kResult), "I arritshëm — duket si server i Varnell.");
  EXPECT_EQ(*h.ui->get(kResult).attr("class"), "msg-ok");
  EXPECT_EQ(h.ui->textOf(kTest), "Testo");
  // ASSERT ends the test on a wrong count, before the index below could read past the end.
  ASSERT_EQ(h.server.requests().size(), 1u);
  EXPECT_EQ(h.server.requests()[0].url, "http://10.0.0.5:8080/health");

  // Scripted before the save, because saving starts the session check straight away. Its 401
  // answer is what leads to the "Hyr" button.
  h.server.on("GET", "/api/auth/me", ScriptedAnswer::json(401, {{"error", "Not signed in"}}, 30));
  h.ui->click(kSave);
  EXPECT_EQ(h.settings.saved["backendUrl"], "http://10.0.0.5:8080");
  EXPECT_EQ(h.ui->screenText(), "loading…");  // the session check runs
  h.advance(30);
  ASSERT_EQ(h.server.requests().size(), 2u);
  EXPECT_EQ(h.server.requests()[1].url, "http://10.0.0.5:8080/api/auth/me");
  EXPECT_TRUE(h.ui->exists(byRole("button", "Hyr")));
}

TEST_F(ConnectFixture, EnterInTheFieldProbes) {
  h.ui->type(kAddress, "10.0.0.5:8080");
  // Submits through the field instead of the button; the form's handler still sends exactly one
  // probe.
  h.ui->submit(kAddress);
  h.advance(100);
  EXPECT_EQ(h.server.requests().size(), 1u);
  EXPECT_FALSE(h.ui->isDisabled(kSave));
}

TEST_F(ConnectFixture, ChangingTheTextAfterASuccessfulProbeDisablesSaveUntilProbedAgain) {
  h.ui->type(kAddress, "10.0.0.5:8080");
  h.ui->click(kTest);
  h.advance(100);
  ASSERT_FALSE(h.ui->isDisabled(kSave));
  // One changed digit in the port is enough to drop the result and its message.
  h.ui->type(kAddress, "10.0.0.5:8081");
  EXPECT_TRUE(h.ui->isDisabled(kSave));
  EXPECT_FALSE(h.ui->exists(kResult));
  // Sends the event by handler name instead of clicking the disabled button; had it saved,
  // backendUrl would now be in the settings.
  h.ui->sendEvent("click", "connect.save");  // a stale page: dropped
  EXPECT_FALSE(h.settings.saved.contains("backendUrl"));
}

TEST_F(ConnectFixture, TypingDuringAProbeDiscardsItsResult) {
  h.ui->type(kAddress, "10.0.0.5:8080");
  h.ui->click(kTest);
  // The extra character makes the text differ from the probed one. When the answer comes, the
  // probe ends and Test is enabled again, but no result is kept.
  h.ui->type(kAddress, "10.0.0.5:8080x");
  h.advance(100);
  EXPECT_FALSE(h.ui->exists(kResult));
  EXPECT_TRUE(h.ui->isDisabled(kSave));
  EXPECT_FALSE(h.ui->isDisabled(kTest));
}

TEST_F(ConnectFixture, FailedProbesShowTheirMessages) {
  struct Case {
    ScriptedAnswer answer;
    std::string shown;
  };
  // The first three servers answer, but with another app name, a body that isn't JSON, or status
  // 500, and share one message. The last three give no answer, and their message carries the
  // detail in brackets unless it is empty.
  const Case cases[] = {
      {ScriptedAnswer::json(200, {{"app", "parkwise"}}), "I arritshëm, por nuk duket si server i Varnell."},
      {ScriptedAnswer{200, "not json", {}, 0, false, {}}, "I arritshëm, por nuk duket si server i Varnell."},
      {ScriptedAnswer::json(500, {{"error", "x"}}), "I arritshëm, por nuk duket si server i Varnell."},
      {ScriptedAnswer::error("Connection refused"), "Nuk u arrit kjo adresë. (Connection refused)"},
      {ScriptedAnswer::error(""), "Nuk u arrit kjo adresë."},
      {ScriptedAnswer::silent(), "Nuk u arrit kjo adresë. (Operation timed out)"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own host, host1 to host6, so an answer scripted for an earlier case can't
    // match.
    std::string host = "host" + std::to_string(++n);
    h.server.on("GET", "http://" + host + "/health", c.answer);
    h.ui->type(kAddress, host);
    h.ui->click(kTest);
    // Long enough for the silent case to reach its timeout.
    h.advance(5000);
    EXPECT_EQ(h.ui->textOf(kResult), c.shown) << host;
    EXPECT_EQ(*h.ui->get(kResult).attr("class"), "msg-err");
    EXPECT_TRUE(h.ui->isDisabled(kSave)) << host;
  }
}

TEST_F(ConnectFixture, OddAddressesAlwaysEndInAResult) {
  // Another scheme, non-ASCII letters, 5000 characters and markup. Which result appears is left
  // open; the probe just has to end with one and restore the button's text.
  for (std::string odd : {std::string("javascript:alert(1)"), std::string("ünïcödé.example"), std::string(5000, 'a'),
                          std::string("<script>x</script>")}) {
    h.ui->type(kAddress, odd);
    h.ui->click(kTest);
    h.advance(5000);
    // Cut to 40 bytes so that the long address doesn't flood a failure message.
    ASSERT_TRUE(h.ui->exists(kResult)) << odd.substr(0, 40);
    EXPECT_EQ(h.ui->textOf(kTest), "Testo");
  }
}

TEST_F(ConnectFixture, ASaveThatFailsLeavesTheViewAsItWas) {
  h.settings.failSave = true;
  h.ui->type(kAddress, "10.0.0.5:8080");
  h.ui->click(kTest);
  h.advance(100);
  h.ui->click(kSave);
  EXPECT_TRUE(h.ui->exists(byText("Lidhu me serverin")));
  EXPECT_EQ(h.ui->textOf(kSave), "Ruaj & vazhdo");
  // The passing result outlives the failed save, so saving can be tried again without a new probe.
  EXPECT_FALSE(h.ui->isDisabled(kSave));
}

TEST(ConnectStart, AStoredAddressSkipsTheConnectViewWithoutAProbe) {
  testing::AppHarness h;
  // Set before start(), since the stored address decides the first screen. Its trailing slash must
  // not show up as a double slash in the request below.
  h.settings.saved["backendUrl"] = "http://10.1.1.1:3000/";
  h.start();
  h.advance(10);
  EXPECT_FALSE(h.ui->exists(byText("Lidhu me serverin")));
  // The single request is the session check; a probe would have added one for /health.
  ASSERT_EQ(h.server.requests().size(), 1u);
  EXPECT_EQ(h.server.requests()[0].url, "http://10.1.1.1:3000/api/auth/me");
}

TEST(ConnectStart, EnglishTexts) {
  testing::AppHarness h;
  h.start();
  TranslationCatalog::builtIn().setLanguage("en");
  // The screen was first drawn before the language changed, so it has to be drawn again to show
  // the English texts.
  h.app->page().invalidate();
  h.ui->settle();
  EXPECT_TRUE(h.ui->exists(byText("Connect to server")));
  EXPECT_TRUE(h.ui->exists(byLabel("Server address")));
  EXPECT_EQ(h.ui->textOf(byId("connect-save")), "Save & continue");
}

}  // namespace
}  // namespace frame
