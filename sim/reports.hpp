// The facts the reports are summed from, and the summary over a period.
//
// One fact per ledger event that counts in a report: a vehicle entry, a vehicle exit with the
// stay it ended, a payment with its tender and what it paid for, a cancelled ticket, an anomaly.
// Every event the site records adds its fact (Sim::record, Sim::recordAt); the days before the
// signed history exist as facts only, drawn from the seed at start-up. Facts are kept in time
// order with the number of cars inside after each, so the occupancy at any moment is one lookup.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/clock.hpp"
#include "sim/ledger.hpp"

namespace sim {

class Sim;
class SiteZone;

enum class FactKind : std::uint8_t { Entry, Exit, Payment, Void, Anomaly };
enum class Tender : std::uint8_t { Cash, Card };
enum class PaidFor : std::uint8_t { Ticket, SubscriptionSale, SubscriptionWindow };

struct Fact {
  Millis at = 0;
  std::int32_t amountMinor = 0;   // a payment's amount
  std::int32_t staySeconds = -1;  // an exit's stay; -1 when the entry is not known
  std::int32_t inside = 0;        // cars inside just after this fact (set by the log)
  FactKind kind = FactKind::Entry;
  Tender tender = Tender::Card;
  PaidFor paidFor = PaidFor::Ticket;
};

// The fact of a recorded event, when the event counts in a report. Car wash payments taken at
// the wash desk (`carwash_payment`) belong to the wash till and are not parking revenue.
std::optional<Fact> factOf(const EventInput& in, Millis at, std::optional<Millis> enteredAt);

class FactLog {
 public:
  // While the site is seeded facts come in any order; `settle` puts them in time order and
  // counts the cars inside. After that each fact comes at or after the last one.
  void add(Fact f);
  void settle();

  const std::vector<Fact>& facts() const { return facts_; }
  // Index of the first fact at or after `t`.
  std::size_t lowerBound(Millis t) const;
  // Cars inside just before `t`.
  int insideAt(Millis t) const;

  // A long run at a high time scale keeps the newest facts only.
  static constexpr std::size_t kMaxHeld = 4'000'000;

 private:
  std::vector<Fact> facts_;
  bool settled_ = false;
};

enum class BucketSize { Hour, Day, Month };

struct ReportPeriod {
  Millis from = 0, to = 0;  // [from, to)
  BucketSize bucket = BucketSize::Day;
};

// The longest period and the most buckets one report may hold.
constexpr Millis kMaxReportPeriod = 400 * kDay;
constexpr std::size_t kMaxReportBuckets = 10'000;

// One bucket of the site's calendar: a local hour, day or month, named by its local start
// ("2025-03-30T03", "2025-03-30", "2025-03"). The first may start before the period and the last
// end after it. On the day the clocks go back an hour's name comes twice.
struct BucketSpan {
  Millis start = 0, end = 0;
  std::string name;
  int weekday = 0, hour = 0;  // local, at the start
};

// The buckets that cover [from, to), at most `limit` + 1 of them.
std::vector<BucketSpan> bucketSpans(const SiteZone& zone, Millis from, Millis to, BucketSize size,
                                    std::size_t limit = kMaxReportBuckets);

struct SeriesPoint {
  std::int64_t entries = 0, exits = 0, voids = 0;
  std::int64_t revenueMinor = 0, cashMinor = 0, cardMinor = 0;
  // Cars inside at the end of the bucket (or at `to`): those of the bucket before, plus its
  // entries, less its exits and its cancelled tickets.
  std::int64_t occupancyEnd = 0;
};

struct ReportSummary {
  ReportPeriod period;
  std::vector<BucketSpan> buckets;
  std::vector<SeriesPoint> series;  // one per bucket
  std::int64_t occupancyStart = 0;
  std::int64_t entries = 0, exits = 0, voids = 0, anomalies = 0, payments = 0;
  std::int64_t cashMinor = 0, cardMinor = 0;
  std::int64_t ticketMinor = 0, subscriptionSalesMinor = 0, subscriptionWindowMinor = 0;
  std::int64_t closedSessions = 0;
  double avgParkedMinutes = 0, medianParkedMinutes = 0;
  static constexpr std::array<int, 7> kStayBins = {30, 60, 120, 240, 480, 720, 1440};  // minutes
  std::array<std::int64_t, 8> stayCounts{};  // the last: longer than a day
  std::array<std::array<std::int64_t, 24>, 7> entriesByWeekdayHour{};  // Monday first
};

ReportSummary summarize(const FactLog& facts, const SiteZone& zone, const ReportPeriod& period);

const char* bucketName(BucketSize size);

// The CSV export: a header line, then one line per bucket with the series' figures.
std::string summaryCsv(const ReportSummary& summary);

}  // namespace sim
