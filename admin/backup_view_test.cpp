/*
 * Drives the backup view through a scripted server and a virtual clock, and checks what the screen
 * shows and which requests were sent. The Backup fixture scripts a healthy idle status; a test
 * replaces answers, calls open(), then clicks or types and advances the clock so that answers
 * arrive. Counting status reads is how the tests tell a single read from polling. The size and
 * status card tests stand apart from the fixture, the latter with a fresh harness for each case.
 */
#include "admin/backup_view.hpp"

#include <gtest/gtest.h>

#include "frame/testing/app_harness.hpp"
#include "frame/testing/zone_scope.hpp"
#include "ui/testing/element_query.hpp"

namespace admin {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using frame::testing::ZoneScope;
using nlohmann::json;
using namespace ui::testing;

// The virtual clock starts at 2025-12-15 12:00:00 UTC.
json status(json extra = json::object()) {
  json s = {{"configured", true},
            {"running", false},
            {"targetDir", "/mnt/backup"},
            {"keepLast", 7},
            {"keepDailyDays", 30},
            {"keyPresent", true},
            {"lastSuccessAt", "2025-12-15T03:00:00Z"},
            {"lastResult", {{"bytes", 5242880}, {"prunedFiles", 0}}},
            {"lastError", nullptr}};
  // Each extra replaces a whole top-level value, without merging: a new lastResult must give both
  // bytes and prunedFiles, and nullptr stores a null rather than removing the key.
  for (auto it = extra.begin(); it != extra.end(); ++it) s[it.key()] = it.value();
  return s;
}

struct Backup : ::testing::Test {
  ZoneScope zone{"UTC"};
  AppHarness h;

  void SetUp() override {
    // Answers the app's log posts, so that they do not disturb the tests.
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    // Registered before open(), because navigating to the view starts the first status read. A
    // later on() or onSequence() for the same route takes over for the reads that follow.
    h.server.on("GET", "/api/backup/status", ScriptedAnswer::json(200, status()));
  }
  void TearDown() override {
    h.ui.reset();
    h.app.reset();
  }
  void open() {
    h.startSignedIn(AppHarness::user({"backup:read", "backup:update"}, {"parking"}, {{"language", "en"}}));
    h.navigate("/setup/backup");
    h.advance(50);
    // A failed ASSERT leaves open() but not the calling test, which goes on; the screen text is
    // printed to show what appeared instead.
    ASSERT_TRUE(h.ui->exists(byTestId("backup-view"))) << h.ui->screenText();
  }
  // Counts since the harness started, so the read made by open() is included.
  std::size_t statusReads() const { return h.server.requestsTo("GET", "/api/backup/status").size(); }
  // An absent banner gives "", which lets a test assert that nothing has been said yet.
  std::string banner() const { return h.ui->exists(byTestId("backup-banner")) ? h.ui->textOf(byTestId("backup-banner")) : ""; }
};

TEST(BackupSize, BytesMegabytesAndGigabytes) {
  // The values sit at the unit borders: 1023 is the last size in bytes, 1024 the first in MB, and
  // 1073741823 is one byte short of a GB and rounds up to "1024.0 MB".
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 B"},          {1023, "1023 B"},          {1024, "0.0 MB"},           {2000, "0.0 MB"},
      {5242880, "5.0 MB"}, {1572864000, "1.46 GB"},   {1073741823, "1024.0 MB"},  {-5, "—"},
  };
  for (const auto& [bytes, shown] : cases) EXPECT_EQ(formatBackupSize(bytes), shown) << bytes;
}

