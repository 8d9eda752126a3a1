// Command line of the demo site.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sim/chaos.hpp"

namespace sim {

struct Options {
  int port = 3000;                  // 0: any free port
  std::optional<std::uint64_t> seed;  // none: a fresh random seed
  bool traffic = true;
  double timeScale = 1.0;           // site seconds per real second; 0 freezes the site clock
  double carEverySeconds = 20.0;    // mean site seconds between arrivals
  int capacity = 200;
  // Passwords that replace the demo ones, by user name ("*" for every user). Never printed.
  std::map<std::string, std::string> passwords;
  bool printPasswords = true;       // print the demo sign-ins at start
  std::string buildVersion = "0.2.0-demo";  // what GET /api/version reports
  bool browserSessionCookies = false;  // sign-in cookies without Max-Age (gone when a browser closes)
  int historyDays = 120;            // days of traffic before today that the reports can sum
  std::string timeZone = "Europe/Tirane";  // the site's zone (an IANA name): its days and hours
  int logLines = 0;                 // system log entries seeded at start
  // Where backup locations live: "/mnt/backup" is <backupRoot>/mnt/backup. None: a fresh
  // temporary folder, removed when the site stops.
  std::optional<std::string> backupRoot;
  // The backup encryption key (32 bytes) from VARNELL_SIM_BACKUP_KEY; none: a fresh key per run.
  // Never printed.
  std::optional<std::string> backupKey;
  bool noBackupKey = false;         // the site has no encryption key: every backup fails
  std::optional<std::int64_t> backupQuotaBytes;  // room on the backup disk
  std::optional<std::int64_t> startAt;  // the site's time at start (ms since the epoch); none: now
  // Seconds after a card capture is armed when the demo presents a card of its own; none: never.
  std::optional<double> readerAutoPresentSeconds;
  // Faults at these rates from the start (see sim/chaos.hpp); none: no chaos until asked.
  std::optional<ChaosRates> chaos;
  std::optional<std::uint64_t> chaosSeed;  // none: the site's seed
};

// Parses the arguments (without the program name). Environment lookups go through `getenv` so
// tests can pass their own: VARNELL_SIM_PASSWORD sets every user's password,
// VARNELL_SIM_PASSWORD_<USER> one user's (user name in capitals), VARNELL_SIM_BACKUP_KEY the
// backup key (64 hex digits, or any other text, which is hashed to a key).
struct HelpRequested {};
std::variant<Options, HelpRequested, std::string> parseOptions(
    const std::vector<std::string>& args,
    const std::function<std::optional<std::string>(const std::string&)>& getenv);

std::string usageText();

// The 32-byte backup key of a text: 64 hex digits as they are, anything else hashed.
std::string backupKeyFromText(const std::string& text);

}  // namespace sim
