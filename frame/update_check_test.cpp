/*
 * Plays the update routine through the whole interface, with a fake updater that gives its answers
 * on command and a scripted server that receives the log. A test starts the harness, lets the
 * updater offer or fail, clicks in the page, and then compares what was downloaded, relaunched and
 * logged. The log is read from the requests the server got, so virtual time must advance far
 * enough for the entries to be sent before they are compared. The updater has to be set in the
 * harness before the start, because the check begins there.
 */
#include "frame/update_check.hpp"

#include <gtest/gtest.h>

#include "core/testing/fake_updater.hpp"
#include "frame/testing/app_harness.hpp"

namespace frame {
namespace {

using core::testing::ScriptedAnswer;
using nlohmann::json;
using testing::AppHarness;
using namespace ui::testing;

// Every update entry the server received: "level kind message {context without kind}".
std::vector<std::string> updateEntries(AppHarness& h) {
  std::vector<std::string> out;
  // Entries arrive in batches, one request each; they are joined in the order received, so tests
  // can compare the sequence too.
  for (const auto& request : h.server.requestsTo("POST", "/api/logs")) {
    const json batch = json::parse(*request.body);
    for (const auto& e : batch["entries"]) {
      // An entry without a kind reads as an empty string and is passed over by the next test.
      const std::string kind = e["context"].value("kind", "");
      // rfind with position 0 matches only at the beginning, so this is a prefix test.
      if (kind.rfind("desktop_update", 0) != 0) continue;
      json context = e["context"];
      context.erase("kind");
      // The context is dumped with its keys sorted, so "event" comes before "version" although the
      // code under test gives the version first. An empty context adds nothing, not even a space.
      out.push_back(e["level"].get<std::string>() + " " + kind + " " + e["message"].get<std::string>() +
                    (context.empty() ? "" : " " + context.dump()));
    }
  }
  return out;
}

class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.updater = &updater;
    // Log batches are answered with 204, so the tests see each entry as delivered.
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
  }
  void startSignedIn(const std::string& language = "sq") {
    h.startSignedIn(AppHarness::user({"session:read"}, {"parking"}, {{"language", language}}));
  }
  std::vector<std::string> entries() { return updateEntries(h); }
  Query question() const { return byId("update-question"); }

  AppHarness h;
  core::testing::FakeUpdater updater;
};

TEST_F(UpdateCheckTest, ANewerReleaseIsOfferedInTheOperatorsLanguageAndCancelDownloadsNothing) {
  struct Case {
    const char* language;
    const char* prompt;
    const char* cancel;
  };
  const Case cases[] = {
      {"sq",
       "Versioni 0.3.0 është i disponueshëm. Ta instaloj tani dhe ta rinis? (Instalimi kërkon fjalëkalimin e "
       "administratorit.)",
       "Anulo"},
      {"en", "Version 0.3.0 is available. Install now and restart? (Installing requires the administrator password.)",
       "Cancel"},
  };
  // Each language gets its own harness and updater, so the second round starts with no check,
  // download or log entry from the first. The fixture's own pair stays unstarted.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    AppHarness h2;
    core::testing::FakeUpdater u;
    h2.updater = &u;
    h2.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h2.startSignedIn(AppHarness::user({"session:read"}, {"parking"}, {{"language", c.language}}));
    ASSERT_EQ(u.checks.size(), 1u) << "one check per start, in the background";
    EXPECT_FALSE(h2.ui->exists(byId("update-question")));
    u.offer("0.3.0");
    h2.advance(0);
    ASSERT_TRUE(h2.ui->exists(byId("update-question")));
    // Searched for rather than compared whole, because the element also holds the button labels.
    EXPECT_NE(h2.ui->textOf(byId("update-question")).find(c.prompt), std::string::npos)
        << h2.ui->textOf(byId("update-question"));
    EXPECT_TRUE(h2.ui->exists(byRole("button", "OK")));
    EXPECT_EQ(h2.ui->page().focusedId, "update-cancel") << "Enter does not install by accident";
    EXPECT_EQ(h2.ui->textOf(byId("update-cancel")), c.cancel);
    h2.ui->click(byId("update-cancel"));
    EXPECT_FALSE(h2.ui->exists(byId("update-question")));
    // Gives a log entry time to reach the server; without the wait, an empty log would prove
    // nothing. The failure test below sees its entries after the same time.
    h2.advance(5000);
    EXPECT_TRUE(u.downloads.empty());
    EXPECT_TRUE(updateEntries(h2).empty()) << "declining logs nothing";
  }
}

