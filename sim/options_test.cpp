// The command line, and the program as a newcomer starts it: the line with the port it took,
// the demo sign-ins, and no password that was given to it.
#include <gtest/gtest.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>

#include "sim/clock.hpp"
#include "sim/options.hpp"
#include "sim/testing/sim_client.hpp"

namespace sim {
namespace {

using Env = std::map<std::string, std::string>;

// Answers environment lookups from the given map instead of the real environment, so a variable
// set on the machine running the tests cannot change a result. A name missing from the map reads
// as unset.
std::variant<Options, HelpRequested, std::string> parse(std::vector<std::string> args, Env env = {}) {
  return parseOptions(args, [&](const std::string& name) -> std::optional<std::string> {
    auto it = env.find(name);
    return it == env.end() ? std::nullopt : std::optional<std::string>(it->second);
  });
}

TEST(OptionsTest, AcceptedCommandLines) {
  // std::get throws when the variant holds another alternative, so a refusal or a help request
  // here fails the test rather than being compared as options.
  const auto d = std::get<Options>(parse({}));
  EXPECT_EQ(d.port, 3000);
  EXPECT_FALSE(d.seed.has_value());
  EXPECT_TRUE(d.traffic);
  EXPECT_EQ(d.timeScale, 1.0);
  EXPECT_EQ(d.carEverySeconds, 20.0);
  EXPECT_EQ(d.capacity, 200);
  EXPECT_FALSE(d.browserSessionCookies);  // the cookies last a working day unless asked
  EXPECT_EQ(d.buildVersion, "0.2.0-demo");
  EXPECT_EQ(d.historyDays, 120);
  EXPECT_EQ(d.timeZone, "Europe/Tirane");
  EXPECT_EQ(d.logLines, 0);
  EXPECT_FALSE(d.backupRoot.has_value());
  EXPECT_FALSE(d.backupKey.has_value());
  EXPECT_FALSE(d.noBackupKey);
  EXPECT_FALSE(d.backupQuotaBytes.has_value());
  EXPECT_FALSE(d.startAt.has_value());
  EXPECT_FALSE(d.readerAutoPresentSeconds.has_value());

  // Mixes the two ways of giving a value, "--name value" and "--name=value", so both forms go
  // through the parser in one run.
  const auto o = std::get<Options>(parse({"--port", "0", "--seed=7", "--no-traffic", "--time-scale",
                                          "60", "--car-every", "2.5", "--capacity=45",
                                          "--password", "operator1=s3cret=x", "--session-cookies",
                                          "--build-version", "9.9.9-b", "--history-days=400",
                                          "--tz", "America/New_York", "--log-lines", "100000",
                                          "--backup-root=/tmp/sandbox", "--backup-quota", "4096",
                                          "--no-backup-key", "--start-at", "2026-03-02T06:30:00+01:00",
                                          "--reader-autopresent=4"}));
  // Zero is a valid port and is kept as zero; the program tests below rely on it to get a free
  // port.
  EXPECT_EQ(o.port, 0);
  EXPECT_EQ(o.seed, 7u);
  EXPECT_FALSE(o.traffic);
  EXPECT_EQ(o.timeScale, 60.0);
  EXPECT_EQ(o.carEverySeconds, 2.5);
  EXPECT_EQ(o.capacity, 45);
  // The argument splits at its first equals sign: "operator1=s3cret=x" gives the user operator1
  // and the password "s3cret=x".
  EXPECT_EQ(o.passwords.at("operator1"), "s3cret=x");
  EXPECT_TRUE(o.browserSessionCookies);
  EXPECT_EQ(o.buildVersion, "9.9.9-b");
  EXPECT_EQ(o.historyDays, 400);
  EXPECT_EQ(o.timeZone, "America/New_York");
  EXPECT_EQ(o.logLines, 100000);
  EXPECT_EQ(o.backupRoot, "/tmp/sandbox");
  EXPECT_EQ(o.backupQuotaBytes, 4096);
  EXPECT_TRUE(o.noBackupKey);
  // The offset is applied when the time is read: 06:30 at +01:00 is the same instant as 05:30Z.
  EXPECT_EQ(o.startAt, parseIsoTime("2026-03-02T05:30:00Z"));
  EXPECT_EQ(o.readerAutoPresentSeconds, 4.0);

  EXPECT_TRUE(std::holds_alternative<HelpRequested>(parse({"--help"})));
}

TEST(OptionsTest, RefusedCommandLinesSayWhatIsWrong) {
  // An entry with one word is an option whose value is missing, or a name the parser does not
  // know. The others carry a value of the wrong form or outside the accepted range, for example
  // 1001 history days, where 400 passes above.
  const std::vector<std::vector<std::string>> bad = {
      {"--port", "70000"}, {"--port", "abc"},      {"--port"},
      {"--seed", "-1"},    {"--time-scale", "-2"}, {"--time-scale", "nan"},
      {"--car-every", "0"}, {"--capacity", "0"},   {"--password", "nobody=x"},
      {"--password", "operator1"}, {"--verbose"}, {"--build-version"},
      {"--history-days", "-1"}, {"--history-days", "1001"}, {"--history-days", "many"},
      {"--tz", "Mars/Olympus_Mons"}, {"--tz", ""}, {"--tz"},
      {"--log-lines", "-1"}, {"--log-lines", "250001"}, {"--backup-root", "relative/dir"},
      {"--backup-root"}, {"--backup-quota", "lots"},
      {"--start-at", "tomorrow"}, {"--start-at"}, {"--reader-autopresent", "-1"},
  };
  for (const auto& args : bad) {
    // Names the failing command line in the test output. The size check keeps args[1] from being
    // read when an entry has one word.
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : std::string()));
    const auto r = parse(args);
    ASSERT_TRUE(std::holds_alternative<std::string>(r));
    EXPECT_FALSE(std::get<std::string>(r).empty());
  }
}

