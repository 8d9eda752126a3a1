// The backup as the backup view drives it: settings that are refused, locations checked on the
// disk, a run that answers at once and ends on the site's clock with an encrypted file, pruning,
// and each way a run fails.
#include <gtest/gtest.h>
#include <sodium.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "sim/sim.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

namespace sim::testing {
namespace {

namespace fs = std::filesystem;

// Both sides of the tests use this one text: keyed() gives it to the host, and the run test
// derives the key from it again to open the written file.
const std::string kKeyHex = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

Options keyed() {
  Options o = quietOptions();
  o.backupKey = backupKeyFromText(kKeyHex);
  return o;
}

// Collects the .vbk files only, so notes.txt in the pruning test is not counted. A directory
// iterator gives no fixed order, hence the sort. It throws when dir does not exist, so a caller
// whose directory may be gone has to check first.
std::vector<fs::path> backups(const std::string& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().extension() == ".vbk") out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::string readAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Each test gets its own host and a signed-in admin. Requests go over HTTP as the view sends them,
// while advance() and root() reach into the Sim through host.run(). host must stay declared before
// admin: members are built in that order, and admin needs host.port().
class BackupTest : public ::testing::Test {
 protected:
  explicit BackupTest(Options o = keyed()) : host(std::move(o)) {}

  // Moves the site clock and runs what fell due.
  void advance(Millis ms) {
    // The clock has to move before runDue(), or a run scheduled for later would not yet be due and
    // would stay at running.
    host.run([ms](Sim& s) {
      s.clock().advance(ms);
      s.scheduler().runDue();
    });
  }
  json status() { return admin->get("/api/backup/status").body; }
  std::string root() { return host.run([](Sim& s) { return s.backup.root; }); }

  HttpResult configure(const std::string& dir, int keepLast = 7, int keepDaily = 14) {
    return admin->put("/api/backup/config", {{"targetDir", dir}, {"keepLast", keepLast}, {"keepDailyDays", keepDaily}});
  }
  HttpResult run() { return admin->post("/api/backup/run", json::object()); }