TEST(BackupStatusCard, ShowsStateKeyLastSuccessSizeAndLastError) {
  ZoneScope zone{"UTC"};
  struct Case {
    const char* name;
    json answer;
    const char* shown;
  };
  // The expected texts run together because textOf joins label and value without a separator. The
  // last two cases are bare objects, not built on status(), so lastSuccessAt is absent and shows
  // "Never". A null lastResult drops the size row, while an object with bytes -20 keeps it with
  // "—"; its prunedFiles "3" is text, counts as 0 and adds no "Pruned".
  const Case cases[] = {
      {"idle", status(), "StatusEnabledLast successful backupToday 03:00Size5.0 MB"},
      {"pruned and failed",
       status({{"lastResult", {{"bytes", 1572864000}, {"prunedFiles", 3}}}, {"lastError", "disk full"},
               {"lastErrorAt", "2025-12-14T22:10:00Z"}}),
       "StatusEnabledLast successful backupToday 03:00Size1.46 GB (Pruned: 3)Last errordisk full (Yesterday 22:10)"},
      {"never, no key, not configured",
       {{"configured", false}, {"keyPresent", false}, {"lastResult", nullptr}, {"targetDir", nullptr}},
       "StatusNot configuredThe encryption key (BACKUP_KEY) is missing on the server — set it to enable backups."
       "Last successful backupNever"},
      {"wrong shapes", {{"configured", "yes"}, {"lastResult", {{"bytes", -20}, {"prunedFiles", "3"}}}, {"keepLast", "7"}},
       "StatusNot configuredThe encryption key (BACKUP_KEY) is missing on the server — set it to enable backups."
       "Last successful backupNeverSize—"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new harness for each case keeps the cached status of one from reaching the next.
    AppHarness one;
    one.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    one.server.on("GET", "/api/backup/status", ScriptedAnswer::json(200, c.answer));
    one.startSignedIn(AppHarness::user({"backup:read"}, {"parking"}, {{"language", "en"}}));
    one.navigate("/setup/backup");
    one.advance(50);
    EXPECT_EQ(one.ui->textOf(byTestId("backup-status")), c.shown);
    // c.answer is const, and reading an absent key of a const json is undefined, so contains()
    // comes first. "yes" is not true, so the run must be disabled there as well.
    if (!(c.answer.contains("configured") && c.answer["configured"] == true))
      EXPECT_TRUE(one.ui->isDisabled(byTestId("backup-run")));
    one.ui.reset();
    one.app.reset();
  }
}

TEST_F(Backup, AChangedFormBlocksTheRunAndSavesBlanksAsNull) {
  // The answer to the save becomes the new status: keepLast turns null, and keepDailyDays stays 30
  // from status().
  h.server.on("PUT", "/api/backup/config",
              ScriptedAnswer::json(200, status({{"targetDir", "/mnt/usb"}, {"keepLast", nullptr}})));
  open();
  EXPECT_EQ(h.ui->valueOf(byTestId("backup-target")), "/mnt/backup");
  EXPECT_EQ(h.ui->valueOf(byTestId("backup-keep-last")), "7");
  EXPECT_EQ(h.ui->valueOf(byTestId("backup-keep-daily")), "30");
  // Nothing has been edited, so there is nothing to save, and the run is allowed.
  EXPECT_TRUE(h.ui->isDisabled(byTestId("backup-save")));
  EXPECT_FALSE(h.ui->isDisabled(byTestId("backup-run")));

  h.ui->type(byTestId("backup-target"), " /mnt/backup ");  // the same once trimmed
  EXPECT_TRUE(h.ui->isDisabled(byTestId("backup-save")));
  EXPECT_FALSE(h.ui->isDisabled(byTestId("backup-run")));
  h.ui->type(byTestId("backup-target"), " /mnt/usb ");
  EXPECT_FALSE(h.ui->isDisabled(byTestId("backup-save")));
  EXPECT_TRUE(h.ui->isDisabled(byTestId("backup-run")));
  h.ui->type(byTestId("backup-keep-last"), "x");  // no number: nothing to send
  EXPECT_TRUE(h.ui->isDisabled(byTestId("backup-save")));
  // Spaces count as blank, which makes the form sendable again with keepLast as null.
  h.ui->type(byTestId("backup-keep-last"), "  ");
  h.ui->click(byTestId("backup-save"));
  // No time passes between the clicks, so the first save is still unanswered when the second
  // arrives; one PUT must result.
  h.ui->click(byTestId("backup-save"));  // a double click
  h.advance(50);
  const auto puts = h.server.requestsTo("PUT", "/api/backup/config");
  ASSERT_EQ(puts.size(), 1u);
  // The path was typed with spaces around it and is sent trimmed.
  EXPECT_EQ(json::parse(*puts[0].body), (json{{"targetDir", "/mnt/usb"}, {"keepLast", nullptr}, {"keepDailyDays", 30}}));
  EXPECT_EQ(banner(), "Saved.");
  EXPECT_TRUE(hasClass(h.ui->get(byTestId("backup-banner")), "tone-green"));
  EXPECT_EQ(h.ui->valueOf(byTestId("backup-target")), "/mnt/usb");
  EXPECT_EQ(h.ui->valueOf(byTestId("backup-keep-last")), "");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("backup-save")));
  EXPECT_FALSE(h.ui->isDisabled(byTestId("backup-run")));  // saved: the run is offered again
  EXPECT_EQ(statusReads(), 1u);  // the answer is the status

  // The stored path is now "/mnt/usb", so a blank field is a change and can be saved.
  h.ui->type(byTestId("backup-target"), "   ");
  h.ui->click(byTestId("backup-save"));
  h.advance(50);
  ASSERT_EQ(h.server.requestsTo("PUT", "/api/backup/config").size(), 2u);
  EXPECT_TRUE(json::parse(*h.server.requestsTo("PUT", "/api/backup/config")[1].body)["targetDir"].is_null());
}