TEST_F(UpdateCheckTest, EscapeIsCancelAndTheQuestionStandsOverTheSignInToo) {
  h.start();  // no stored address: the connect view
  ASSERT_EQ(updater.checks.size(), 1u);
  updater.offer("0.3.0");
  h.advance(0);
  ASSERT_TRUE(h.ui->exists(question()));
  // Escape must end like a click on Cancel: the question goes and no download begins.
  h.ui->escape(question());
  EXPECT_FALSE(h.ui->exists(question()));
  EXPECT_TRUE(updater.downloads.empty());
}

TEST_F(UpdateCheckTest, OkInstallsOnceLogsProgressByTenthsAndRelaunchesAfterTheLogIsSent) {
  startSignedIn();
  updater.offer("0.3.0");
  h.advance(0);
  h.ui->click(byRole("button", "OK"));
  // Sent by id, since the button is no longer on the page to be clicked. accept() has already left
  // Asking, so the event must not lead to a second download.
  h.ui->sendEvent("click", "update-question.yes");  // a second click of a stale page
  EXPECT_FALSE(h.ui->exists(question()));
  ASSERT_EQ(updater.downloads.size(), 1u);
  EXPECT_EQ(updater.downloads[0].offer.version, "0.3.0");

  updater.event("Started");
  // 64 KB chunks of a 1 MB download: the first chunk (tenth 0) and each tenth reached after it.
  for (std::uint64_t kb = 64; kb <= 1000; kb += 64) updater.event("Progress", kb * 1000, 1000000);
  updater.event("Progress", 1000000, 1000000);
  updater.event("Finished");
  updater.finish();
  // finish() has asked for the flush, but no time has passed, so the log is still being sent.
  EXPECT_EQ(updater.relaunches, 0) << "not before the log has gone out";
  // The longest the relaunch may wait for the log, so it must have happened by then.
  h.advance(2000);
  EXPECT_EQ(updater.relaunches, 1);

  std::vector<std::string> want = {
      R"(info desktop_update_progress desktop update download progress: Started {"event":"Started","version":"0.3.0"})"};
  // Tenths 0 to 10 make eleven entries out of sixteen Progress events. Started and Finished are
  // not thinned out.
  for (int tenth = 0; tenth <= 10; ++tenth)
    want.push_back(
        R"(info desktop_update_progress desktop update download progress: Progress {"event":"Progress","version":"0.3.0"})");
  want.push_back(
      R"(info desktop_update_progress desktop update download progress: Finished {"event":"Finished","version":"0.3.0"})");
  EXPECT_EQ(entries(), want);
}

TEST_F(UpdateCheckTest, FailuresAreOnlyLoggedAndTheRunningVersionCarriesOn) {
  struct Case {
    const char* what;
    std::function<void(core::testing::FakeUpdater&, AppHarness&)> play;
    std::vector<std::string> entries;
  };
  // Each case drives the updater to one kind of failure, or to no update, and lists the exact
  // entries expected, in order.
  const Case cases[] = {
      {"offline", [](auto& u, auto&) { u.checkFails("Could not connect to releases.example"); },
       {"info desktop_update_skipped desktop update check/apply skipped: Could not connect to releases.example"}},
      {"not newer", [](auto& u, auto&) { u.noUpdate(); }, {}},
      {"a bad signature",
       [](auto& u, auto& h) {
         u.offer("0.3.0");
         h.advance(0);
         h.ui->click(byRole("button", "OK"));
         u.event("Started");
         // The failure comes after the operator agreed, so two entries follow: an error with the
         // version, and the same "skipped" line that a failed check gives.
         u.finish("the signature does not match the file");
       },
       {R"(info desktop_update_progress desktop update download progress: Started {"event":"Started","version":"0.3.0"})",
        R"(error desktop_update_install_failed desktop update download/install failed: the signature does not match the file {"version":"0.3.0"})",
        "info desktop_update_skipped desktop update check/apply skipped: the signature does not match the file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AppHarness h2;
    core::testing::FakeUpdater u;
    h2.updater = &u;
    h2.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h2.startSignedIn(AppHarness::user({"session:read"}, {"parking"}));
    c.play(u, h2);
    // Long enough both for the log to arrive and for a wrongly started relaunch wait to run out,
    // so the zero relaunches below mean something.
    h2.advance(5000);
    EXPECT_FALSE(h2.ui->exists(byId("update-question")));
    EXPECT_EQ(u.relaunches, 0);
    EXPECT_TRUE(h2.ui->exists(byTestId("logout"))) << "the terminal keeps working";
    EXPECT_EQ(updateEntries(h2), c.entries);
  }
}

}  // namespace
}  // namespace frame
