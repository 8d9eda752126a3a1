/*
 * Turns the server's report answer into a ReportSummary and works out the periods, labels, shading
 * and file name that go with it. ReportSummary::fromJson reads field by field, and a figure that
 * cannot be read stays an empty optional instead of becoming 0. The peak and heatmap functions
 * then skip those gaps. A preset leads to a period and a default bucket, and a period with a
 * bucket gives the export's file name. Nothing is stored between calls, but stay labels follow the
 * current language.
 */
#include "reports/report_records.hpp"

#include <algorithm>

#include "core/client_log.hpp"
#include "core/json_fields.hpp"
#include "core/numbers.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace reports {

namespace fields = core::fields;
using nlohmann::json;

std::string_view bucketName(Bucket bucket) {
  switch (bucket) {
    case Bucket::Hour: return "hour";
    case Bucket::Day: return "day";
    case Bucket::Month: return "month";
  }
  // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
  // when a new bucket lacks a name.
  return "day";
}

// Compares against bucketName, so both directions share one set of names. The match is exact:
// "Hour" gives none. A new bucket must also join kBuckets to be found here.
std::optional<Bucket> bucketFromName(std::string_view name) {
  for (Bucket b : kBuckets)
    if (bucketName(b) == name) return b;
  return std::nullopt;
}

std::string_view presetName(ReportPreset preset) {
  switch (preset) {
    case ReportPreset::Today: return "today";
    case ReportPreset::Days7: return "7d";
    case ReportPreset::Days30: return "30d";
    case ReportPreset::Days90: return "90d";
  }
  return "30d";
}

Bucket defaultBucket(ReportPreset preset) {
  switch (preset) {
    case ReportPreset::Today: return Bucket::Hour;
    case ReportPreset::Days7:
    case ReportPreset::Days30: return Bucket::Day;
    case ReportPreset::Days90: return Bucket::Month;
  }
  // Agrees with presetName, whose fallback "30d" is also shown by day.
  return Bucket::Day;
}

ReportPeriod periodOf(ReportPreset preset, std::int64_t nowMs) {
  constexpr std::int64_t kDayMs = 86'400'000;
  std::int64_t from = nowMs;
  switch (preset) {
    // Without a local midnight the start falls back to the UTC one: 90'000'000 leaves a remainder
    // of 3'600'000 and gives 86'400'000.
    case ReportPreset::Today: from = frame::localDayTime(nowMs, 0, 0, 0, 0).value_or(nowMs - nowMs % kDayMs); break;
    // The start keeps the time of day of nowMs. Days are a fixed 24 hours, so across a clock
    // change the local time of the start shifts.
    case ReportPreset::Days7: from = nowMs - 7 * kDayMs; break;
    case ReportPreset::Days30: from = nowMs - 30 * kDayMs; break;
    case ReportPreset::Days90: from = nowMs - 90 * kDayMs; break;
  }
  return {core::isoUtc(from), core::isoUtc(nowMs)};
}

namespace {

SeriesPoint pointOf(const json& j) {
  SeriesPoint p;
  // A point without a readable bucket name is kept with an empty one, so its figures still count
  // towards the peak.
  p.bucket = fields::textOrInteger(j, "bucket").value_or("");
  p.entries = fields::integer(j, "entries");
  p.exits = fields::integer(j, "exits");
  p.revenueMinor = fields::integer(j, "revenueMinor");
  p.cashMinor = fields::integer(j, "cashMinor");
  p.cardMinor = fields::integer(j, "cardMinor");
  p.occupancyEnd = fields::integer(j, "occupancyEnd");
  return p;
}

ReportTotals totalsOf(const json& j) {
  ReportTotals t;
  t.entries = fields::integer(j, "entries");
  t.exits = fields::integer(j, "exits");
  t.revenueMinor = fields::integer(j, "revenueMinor");
  t.payments = fields::integer(j, "payments");
  t.avgParkedMinutes = fields::number(j, "avgParkedMinutes");
  t.medianParkedMinutes = fields::number(j, "medianParkedMinutes");
  t.closedSessions = fields::integer(j, "closedSessions");
  t.voids = fields::integer(j, "voids");
  t.anomalies = fields::integer(j, "anomalies");
  t.cashMinor = fields::integer(j, "cashMinor");
  t.cardMinor = fields::integer(j, "cardMinor");
  t.ticketMinor = fields::integer(j, "ticketMinor");
  t.subscriptionSalesMinor = fields::integer(j, "subscriptionSalesMinor");
  t.subscriptionWindowMinor = fields::integer(j, "subscriptionWindowMinor");
  return t;
}

}  // namespace

