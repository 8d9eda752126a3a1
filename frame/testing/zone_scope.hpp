// A test's own time zone and money locale (en_US: "€50.00"), given back when it ends.
#pragma once

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace frame::testing {

// The environment belongs to the whole process, so scopes that overlap must end in reverse order
// to bring back the first values.
class ZoneScope {
 public:
  // The old values are read in the initialisers, before the body overwrites them.
  explicit ZoneScope(const char* zone) : tz_(read("TZ")), lc_(read("LC_ALL")) {
    setenv("TZ", zone, 1);
    setenv("LC_ALL", "en_US.UTF-8", 1);
    tzset();
  }
  ~ZoneScope() {
    restore("TZ", tz_);
    restore("LC_ALL", lc_);
    tzset();
  }
  ZoneScope(const ZoneScope&) = delete;
  ZoneScope& operator=(const ZoneScope&) = delete;

 private:
  static std::optional<std::string> read(const char* name) {
    // Copied into a string, because a later setenv may invalidate the pointer.
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  }
  static void restore(const char* name, const std::optional<std::string>& value) {
    // A variable that was unset is removed again, not left empty.
    if (value) setenv(name, value->c_str(), 1);
    else unsetenv(name);
  }

  std::optional<std::string> tz_;
  std::optional<std::string> lc_;
};

}  // namespace frame::testing
