/*
 * Turns the environment and the program's arguments into an Options value, a help request or an
 * error text. parseOptions starts from the defaults in Options, applies the environment, then
 * walks the arguments from left to right, so a later setting replaces an earlier one for the same
 * field or user. Each value passes a check of its whole text and range, and the first bad one ends
 * parsing with a message naming its option. The caller then prints that message with usageText.
 * Key text from the environment goes through backupKeyFromText, which makes a key of fixed length
 * from it.
 */
#include "sim/options.hpp"

#include <sodium.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "sim/seed.hpp"
#include "sim/zone.hpp"

namespace sim {

namespace {

// The whole text must be a number within min and max: "80x" stops before its end and is refused,
// as are an empty text, a leading space and a leading "+". The error code is tested first because
// from_chars leaves out untouched on failure, and callers pass an uninitialised variable.
bool parseInt(const std::string& s, long long min, long long max, long long& out) {
  const char* b = s.data();
  const char* e = b + s.size();
  auto r = std::from_chars(b, e, out);
  return r.ec == std::errc() && r.ptr == e && out >= min && out <= max;
}

// from_chars takes no minus sign for an unsigned type, so "-1" is refused instead of wrapping
// round. The full 64-bit range is accepted; 18446744073709551616, one past its end, is not.
bool parseUnsigned(const std::string& s, std::uint64_t& out) {
  const char* b = s.data();
  const char* e = b + s.size();
  auto r = std::from_chars(b, e, out);
  return !s.empty() && r.ec == std::errc() && r.ptr == e;
}

bool parseDouble(const std::string& s, double min, double max, double& out) {
  // Without this test an empty text would pass as 0 wherever 0 is in range: strtod would consume
  // nothing, and end would equal both the start and the end of the text.
  if (s.empty()) return false;
  char* end = nullptr;
  out = std::strtod(s.c_str(), &end);
  // strtod also reads "inf" and "nan", which isfinite turns away. Comparing end with the text's
  // end refuses trailing characters such as in "1.5s".
  return end == s.c_str() + s.size() && std::isfinite(out) && out >= min && out <= max;
}

std::string upper(std::string s) {
  // toupper is undefined for negative values, which a plain char can hold, hence the cast. Digits
  // stay as they are: operator1 becomes OPERATOR1.
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

std::string backupKeyFromText(const std::string& text) {
  // sodium_init returns 1 when the library is already initialised, so only a negative result is a
  // failure and repeated calls do no harm.
  if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
  std::string key(crypto_secretbox_KEYBYTES, '\0');
  std::size_t len = 0;
  // Text counts as hex only if it has exactly 64 characters and all of them decode, filling the 32
  // bytes. With 63 digits, or a "g" among 64 characters, it is hashed instead.
  const bool hex = text.size() == 2 * crypto_secretbox_KEYBYTES &&
                   sodium_hex2bin(reinterpret_cast<unsigned char*>(key.data()), key.size(),
                                  text.data(), text.size(), nullptr, &len, nullptr) == 0 &&
                   len == key.size();
  // The hash fills the whole key, overwriting any bytes a failed hex decoding left there. It uses
  // no salt or key of its own, so the same text gives the same backup key in every run.
  if (!hex)
    crypto_generichash(reinterpret_cast<unsigned char*>(key.data()), key.size(),
                       reinterpret_cast<const unsigned char*>(text.data()), text.size(), nullptr, 0);
  return key;
}

// The defaults quoted here are set in Options and the ranges are checked in parseOptions; nothing
// ties them together, so a change to one has to be made in the text too.
std::string usageText() {
  return "usage: varnell-sim [options]\n"
         "  --port N          listen on 127.0.0.1:N (default 3000; 0 takes any free port)\n"
         "  --seed N          repeatable site, traffic and ledger key\n"
         "  --no-traffic      no cars come or go by themselves\n"
         "  --time-scale X    site seconds per real second (default 1; 0 freezes the clock)\n"
         "  --car-every S     mean seconds between arriving cars (default 20)\n"
         "  --capacity N      places of the lot (default 200)\n"
         "  --password U=P    password of user U (repeatable; U may be * for every user)\n"
         "  --quiet           do not print the demo sign-ins\n"
         "  --session-cookies sign-in cookies without Max-Age (as many servers send them)\n"
         "  --build-version V what GET /api/version reports (default 0.2.0-demo)\n"
         "  --history-days N  days of past traffic the reports can sum (default 120, at most 1000)\n"
         "  --tz ZONE         the site's time zone, an IANA name (default Europe/Tirane)\n"
         "  --log-lines N     seed the system log with N entries (at most 250000)\n"
         "  --backup-root DIR the folder backup locations live in (default: a temporary one)\n"
         "  --backup-quota B  bytes the backup disk can hold\n"
         "  --no-backup-key   the site has no backup encryption key\n"
         "  --start-at TIME   the site's time at start, ISO 8601 (2026-03-02T06:30:00+01:00)\n"
         "  --reader-autopresent S  present a card S seconds after a capture is armed\n"
         "  --chaos RATES     faults at these rates, each from 0 to 1, comma-separated:\n"
         "                    drop=R (connection closed, no answer), 500=R, 503=R, malformed=R\n"
         "                    (broken JSON), truncated=R (body cut), stall=R (answer 10 s late),\n"
         "                    wsreset=R (live channel closed), repeat=R and reorder=R (live\n"
         "                    messages), clockjump=R (per second: the site clock jumps 1 s to\n"
         "                    10 min forward). Example: drop=0.05,500=0.05,wsreset=0.01.\n"
         "                    POST /api/sim/chaos {\"rates\": \"...\"} changes them (\"off\" stops);\n"
         "                    GET /api/sim/chaos counts the faults and lists the changes received.\n"
         "                    /api/sim/... and requests with X-Sim-Chaos: spare are spared.\n"
         "  --chaos-seed N    repeatable faults (default: the site's seed)\n"
         "environment: VARNELL_SIM_PASSWORD (every user), VARNELL_SIM_PASSWORD_<USER>,\n"
         "  VARNELL_SIM_BACKUP_KEY (the backup encryption key)\n";
}

// An error return discards the Options built so far, so a caller never sees a half-filled one. The
// parameter hides the C function getenv, so each lookup here goes through the caller's function.
std::variant<Options, HelpRequested, std::string> parseOptions(
    const std::vector<std::string>& args,
    const std::function<std::optional<std::string>(const std::string&)>& getenv) {
  Options o;
  // The "*" entry stands beside the entries of single users and does not overwrite them. An empty
  // variable counts as not set.
  if (auto all = getenv("VARNELL_SIM_PASSWORD"); all && !all->empty()) o.passwords["*"] = *all;
  for (const auto& u : demoUsers()) {
    if (auto p = getenv("VARNELL_SIM_PASSWORD_" + upper(u.username)); p && !p->empty())
      o.passwords[u.username] = *p;
  }

  if (auto key = getenv("VARNELL_SIM_BACKUP_KEY"); key && !key->empty()) {
    o.backupKey = backupKeyFromText(*key);
    // Wipes this copy of the key text once the key has been derived; the key itself stays in
    // o.backupKey.
    sodium_memzero(key->data(), key->size());
  }

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Gets an option's value from behind the first "=", or else from the next argument, moving i
    // on so the loop does not read that argument as an option. "--chaos=drop=0.05" gives
    // "drop=0.05". It returns false only when no argument is left; "--port=" succeeds with an
    // empty text, which the option's own check must judge.
    auto value = [&](std::string& out) -> bool {
      const auto eq = a.find('=');
      if (eq != std::string::npos) {
        out = a.substr(eq + 1);
        return true;
      }
      if (i + 1 >= args.size()) return false;
      out = args[++i];
      return true;
    };
    const std::string name = a.substr(0, a.find('='));
    std::string v;
    // Help returns at once, so later arguments are not looked at, but a bad argument before it is
    // reported first.
    if (name == "--help" || name == "-h") return HelpRequested{};
    if (name == "--no-traffic") {
      o.traffic = false;
    } else if (name == "--quiet") {
      o.printPasswords = false;
    } else if (name == "--session-cookies") {
      o.browserSessionCookies = true;
    } else if (name == "--build-version") {
      if (!value(v) || v.empty() || v.size() > 64) return "--build-version needs a text of 1 to 64 characters";
      o.buildVersion = v;
    } else if (name == "--port") {
      long long n;
      // value must run first, because it fills v for parseInt. The range check also makes the
      // narrowing to int below lossless.
      if (!value(v) || !parseInt(v, 0, 65535, n)) return "--port needs a number from 0 to 65535";
      o.port = int(n);
    } else if (name == "--seed") {
      std::uint64_t n;
      if (!value(v) || !parseUnsigned(v, n)) return "--seed needs a non-negative whole number";
      o.seed = n;
    } else if (name == "--time-scale") {
      // Writes straight into the field; that is harmless on failure, since o is dropped with the
      // error.
      if (!value(v) || !parseDouble(v, 0, 10000, o.timeScale))
        return "--time-scale needs a number from 0 to 10000";
    } else if (name == "--car-every") {
      // The lower bound keeps the mean gap above zero: 0.05 means 20 cars per site second.
      if (!value(v) || !parseDouble(v, 0.05, 86400, o.carEverySeconds))
        return "--car-every needs a number of seconds from 0.05 to 86400";
    } else if (name == "--capacity") {
      long long n;
      if (!value(v) || !parseInt(v, 1, 100000, n)) return "--capacity needs a number from 1 to 100000";
      o.capacity = int(n);
    } else if (name == "--history-days") {
      long long n;
      if (!value(v) || !parseInt(v, 0, 1000, n)) return "--history-days needs a number from 0 to 1000";
      o.historyDays = int(n);
    } else if (name == "--tz") {
      if (!value(v) || !SiteZone::known(v)) return "--tz needs a time zone name such as Europe/Tirane";
      o.timeZone = v;
    } else if (name == "--log-lines") {
      long long n;
      if (!value(v) || !parseInt(v, 0, 250000, n)) return "--log-lines needs a number from 0 to 250000";
      o.logLines = int(n);
    } else if (name == "--backup-root") {
      // The empty test must precede front(), which is undefined on an empty string. Only the
      // leading slash is checked here, not whether the folder exists.
      if (!value(v) || v.empty() || v.front() != '/') return "--backup-root needs an absolute folder";
      o.backupRoot = v;
    } else if (name == "--backup-quota") {
      long long n;
      // The upper bound is 1,125,899,906,842,624 bytes, or 1 PiB. A quota of 0 is accepted and
      // differs from giving none, which leaves the optional empty.
      if (!value(v) || !parseInt(v, 0, (1LL << 50), n)) return "--backup-quota needs a number of bytes";
      o.backupQuotaBytes = n;
    } else if (name == "--start-at") {
      std::optional<std::int64_t> t;
      // The assignment inside the condition tests whether a time was parsed, not its value, so the
      // epoch itself, 0 ms, is accepted.
      if (!value(v) || !(t = parseIsoTime(v))) return "--start-at needs an ISO 8601 time such as 2026-03-02T06:30:00Z";
      o.startAt = *t;
    } else if (name == "--reader-autopresent") {
      double s;
      if (!value(v) || !parseDouble(v, 0, 3600, s)) return "--reader-autopresent needs a number of seconds from 0 to 3600";
      o.readerAutoPresentSeconds = s;
    } else if (name == "--chaos") {
      if (!value(v)) return "--chaos needs rates such as drop=0.05,500=0.05";
      auto rates = parseChaosRates(v);
      if (auto* error = std::get_if<std::string>(&rates)) return "--" + *error;
      // A second --chaos replaces the earlier rates as a whole; the two are not merged.
      o.chaos = std::get<ChaosRates>(rates);
    } else if (name == "--chaos-seed") {
      std::uint64_t n;
      if (!value(v) || !parseUnsigned(v, n)) return "--chaos-seed needs a non-negative whole number";
      o.chaosSeed = n;
    } else if (name == "--no-backup-key") {
      o.noBackupKey = true;
    } else if (name == "--password") {
      if (!value(v)) return "--password needs USER=PASSWORD";
      const auto eq = v.find('=');
      // Refuses a missing "=", an empty user and an empty password. Only the first "=" splits, so
      // "operator1=a=b" sets the password "a=b".
      if (eq == std::string::npos || eq == 0 || eq + 1 >= v.size())
        return "--password needs USER=PASSWORD";
      const std::string user = v.substr(0, eq);
      // An entry for an unknown name would match nobody, so a mistyped user is reported here.
      bool known = user == "*";
      for (const auto& u : demoUsers()) known = known || u.username == user;
      if (!known) return "--password: no demo user " + user;
      // Replaces what the environment gave for the same name; "*=x" replaces only the "*" entry
      // and leaves single users' entries in place.
      o.passwords[user] = v.substr(eq + 1);
    } else {
      // Also reached by arguments without dashes. Only the part before "=" is repeated in the
      // message, not the value.
      return "unknown option: " + name;
    }
  }
  return o;
}

}  // namespace sim