TEST(OptionsTest, TheBackupKeyComesFromTheEnvironmentAsHexOrHashedText) {
  // 64 hex digits make 32 bytes, and byte i has the value i, so a wrong digit order or an offset
  // shows up in the loop below.
  const std::string hex = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  const auto fromHex = std::get<Options>(parse({}, {{"VARNELL_SIM_BACKUP_KEY", hex}}));
  ASSERT_TRUE(fromHex.backupKey.has_value());
  ASSERT_EQ(fromHex.backupKey->size(), 32u);
  for (int i = 0; i < 32; ++i) EXPECT_EQ((*fromHex.backupKey)[std::size_t(i)], char(i));
  // Text that is not hex still gives a 32-byte key. Different texts must give different keys, the
  // same text the same key each time, and the text itself must not appear inside the key.
  const auto a = std::get<Options>(parse({}, {{"VARNELL_SIM_BACKUP_KEY", "a passphrase"}}));
  const auto b = std::get<Options>(parse({}, {{"VARNELL_SIM_BACKUP_KEY", "another passphrase"}}));
  ASSERT_EQ(a.backupKey->size(), 32u);
  EXPECT_NE(a.backupKey, b.backupKey);
  EXPECT_EQ(a.backupKey, std::get<Options>(parse({}, {{"VARNELL_SIM_BACKUP_KEY", "a passphrase"}})).backupKey);
  EXPECT_EQ(a.backupKey->find("a passphrase"), std::string::npos);
  EXPECT_FALSE(std::get<Options>(parse({}, {{"VARNELL_SIM_BACKUP_KEY", ""}})).backupKey.has_value());
}

TEST(OptionsTest, EnvironmentSetsPasswordsAndTheCommandLineWins) {
  // Three sources meet here. The variable without a suffix is stored under "*", the suffix ADMIN
  // becomes the user name admin, and for admin the flag replaces the value from the environment.
  const auto o = std::get<Options>(parse({"--password", "admin=from-flag"},
                                         {{"VARNELL_SIM_PASSWORD", "for-all"},
                                          {"VARNELL_SIM_PASSWORD_ADMIN", "from-env"},
                                          {"VARNELL_SIM_PASSWORD_WASHER", "wash-env"}}));
  EXPECT_EQ(o.passwords.at("*"), "for-all");
  EXPECT_EQ(o.passwords.at("washer"), "wash-env");
  EXPECT_EQ(o.passwords.at("admin"), "from-flag");
}

// Starts the real program and reads its output up to the line that names the port.
struct Started {
  GPid pid = 0;
  // Read end of the child's standard output, or -1 when nothing was started. stop() closes it.
  int out = -1;
  std::string text;
  // Stays 0 when the program could not be started or ended its output before naming a port, so the
  // tests check for a value above 0 before going on.
  int port = 0;
};

