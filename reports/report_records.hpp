// The site's summary over a period, as the server computes it from its signed event log, and the
// few things the terminal works out for showing it: the period of a preset, the peak, the labels
// of the buckets and the stay bins, the heatmap's shading. Every figure is the server's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace reports {

enum class Bucket { Hour, Day, Month };
inline constexpr std::array kBuckets{Bucket::Hour, Bucket::Day, Bucket::Month};
std::string_view bucketName(Bucket bucket);  // "hour", "day", "month"
std::optional<Bucket> bucketFromName(std::string_view name);

enum class ReportPreset { Today, Days7, Days30, Days90 };
inline constexpr std::array kReportPresets{ReportPreset::Today, ReportPreset::Days7, ReportPreset::Days30,
                                           ReportPreset::Days90};
std::string_view presetName(ReportPreset preset);  // "today", "7d", "30d", "90d"
Bucket defaultBucket(ReportPreset preset);

// The period a preset names at a moment: ISO 8601 UTC texts.
struct ReportPeriod {
  std::string from;
  std::string to;
  bool operator==(const ReportPeriod&) const = default;
};
// Today runs from the local midnight; the others go back whole 24-hour days from the moment.
ReportPeriod periodOf(ReportPreset preset, std::int64_t nowMs);

struct SeriesPoint {
  std::string bucket;  // the server's name of the bucket ("2025-12-14T08", "2025-12-14", "2025-12")
  std::optional<std::int64_t> entries;
  std::optional<std::int64_t> exits;
  std::optional<std::int64_t> revenueMinor;
  std::optional<std::int64_t> cashMinor;
  std::optional<std::int64_t> cardMinor;
  std::optional<std::int64_t> occupancyEnd;
  bool operator==(const SeriesPoint&) const = default;
};

struct StayBin {
  std::optional<double> uptoMin;  // none: the open last bin
  std::optional<std::int64_t> count;
  bool operator==(const StayBin&) const = default;
};

struct ReportTotals {
  std::optional<std::int64_t> entries, exits, revenueMinor, payments;
  std::optional<double> avgParkedMinutes, medianParkedMinutes;
  std::optional<std::int64_t> closedSessions, voids, anomalies;
  std::optional<std::int64_t> cashMinor, cardMinor;
  std::optional<std::int64_t> ticketMinor, subscriptionSalesMinor, subscriptionWindowMinor;
  bool operator==(const ReportTotals&) const = default;
};

struct ReportSummary {
  static constexpr std::size_t kDays = 7;
  static constexpr std::size_t kHours = 24;

  std::string currency = "ALL";  // of every amount; ALL when the answer names none
  std::optional<Bucket> bucket;
  std::optional<std::string> tz;
  std::optional<std::int64_t> capacity;
  std::optional<std::int64_t> occupancyStart;
  ReportTotals totals;
  std::vector<SeriesPoint> series;
  std::vector<StayBin> stayHistogram;
  std::optional<std::int64_t> subscriptionsActive;
  std::optional<std::int64_t> subscriptionsCoveredCars;
  // Entries by day of the week (Monday first) and hour: at most 7 rows of at most 24 cells; a
  // cell that is not a count is absent.
  std::vector<std::vector<std::optional<std::int64_t>>> entriesByDowHour;

  // Tolerant: whatever the server sent, a summary (missing figures absent).
  static ReportSummary fromJson(const nlohmann::json& answer);
  bool operator==(const ReportSummary&) const = default;
};

// The largest of the cars inside at the start and at the end of every bucket.
std::optional<std::int64_t> peakOccupancy(const ReportSummary& summary);
// The category label of a bucket: hours read "08h", days and months as the server named them.
std::string seriesLabel(const std::string& bucketText, std::optional<Bucket> bucket);
// "≤30m", "≤1.5h", ">24h" in the current language.
std::string stayBinLabel(const StayBin& bin);
// The opacity of a heatmap cell that is not 0: 0.25 + 0.75 × value ÷ max (max at least 1).
double heatOpacity(std::int64_t value, std::int64_t max);
// The largest cell of the heatmap, at least 1.
std::int64_t heatMaximum(const ReportSummary& summary);
// report-<from>-<to>-<bucket>.csv, with only characters a file name may hold.
std::string exportFileName(const ReportPeriod& period, Bucket bucket);

}  // namespace reports
