// Command line of the demo site.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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
};

// Parses the arguments (without the program name). Environment lookups go through `getenv` so
// tests can pass their own: VARNELL_SIM_PASSWORD sets every user's password,
// VARNELL_SIM_PASSWORD_<USER> one user's (user name in capitals).
struct HelpRequested {};
std::variant<Options, HelpRequested, std::string> parseOptions(
    const std::vector<std::string>& args,
    const std::function<std::optional<std::string>(const std::string&)>& getenv);

std::string usageText();

}  // namespace sim