  SimHost host;
  std::unique_ptr<SimClient> admin = signedIn(host.port(), "admin");
};

TEST_F(BackupTest, SettingsThatCannotBeALocationAreRefusedWithProblems) {
  const json before = status();
  EXPECT_EQ(before["configured"], false);
  EXPECT_EQ(before["keyPresent"], true);
  EXPECT_TRUE(before["lastResult"].is_null());
  struct Case {
    const char* name;
    json body;
    const char* problem;
  };
  // The long path is a slash and 4096 letters, 4097 bytes, so it is over the limit by one. In the
  // same way 10001 is one above 10000, which the accepted settings further down use.
  const Case cases[] = {
      {"relative", {{"targetDir", "mnt/backup"}}, "absolute"},
      {"climbing", {{"targetDir", "/mnt/backup/../../etc"}}, ".."},
      {"control character", {{"targetDir", "/mnt/back\nup"}}, "control"},
      {"tab", {{"targetDir", "/mnt/back\tup"}}, "control"},
      {"URL", {{"targetDir", "smb://nas/backup"}}, "URL"},
      {"network address", {{"targetDir", "//nas/backup"}}, "URL"},
      {"credentials", {{"targetDir", "/mnt/admin:hunter2@nas/backup"}}, "credentials"},
      {"over 4096 bytes", {{"targetDir", "/" + std::string(4096, 'a')}}, "4096"},
      {"not a text", {{"targetDir", 7}}, "targetDir"},
      {"negative count", {{"keepLast", -1}}, "keepLast"},
      {"count too large", {{"keepDailyDays", 10001}}, "keepDailyDays"},
      {"count as a text", {{"keepLast", "7"}}, "keepLast"},
      {"fractional count", {{"keepLast", 2.5}}, "keepLast"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const HttpResult r = admin->put("/api/backup/config", tc.body);
    EXPECT_EQ(r.status, 400) << r.raw;
    std::string problems;
    for (const auto& p : r.body.value("problems", json::array())) problems += p.get<std::string>() + "; ";
    EXPECT_NE(problems.find(tc.problem), std::string::npos) << r.raw;
  }
  EXPECT_EQ(status(), before);

  // Accepted: trimmed; blank and null counts take the defaults; null location unconfigures.
  HttpResult ok = admin->put("/api/backup/config", {{"targetDir", "  /mnt/backup "}, {"keepLast", 0}, {"keepDailyDays", 10000}});
  ASSERT_EQ(ok.status, 200) << ok.raw;
  EXPECT_EQ(ok.body["targetDir"], "/mnt/backup");
  EXPECT_EQ(ok.body["configured"], true);
  EXPECT_EQ(ok.body["keepLast"], 0);
  EXPECT_EQ(ok.body["keepDailyDays"], 10000);
  ok = admin->put("/api/backup/config", {{"targetDir", nullptr}, {"keepLast", nullptr}, {"keepDailyDays", nullptr}});
  EXPECT_EQ(ok.body["configured"], false);
  EXPECT_TRUE(ok.body["targetDir"].is_null());
  // The count was 0 a moment ago, so 7 shows that null brings the default back instead of leaving
  // the stored value.
  EXPECT_EQ(ok.body["keepLast"], 7);

  // Writing the settings is its own permission.
  auto op = signedIn(host.port(), "operator1");
  EXPECT_EQ(op->get("/api/backup/status").status, 403);
  EXPECT_EQ(op->put("/api/backup/config", {{"keepLast", 3}}).status, 403);
  EXPECT_EQ(op->post("/api/backup/run", json::object()).status, 403);
}

TEST_F(BackupTest, LocationsAreCheckedOnTheDisk) {
  struct Case {
    std::string dir;
    bool ok;
    const char* reason;
  };
  const Case cases[] = {
      {"/mnt/backup", true, nullptr},   {"/media/usb/", true, nullptr},
      {"/mnt/missing", false, "missing"}, {"/mnt/not-a-dir", false, "not_a_dir"},
      {"/mnt/readonly", false, "not_writable"}, {"   ", false, "empty"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.dir);
    const HttpResult r = admin->post("/api/backup/test", {{"targetDir", tc.dir}});
    // A location that fails on the disk is still a 200, with ok false and a reason. A path that is
    // refused as a setting, like the climbing one after the loop, gives 400 instead.
    ASSERT_EQ(r.status, 200) << r.raw;
    EXPECT_EQ(r.body["ok"], tc.ok);
    if (tc.reason) EXPECT_EQ(r.body["reason"], tc.reason);
  }
  EXPECT_EQ(admin->post("/api/backup/test", {{"targetDir", "/mnt/../../etc"}}).status, 400);
  // Nothing is left behind by a check.
  EXPECT_TRUE(fs::is_empty(root() + "/mnt/backup"));
}

TEST_F(BackupTest, ARunAnswersAtOnceAndWritesAnEncryptedFileOnTheSiteClock) {
  EXPECT_EQ(run().error(), "backup_not_configured");
  ASSERT_EQ(configure("/mnt/backup").status, 200);
  const HttpResult started = run();
  ASSERT_EQ(started.status, 200);
  EXPECT_EQ(started.body, json({{"started", true}}));
  EXPECT_EQ(status()["running"], true);
  EXPECT_EQ(run().error(), "backup_running");
  const std::string dir = root() + "/mnt/backup";
  // The run is still going after 1 second and done after 1 + 2 = 3, and at 1 second no .vbk file
  // may show yet.
  advance(kSecond);
  EXPECT_EQ(status()["running"], true);
  EXPECT_TRUE(backups(dir).empty());
  advance(2 * kSecond);
  const json s = status();
  EXPECT_EQ(s["running"], false);
  ASSERT_TRUE(s["lastSuccessAt"].is_string());
  EXPECT_TRUE(s["lastError"].is_null());

  const auto files = backups(dir);
  ASSERT_EQ(files.size(), 1u);
  const std::string sealed = readAll(files[0]);
  EXPECT_EQ(s["lastResult"]["bytes"], sealed.size());
  EXPECT_EQ(s["lastResult"]["prunedFiles"], 0);
  // Not readable as it lies; opened with the site's key it is the signed ledger.
  EXPECT_EQ(sealed.find("vehicle_entry"), std::string::npos);
  // Guards the subtractions below: on a shorter file the unsigned lengths would wrap round to huge
  // values. The marker, nonce and tag take 8 + 24 + 16 = 48 bytes, so a file that passes holds at
  // least one byte of text.
  ASSERT_GT(sealed.size(), 8 + crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES);
  EXPECT_EQ(sealed.substr(0, 8), "VARNBK01");
  const auto* nonce = reinterpret_cast<const unsigned char*>(sealed.data() + 8);
  const auto* box = nonce + crypto_secretbox_NONCEBYTES;
  const std::size_t boxLen = sealed.size() - 8 - crypto_secretbox_NONCEBYTES;
  std::string plain(boxLen - crypto_secretbox_MACBYTES, '\0');
  const std::string key = backupKeyFromText(kKeyHex);
  // Returns 0 only when the tag verifies, so a wrong key or one changed byte in the box fails here
  // and not in the JSON parser.
  ASSERT_EQ(crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), box, boxLen, nonce,
                                       reinterpret_cast<const unsigned char*>(key.data())), 0);
  const json ledger = json::parse(plain);
  ASSERT_TRUE(ledger.is_array());
  EXPECT_GT(ledger.size(), 10u);
  EXPECT_TRUE(ledger[0].contains("signature"));