TEST_F(Backup, AFailedSaveShowsTheServersMessageAndProblems) {
  h.server.on("PUT", "/api/backup/config",
              ScriptedAnswer::json(400, {{"error", "invalid config"}, {"problems", {"targetDir must be absolute", "keepLast over 10000"}}}));
  open();
  h.ui->type(byTestId("backup-target"), "mnt");
  h.ui->click(byTestId("backup-save"));
  h.advance(50);
  // The banner joins the server's message and its problems: a colon after the message, semicolons
  // between the problems.
  EXPECT_EQ(banner(), "invalid config: targetDir must be absolute; keepLast over 10000");
  EXPECT_TRUE(hasClass(h.ui->get(byTestId("backup-banner")), "tone-red"));
  // A failed save stores no status, so the rejected text remains in the field.
  EXPECT_EQ(h.ui->valueOf(byTestId("backup-target")), "mnt");
}

TEST_F(Backup, TheLocationTestSaysWhatTheServerFound) {
  struct Case {
    ScriptedAnswer answer;
    const char* shown;
    bool good;
  };
  // "enoent" is not among the known reasons and falls back to the missing location. So does the
  // answer with wrong types, as "true" in quotes is not ok and 5 is not a text. The 500 answer
  // comes last and must show nothing, which also proves that the click removed the outcome of the
  // case before.
  const Case cases[] = {
      {ScriptedAnswer::json(200, {{"ok", true}}), "The location is writable.", true},
      {ScriptedAnswer::json(200, {{"ok", false}, {"reason", "empty"}}), "Enter a path.", false},
      {ScriptedAnswer::json(200, {{"ok", false}, {"reason", "not_a_dir"}}), "The path is not a directory.", false},
      {ScriptedAnswer::json(200, {{"ok", false}, {"reason", "not_writable"}}), "The directory is not writable.", false},
      {ScriptedAnswer::json(200, {{"ok", false}, {"reason", "enoent"}}), "The location does not exist.", false},
      {ScriptedAnswer::json(200, {{"ok", "true"}, {"reason", 5}}), "The location does not exist.", false},
      {ScriptedAnswer::json(500, {{"error", "boom"}}), "", false},
  };
  open();
  h.ui->type(byTestId("backup-target"), "  /mnt/x ");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    h.server.on("POST", "/api/backup/test", c.answer);
    h.ui->click(byTestId("backup-test"));
    h.advance(50);
    const auto* shown = h.ui->find(byTestId("backup-test-result"));
    EXPECT_EQ(shown ? shown->textContent() : "", c.shown);
    if (shown) EXPECT_TRUE(hasClass(*shown, c.good ? "tone-green" : "tone-red"));
  }
  const auto tests = h.server.requestsTo("POST", "/api/backup/test");
  // One request per click, including the one that failed.
  ASSERT_EQ(tests.size(), std::size(cases));
  EXPECT_EQ(json::parse(*tests[0].body), (json{{"targetDir", "/mnt/x"}}));

  // Puts an outcome back on screen, since the last case left none for the edit to clear.
  h.server.on("POST", "/api/backup/test", ScriptedAnswer::json(200, {{"ok", true}}));
  h.ui->click(byTestId("backup-test"));
  h.advance(50);
  ASSERT_TRUE(h.ui->exists(byTestId("backup-test-result")));
  h.ui->type(byTestId("backup-target"), "/mnt/y");  // editing clears the result
  EXPECT_FALSE(h.ui->exists(byTestId("backup-test-result")));
  h.ui->type(byTestId("backup-target"), "  ");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("backup-test")));
}

