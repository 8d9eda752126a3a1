/*
 * Computes site time from real elapsed time, and converts between Millis, calendar dates and ISO
 * text. The clock keeps a starting point, a scale and two offsets and works out the time on each
 * call from GLib's monotonic clock, so setting the computer's clock later does not disturb it.
 * isoTime and parseIsoTime rest on civilFromDays and daysFromCivil, which undo each other.
 */
#include "sim/clock.hpp"

#include <glib.h>

#include <cmath>
#include <cstdio>
#include <ctime>

namespace sim {

// A negative scale counts as 0, a frozen clock. GLib gives microseconds, hence the division.
SiteClock::SiteClock(double timeScale, std::optional<Millis> startMs)
    : startSite_(startMs ? *startMs : g_get_real_time() / 1000),
      startMonoUs_(g_get_monotonic_time()),
      scale_(timeScale < 0 ? 0 : timeScale) {}

Millis SiteClock::now() const {
  const double elapsedMs = double(g_get_monotonic_time() - startMonoUs_) / 1000.0;
  // The offset is added after scaling, so advance moves site time by exactly its argument. At
  // scale 60, 1500 real ms make 90,000 site ms.
  return startSite_ + Millis(std::floor(elapsedMs * scale_)) + offset_;
}

std::int64_t SiteClock::monotonicMs() const {
  return (g_get_monotonic_time() - startMonoUs_) / 1000 + realOffset_;
}

std::optional<std::int64_t> SiteClock::realDelayUntil(Millis siteTime) const {
  const Millis remaining = siteTime - now();
  if (remaining <= 0) return 0;
  if (scale_ <= 0) return std::nullopt;
  // Rounds up so a timer does not fire early: 100 site ms at scale 60 are 1.67 real ms, so 2.
  return std::int64_t(std::ceil(double(remaining) / scale_));
}

// Days since 1970-01-01 for a civil date (proleptic Gregorian).
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // January and February count as the end of the year before, which puts the leap day last.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = unsigned(y - era * 400);
  // March is month 0 here; adding -3 to an unsigned wraps round to the right value. 29 February
  // gives 337 + 28 = day 365.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + std::int64_t(doe) - 719468;
}

void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = unsigned(z - era * 146097);
  // Takes the leap days out so that dividing by 365 gives the year. The last term keeps day
  // 146,096 in year 399.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  y = std::int64_t(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp + (mp < 10 ? 3 : -9);
  y += m <= 2;
}

namespace {

bool digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
  if (pos + n > s.size()) return false;
  int v = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::string isoTime(Millis t) {
  // Rounds down for times before 1970 too: -1 gives day -1 and 23:59:59.999.
  const std::int64_t days = (t >= 0 ? t : t - (kDay - 1)) / kDay;
  const Millis inDay = t - days * kDay;
  std::int64_t y;
  unsigned m, d;
  civilFromDays(days, y, m, d);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", (long long)y, m, d,
                int(inDay / kHour), int(inDay % kHour / kMinute), int(inDay % kMinute / kSecond),
                int(inDay % kSecond));
  return buf;
}

std::optional<Millis> parseIsoTime(std::string_view s) {
  int y, mo, d, h, mi, sec = 0, ms = 0;
  // The length is tested before the single characters are read.
  if (!digits(s, 0, 4, y) || s.size() < 16 || s[4] != '-' || !digits(s, 5, 2, mo) || s[7] != '-' ||
      !digits(s, 8, 2, d) || (s[10] != 'T' && s[10] != 't' && s[10] != ' ') ||
      !digits(s, 11, 2, h) || s[13] != ':' || !digits(s, 14, 2, mi))
    return std::nullopt;
  std::size_t pos = 16;
  if (pos < s.size() && s[pos] == ':') {
    if (!digits(s, pos + 1, 2, sec)) return std::nullopt;
    pos += 3;
    if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
      ++pos;
      std::size_t n = 0;
      int scale = 100;
      while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
        // ".5" is 500 ms; digits after the third are read but dropped.
        if (n < 3) ms += (s[pos] - '0') * scale;
        scale /= 10;
        ++n;
        ++pos;
      }
      if (n == 0) return std::nullopt;
    }
  }
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || sec > 60) return std::nullopt;
  Millis offset = 0;
  if (pos < s.size()) {
    const char c = s[pos];
    if ((c == 'Z' || c == 'z') && pos + 1 == s.size()) {
      // UTC
    } else if ((c == '+' || c == '-') && pos + 6 == s.size() && s[pos + 3] == ':') {
      int oh, om;
      if (!digits(s, pos + 1, 2, oh) || !digits(s, pos + 4, 2, om) || oh > 23 || om > 59)
        return std::nullopt;
      offset = (oh * kHour + om * kMinute) * (c == '+' ? 1 : -1);
    } else {
      return std::nullopt;
    }
  }
  const Millis t = daysFromCivil(y, unsigned(mo), unsigned(d)) * kDay + h * kHour + mi * kMinute +
                   sec * kSecond + ms;
  // The offset is subtracted to reach UTC: 10:00+02:00 is 08:00Z.
  return t - offset;
}

}  // namespace sim