ReportSummary ReportSummary::fromJson(const json& answer) {
  ReportSummary s;
  if (auto c = fields::nonEmptyText(answer, "currency")) s.currency = *c;
  // An unknown name leaves the bucket empty, and seriesLabel then shows the names unchanged.
  if (auto b = fields::text(answer, "bucket")) s.bucket = bucketFromName(*b);
  s.tz = fields::nonEmptyText(answer, "tz");
  s.capacity = fields::integer(answer, "capacity");
  s.occupancyStart = fields::integer(answer, "occupancyStart");
  if (const json* t = fields::object(answer, "totals")) s.totals = totalsOf(*t);
  if (const json* list = fields::list(answer, "series")) {
    s.series.reserve(list->size());
    for (const json& p : *list)
      if (p.is_object()) s.series.push_back(pointOf(p));
  }
  if (const json* list = fields::list(answer, "stayHistogram")) {
    for (const json& b : *list) {
      if (!b.is_object()) continue;
      // A bin whose bound cannot be read looks the same as the open last bin and gets its ">24"
      // label.
      StayBin bin{fields::number(b, "uptoMin"), fields::integer(b, "count")};
      s.stayHistogram.push_back(bin);
    }
  }
  if (const json* subs = fields::object(answer, "subscriptions")) {
    s.subscriptionsActive = fields::integer(*subs, "active");
    s.subscriptionsCoveredCars = fields::integer(*subs, "coveredCars");
  }
  if (const json* rows = fields::list(answer, "entriesByDowHour")) {
    for (const json& row : *rows) {
      if (s.entriesByDowHour.size() == kDays) break;
      std::vector<std::optional<std::int64_t>> cells;
      if (row.is_array()) {
        for (const json& cell : row) {
          if (cells.size() == kHours) break;
          cells.push_back(core::jsonInteger(cell));
        }
      }
      // A row that is no array is still added, empty, because the position is the weekday:
      // dropping a bad second row would move Wednesday's counts to Tuesday. Unreadable cells hold
      // their hour's place in the same way.
      s.entriesByDowHour.push_back(std::move(cells));
    }
  }
  return s;
}

// With a start of 12 and ends of 9, none and 15 the peak is 15. It is none only when the start and
// every end are absent.
std::optional<std::int64_t> peakOccupancy(const ReportSummary& summary) {
  std::optional<std::int64_t> peak = summary.occupancyStart;
  for (const auto& p : summary.series)
    if (p.occupancyEnd && (!peak || *p.occupancyEnd > *peak)) peak = p.occupancyEnd;
  return peak;
}

std::string seriesLabel(const std::string& bucketText, std::optional<Bucket> bucket) {
  constexpr std::size_t kDatePart = 11;  // "2025-12-14T"
  if (bucket != Bucket::Hour || bucketText.size() <= kDatePart) return bucketText;
  // The cut is made at a byte position. With only ASCII before it, it cannot fall inside a
  // multi-byte character. "2025-12-14T08" passes and gives "08h".
  const bool plainPrefix =
      std::all_of(bucketText.begin(), bucketText.begin() + kDatePart, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!plainPrefix) return bucketText;
  return bucketText.substr(kDatePart) + "h";
}

std::string stayBinLabel(const StayBin& bin) {
  if (!bin.uptoMin) return ">24" + frame::t("reports.stay.h");
  // Exactly 60 is already shown in hours, as 1.
  if (*bin.uptoMin < 60) return "≤" + core::numberText(*bin.uptoMin) + frame::t("reports.stay.m");
  return "≤" + core::numberText(*bin.uptoMin / 60) + frame::t("reports.stay.h");
}

double heatOpacity(std::int64_t value, std::int64_t max) {
  if (max < 1) max = 1;
  // Dividing as doubles keeps the fraction: 5 of 20 is 0.25, an opacity of 0.4375. The clamp holds
  // values above the maximum at 1 and negative ones at 0.25.
  const double share = std::clamp(static_cast<double>(value) / static_cast<double>(max), 0.0, 1.0);
  return 0.25 + 0.75 * share;
}

std::int64_t heatMaximum(const ReportSummary& summary) {
  std::int64_t max = 1;
  for (const auto& row : summary.entriesByDowHour)
    for (const auto& cell : row)
      if (cell && *cell > max) max = *cell;
  return max;
}

std::string exportFileName(const ReportPeriod& period, Bucket bucket) {
  auto plain = [](std::string text) {
    for (char& c : text) {
      // Explicit ranges keep the test independent of the locale. The colons of a time become
      // dashes, and a multi-byte character becomes one dash per byte.
      const bool keep = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
      if (!keep) c = '-';
    }
    return text;
  };
  return "report-" + plain(period.from) + "-" + plain(period.to) + "-" + std::string(bucketName(bucket)) + ".csv";
}

}  // namespace reports