TEST_F(Backup, TheStatusIsPolledEvery2SecondsOnlyWhileABackupRunsAndTheEndDecidesTheBanner) {
  open();
  // At the 2 s interval, a minute of polling would have added 30 reads.
  h.advance(60'000);
  EXPECT_EQ(statusReads(), 1u);  // idle: never polled

  // The answer is held back, so that 10 ms after the click the request is still open and
  // runRequested_ alone keeps the button busy.
  h.server.on("POST", "/api/backup/run", ScriptedAnswer::json(200, {{"started", true}}, 100));
  // These serve reads 2 to 5, as open() made the first. Read 2 follows the invalidation, and 3 to
  // 5 are polls 2 s apart. The last one has a lastSuccessAt other than the 03:00 held at the
  // click, which makes it a success.
  h.server.onSequence("GET", "/api/backup/status",
                      {ScriptedAnswer::json(200, status({{"running", true}})), ScriptedAnswer::json(200, status({{"running", true}})),
                       ScriptedAnswer::json(200, status({{"running", true}})),
                       ScriptedAnswer::json(200, status({{"lastSuccessAt", "2025-12-15T12:01:05Z"},
                                                          {"lastResult", {{"bytes", 1536}, {"prunedFiles", 2}}}}))});
  h.ui->click(byTestId("backup-run"));
  h.ui->click(byTestId("backup-run"));  // a double click
  h.advance(10);
  EXPECT_EQ(h.ui->textOf(byTestId("backup-run")), "Running…");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("backup-run")));
  h.advance(200);
  EXPECT_EQ(h.server.requestsTo("POST", "/api/backup/run").size(), 1u);
  EXPECT_EQ(statusReads(), 2u);
  // The first read says running, so the view moves to following the run instead of judging it.
  EXPECT_EQ(banner(), "");  // it still runs: no word yet
  EXPECT_EQ(h.ui->textOf(byTestId("backup-state")), "Running…");
  EXPECT_TRUE(hasClass(h.ui->get(byTestId("backup-state")), "tone-amber"));
  EXPECT_EQ(h.ui->textOf(byTestId("backup-run")), "Running…");

  h.advance(2'000);
  EXPECT_EQ(statusReads(), 3u);
  // Two more polls: read 4 still runs, read 5 ends the run and with it the polling.
  h.advance(4'000);
  EXPECT_EQ(statusReads(), 5u);
  EXPECT_EQ(banner(), "Backup complete.");
  EXPECT_EQ(h.ui->textOf(byTestId("backup-run")), "Back up now");
  EXPECT_EQ(h.ui->textOf(byTestId("backup-state")), "Enabled");
  // 1536 bytes is about 0.0015 MB, shown with one decimal as "0.0 MB".
  EXPECT_EQ(h.ui->textOf(byTestId("backup-size")), "0.0 MB (Pruned: 2)");
  h.advance(60'000);
  EXPECT_EQ(statusReads(), 5u);  // ended: no more polling
}

TEST_F(Backup, ARunThatEndsWithoutANewSuccessSaysItFailed) {
  open();
  h.server.on("POST", "/api/backup/run", ScriptedAnswer::json(200, {{"started", true}}));
  // lastSuccessAt keeps its 03:00 value in both answers. That unchanged value, not lastError, is
  // what makes the run count as failed.
  h.server.onSequence("GET", "/api/backup/status",
                      {ScriptedAnswer::json(200, status({{"running", true}})),
                       ScriptedAnswer::json(200, status({{"lastError", "target gone"}, {"lastErrorAt", "2025-12-15T12:00:03Z"}}))});
  h.ui->click(byTestId("backup-run"));
  h.advance(50);
  EXPECT_EQ(banner(), "");
  h.advance(2'000);
  EXPECT_EQ(banner(), "Backup failed.");
  EXPECT_NE(h.ui->textOf(byTestId("backup-last-error")).find("target gone"), std::string::npos);
}

TEST_F(Backup, ARefusedRunSaysWhyAndReadsTheStatusAgain) {
  struct Case {
    ScriptedAnswer answer;
    const char* shown;
  };
  // The "backup_not_configured" error has a text of its own; another server error and a lost
  // connection share the general one.
  const Case cases[] = {
      {ScriptedAnswer::json(409, {{"error", "backup_not_configured"}}), "Backup is not configured."},
      {ScriptedAnswer::json(500, {{"error", "quota"}}), "Backup failed."},
      {ScriptedAnswer::error("connection refused"), "Backup failed."},
  };
  open();
  std::size_t reads = statusReads();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    h.server.on("POST", "/api/backup/run", c.answer);
    h.ui->click(byTestId("backup-run"));
    h.advance(50);
    EXPECT_EQ(banner(), c.shown);
    // A refused run still invalidates the status, which costs exactly one more read.
    EXPECT_EQ(statusReads(), ++reads);
    // Three polling intervals pass without a read, because the status does not say that a backup
    // runs.
    h.advance(6'000);
    EXPECT_EQ(statusReads(), reads);
  }
}

TEST_F(Backup, AStatusThatCannotBeReadSaysWhyAndOffersNoRun) {
  h.server.on("GET", "/api/backup/status", ScriptedAnswer::json(503, {{"error", "backup service down"}}));
  open();
  // Right after opening there is neither data nor a reported error, so the card shows the loading
  // text; the error has appeared by the end of the next 2 s.
  EXPECT_EQ(h.ui->textOf(byTestId("backup-loading")), "Loading…");
  h.advance(2'000);
  EXPECT_EQ(h.ui->textOf(byTestId("backup-status-error")), "backup service down");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("backup-run")));
  // Sends the event to the handler by name, although the button is disabled, so run() has to
  // refuse by its own check.
  h.ui->sendEvent("click", "backup.run");
  h.advance(50);
  EXPECT_TRUE(h.server.requestsTo("POST", "/api/backup/run").empty());
}

}  // namespace
}  // namespace admin
