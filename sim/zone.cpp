/*
 * Converts between UTC milliseconds and the site's local calendar through one GLib zone handle,
 * taken in the constructor and released in the destructor. offsetAt gives local its shift, at goes
 * the other way through GDateTime, and midnight chains the two.
 */
#include "sim/zone.hpp"

#include <glib.h>

#include <stdexcept>

namespace sim {

namespace {

// Rounds down where plain division rounds towards zero: -1 / 1000 is 0, less 1 for the remainder
// and differing signs, so an instant just before 1970 falls in the day before.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

}  // namespace

bool SiteZone::known(const std::string& name) {
  if (name.empty()) return false;
  GTimeZone* tz = g_time_zone_new_identifier(name.c_str());
  if (!tz) return false;
  g_time_zone_unref(tz);
  return true;
}

SiteZone::SiteZone(const std::string& name) : name_(name) {
  tz_ = name.empty() ? nullptr : g_time_zone_new_identifier(name.c_str());
  if (!tz_) throw std::invalid_argument("unknown time zone: " + name);
}

SiteZone::~SiteZone() { g_time_zone_unref(tz_); }

Millis SiteZone::offsetAt(Millis utc) const {
  const gint interval = g_time_zone_find_interval(tz_, G_TIME_TYPE_UNIVERSAL, floorDiv(utc, kSecond));
  return Millis(g_time_zone_get_offset(tz_, interval < 0 ? 0 : interval)) * kSecond;
}

LocalTime SiteZone::local(Millis utc) const {
  const Millis l = utc + offsetAt(utc);
  LocalTime out;
  out.days = floorDiv(l, kDay);
  const Millis inDay = l - out.days * kDay;
  out.hour = int(inDay / kHour);
  out.minute = int(inDay % kHour / kMinute);
  civilFromDays(out.days, out.year, out.month, out.day);
  out.weekday = int(((out.days + 3) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  return out;
}

Millis SiteZone::at(std::int64_t days, int hour) const {
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  GDateTime* t = g_date_time_new(tz_, int(y), int(m), int(d), hour, 0, 0);
  if (!t) throw std::out_of_range("local time out of range");
  const Millis out = g_date_time_to_unix(t) * kSecond;
  g_date_time_unref(t);
  return out;
}

// Steps back in calendar days, not 24-hour spans, so a day lengthened or shortened by a clock
// change still counts as one.
Millis SiteZone::midnight(Millis t, int daysBack) const { return at(local(t).days - daysBack, 0); }

}  // namespace sim
