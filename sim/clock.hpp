// Site time for the demo site. The site clock runs at a chosen speed (the time scale) from the
// moment the server starts, and can be moved forward by hand; a scale of 0 freezes it. Security
// timers (one-time tickets) use the real monotonic clock, which tests may also move forward.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace sim {

using Millis = std::int64_t;  // milliseconds since the Unix epoch, UTC

constexpr Millis kSecond = 1000;
constexpr Millis kMinute = 60 * kSecond;
constexpr Millis kHour = 60 * kMinute;
constexpr Millis kDay = 24 * kHour;

class SiteClock {
 public:
  // `startMs` fixes the site time at start-up; without it the wall clock's time is taken.
  explicit SiteClock(double timeScale = 1.0, std::optional<Millis> startMs = std::nullopt);

  Millis now() const;
  double scale() const { return scale_; }
  void advance(Millis ms) { offset_ += ms; }

  // Real elapsed time in milliseconds (monotonic), plus whatever advanceReal added.
  std::int64_t monotonicMs() const;
  void advanceReal(std::int64_t ms) { realOffset_ += ms; }

  // Real milliseconds until the site clock reaches `siteTime`; nullopt when it never will (a
  // frozen clock). Zero when it is already due.
  std::optional<std::int64_t> realDelayUntil(Millis siteTime) const;

 private:
  Millis startSite_;
  std::int64_t startMonoUs_;
  double scale_;
  Millis offset_ = 0;
  std::int64_t realOffset_ = 0;
};

// Days since 1970-01-01 of a civil date (proleptic Gregorian), and back.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d);
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d);

// "2025-03-04T10:15:30.250Z"
std::string isoTime(Millis t);
// Accepts "YYYY-MM-DDTHH:MM[:SS[.fff]]" followed by "Z", "+HH:MM", "-HH:MM" or nothing (UTC).
std::optional<Millis> parseIsoTime(std::string_view text);

}  // namespace sim