// Blocks until the port line is complete or the output ends. What the program prints later is not
// in text. A child that was started must be handed to stop(), which ends it and collects its
// status.
Started start(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  Started s;
  std::vector<char*> argv;
  std::string program = VARNELL_SIM_BINARY;
  argv.push_back(program.data());
  // The spawn call takes pointers to writable characters, so the arguments are copied first. The
  // pointers lead into this copy and into program, and both must live until the call is over.
  std::vector<std::string> a = args;
  for (auto& x : a) argv.push_back(x.data());
  argv.push_back(nullptr);
  // This is a private copy of the environment, so the variables added below reach the child and
  // not the test process. Setting one may move the array, which is why the result is assigned back
  // each time.
  gchar** envp = g_get_environ();
  for (const auto& e : env) {
    const auto eq = e.find('=');
    envp = g_environ_setenv(envp, e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), TRUE);
  }
  GError* error = nullptr;
  // Without the do-not-reap flag GLib would collect the child itself, and waitpid in stop() would
  // have no status to return. Standard output is the one stream that is piped, so error messages
  // do not end up in text.
  const gboolean ok = g_spawn_async_with_pipes(nullptr, argv.data(), envp, G_SPAWN_DO_NOT_REAP_CHILD,
                                               nullptr, nullptr, &s.pid, nullptr, &s.out, nullptr,
                                               &error);
  g_strfreev(envp);
  if (!ok) {
    ADD_FAILURE() << "cannot start " << program << ": " << (error ? error->message : "?");
    g_clear_error(&error);
    return s;
  }
  char buf[512];
  // Waiting for the newline as well matters because a read can end in the middle of the port
  // number. back() is reached only once the phrase was found, so text is not empty there.
  while (s.text.find("listening on http://127.0.0.1:") == std::string::npos ||
         s.text.back() != '\n') {
    const ssize_t n = read(s.out, buf, sizeof buf);
    // Zero means the child closed its output, usually because it exited; the port then stays 0.
    if (n <= 0) break;
    s.text.append(buf, std::size_t(n));
  }
  const auto at = s.text.find("listening on http://127.0.0.1:");
  // The phrase searched for is 30 characters long, so the number starts right behind it, and atoi
  // stops at the first character that is not a digit.
  if (at != std::string::npos) s.port = std::atoi(s.text.c_str() + at + 30);
  return s;
}

// Returns the raw wait status, to be taken apart with WIFEXITED and WEXITSTATUS. Call it only for
// a child that was started: kill with a pid of 0 signals the caller's whole process group.
int stop(Started& s) {
  kill(s.pid, SIGTERM);
  int status = 0;
  waitpid(s.pid, &status, 0);
  g_spawn_close_pid(s.pid);
  // The pipe is closed after the wait, because a child that still prints while shutting down would
  // get SIGPIPE if nobody held the read end.
  close(s.out);
  return status;
}

TEST(ProgramTest, PrintsThePortItTookAndTheDemoSignInsThenServes) {
  Started s = start({"--port", "0", "--seed", "3", "--no-traffic"}, {});
  ASSERT_GT(s.port, 0) << s.text;
  EXPECT_NE(s.text.find("operator1"), std::string::npos);
  EXPECT_NE(s.text.find("operator1-demo"), std::string::npos);

  testing::SimClient c(s.port);
  const testing::HttpResult health = c.get("/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.body["app"], "varnell");
  EXPECT_EQ(c.signIn("operator1", "operator1-demo").status, 200);

  const int status = stop(s);
  // SIGTERM has to lead to an orderly exit with code 0. A child killed by the signal itself would
  // not count as exited.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

TEST(ProgramTest, NeverPrintsAPasswordItWasGiven) {
  // One password comes by flag and one by environment, since both ways must keep it out of the
  // output.
  Started s = start({"--port", "0", "--no-traffic", "--password", "washer=flag-secret-1"},
                    {"VARNELL_SIM_PASSWORD=env-secret-2"});
  ASSERT_GT(s.port, 0) << s.text;
  EXPECT_EQ(s.text.find("flag-secret-1"), std::string::npos);
  EXPECT_EQ(s.text.find("env-secret-2"), std::string::npos);
  EXPECT_EQ(s.text.find("admin-demo"), std::string::npos);  // replaced, so not shown either
  testing::SimClient c(s.port);
  EXPECT_EQ(c.signIn("washer", "flag-secret-1").status, 200);
  // admin has no password of its own here, so the one for all users applies; for washer the flag
  // came first.
  EXPECT_EQ(c.signIn("admin", "env-secret-2").status, 200);
  stop(s);
}

TEST(ProgramTest, RefusesABadCommandLine) {
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  std::string program = VARNELL_SIM_BINARY;
  char* argv[] = {program.data(), const_cast<char*>("--port"), const_cast<char*>("x"), nullptr};
  ASSERT_TRUE(g_spawn_sync(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err,
                           &status, nullptr));
  // The complaint goes to standard error and names the option. The check below then requires an
  // exit code other than 0.
  EXPECT_NE(std::string(err).find("--port"), std::string::npos);
  EXPECT_FALSE(g_spawn_check_wait_status(status, nullptr));
  g_free(out);
  g_free(err);
}

}  // namespace
}  // namespace sim