  // The run and its outcome are in the system log.
  const std::string logs = admin->get("/api/logs?source=backend").raw;
  EXPECT_NE(logs.find("backup written"), std::string::npos);
}

// Each run adds one file and then prunes, so with keepLast 2 the first two runs remove nothing and
// the third, fourth and fifth remove one each. That is why two files are left and the last result
// says 1.
TEST_F(BackupTest, OldBackupsArePrunedToTheConfiguredCounts) {
  ASSERT_EQ(configure("/mnt/backup", 2, 0).status, 200);
  const std::string dir = root() + "/mnt/backup";
  // One backup from each of the last five days, and an unrelated file that must stay.
  std::ofstream(dir + "/notes.txt") << "kept";
  for (int day = 5; day >= 1; --day) {
    ASSERT_EQ(run().status, 200);
    advance(3 * kSecond);
    ASSERT_EQ(status()["running"], false);
    advance(kDay);
  }
  EXPECT_EQ(backups(dir).size(), 2u);
  EXPECT_EQ(status()["lastResult"]["prunedFiles"], 1);
  // Keeping the newest and one a day for three days: the new one and those of the two days before.
  ASSERT_EQ(configure("/mnt/backup", 1, 3).status, 200);
  ASSERT_EQ(run().status, 200);
  advance(3 * kSecond);
  // Two files were left from the earlier rounds and the new run makes three; keepLast 1 alone
  // would have left one, so the daily rule is what saves the other two.
  EXPECT_EQ(backups(dir).size(), 3u);
  EXPECT_TRUE(fs::exists(dir + "/notes.txt"));
}

// Each way a run fails, as the status reports it afterwards.
TEST(BackupFailureTest, RunsFailWithTheReasonInTheStatus) {
  // options changes the site before the host is built; meanwhile acts on the disk once the run has
  // been accepted. A case uses one of the two and leaves the other empty.
  struct Case {
    const char* name;
    std::function<void(Options&)> options;
    std::function<void(const std::string& root)> meanwhile;  // between the start and the check
    const char* says;
  };
  // Taking only the write permission away keeps the directory listable, which the check for
  // leftover files relies on. The quota of 64 bytes makes the site's disk count as full.
  const Case cases[] = {
      {"target gone", [](Options&) {}, [](const std::string& root) { fs::remove_all(root + "/mnt/gone"); },
       "missing"},
      {"target became read-only", [](Options&) {},
       [](const std::string& root) { fs::permissions(root + "/mnt/gone", fs::perms::owner_read | fs::perms::owner_exec); },
       "not_writable"},
      {"disk full", [](Options& o) { o.backupQuotaBytes = 64; }, [](const std::string&) {}, "no space"},
      {"no encryption key", [](Options& o) { o.noBackupKey = true; }, [](const std::string&) {}, "BACKUP_KEY"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Options o = keyed();
    tc.options(o);
    SimHost host(o);
    auto admin = signedIn(host.port(), "admin");
    const std::string root = host.run([](Sim& s) { return s.backup.root; });
    fs::create_directories(root + "/mnt/gone");
    ASSERT_EQ(admin->put("/api/backup/config", {{"targetDir", "/mnt/gone"}}).status, 200);
    EXPECT_EQ(admin->get("/api/backup/status").body["keyPresent"], !o.noBackupKey);
    ASSERT_EQ(admin->post("/api/backup/run", json::object()).body, json({{"started", true}}));
    tc.meanwhile(root);
    host.run([](Sim& s) {
      s.clock().advance(3 * kSecond);
      s.scheduler().runDue();
    });
    const json s = admin->get("/api/backup/status").body;
    EXPECT_EQ(s["running"], false);
    EXPECT_TRUE(s["lastSuccessAt"].is_null());
    ASSERT_TRUE(s["lastError"].is_string()) << s.dump();
    EXPECT_NE(s["lastError"].get<std::string>().find(tc.says), std::string::npos) << s["lastError"];
    EXPECT_TRUE(s["lastErrorAt"].is_string());
    // In the first case the directory is gone and listing it would throw. Where it still exists, a
    // failed run must not leave a partial .vbk file.
    if (fs::exists(root + "/mnt/gone")) EXPECT_TRUE(backups(root + "/mnt/gone").empty());
    const json errors = admin->getField("/api/logs?level=error&source=backend", "logs");
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0]["message"].get<std::string>().find("backup failed"), std::string::npos);
    std::error_code ec;
    // Gives the owner the rights back so that the host's temporary root can be removed when the
    // host goes out of scope. The error code takes the failure for the case whose directory no
    // longer exists, where the other form would throw.
    fs::permissions(root + "/mnt/gone", fs::perms::owner_all, fs::perm_options::add, ec);
  }
}

TEST(BackupSandboxTest, AGivenRootIsLaidOutAndKeptAndATemporaryOneIsRemoved) {
  const fs::path given = fs::temp_directory_path() / ("varnell-backup-test-" + std::to_string(::getpid()));
  fs::remove_all(given);
  std::string own;
  {
    Options o = keyed();
    o.backupRoot = given.string();
    SimHost host(o);
    EXPECT_TRUE(fs::is_directory(given / "mnt/backup"));
    EXPECT_TRUE(fs::is_regular_file(given / "mnt/not-a-dir"));
    SimHost other;
    own = other.run([](Sim& s) { return s.backup.root; });
    EXPECT_TRUE(fs::is_directory(own + "/mnt/backup"));
  }
  // Both hosts have been destroyed by now, so these two lines show what their teardown left.
  EXPECT_TRUE(fs::is_directory(given / "mnt/backup"));
  EXPECT_FALSE(fs::exists(own));
  fs::permissions(given / "mnt/readonly", fs::perms::owner_all, fs::perm_options::add);
  fs::remove_all(given);
}

}  // namespace
}  // namespace sim::testing
