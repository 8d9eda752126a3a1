// The site's time zone: the local calendar days and hours that the seeded traffic follows and
// the reports are grouped by. A GLib GTimeZone read from the system's zone database.
#pragma once

#include <cstdint>
#include <string>

#include "sim/clock.hpp"

typedef struct _GTimeZone GTimeZone;

namespace sim {

struct LocalTime {
  std::int64_t days = 0;  // local calendar days since 1970-01-01
  std::int64_t year = 1970;
  unsigned month = 1, day = 1;
  int hour = 0, minute = 0;
  int weekday = 0;  // 0 Monday … 6 Sunday
};

class SiteZone {
 public:
  // Throws std::invalid_argument for a name the zone database does not know.
  explicit SiteZone(const std::string& name);
  ~SiteZone();
  SiteZone(const SiteZone&) = delete;
  SiteZone& operator=(const SiteZone&) = delete;

  static bool known(const std::string& name);

  const std::string& name() const { return name_; }
  // Local time minus UTC at that instant.
  Millis offsetAt(Millis utc) const;
  LocalTime local(Millis utc) const;
  // When the local clock shows `hour`:00 on local day `days` (a time the clock skips moves on to
  // the first that exists; one the clock shows twice is the first of the two).
  Millis at(std::int64_t days, int hour = 0) const;
  // Local midnight of the day `daysBack` days before the one that holds `t`.
  Millis midnight(Millis t, int daysBack = 0) const;

 private:
  std::string name_;
  GTimeZone* tz_ = nullptr;
};

}  // namespace sim
