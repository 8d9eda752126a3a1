/*
 * Builds the paths, the cache key and the cached query for the report summary. The JSON and CSV
 * paths share one query builder, so a saved file covers the same period and grouping as the
 * figures on screen.
 */
#include "reports/report_requests.hpp"

#include "core/cache_keys.hpp"

namespace reports {

namespace {
std::string summaryQuery(const ReportPeriod& period, Bucket bucket) {
  return core::queryString({core::param("from", period.from), core::param("to", period.to),
                            core::param("bucket", std::string(bucketName(bucket)))});
}
}  // namespace

std::string summaryPath(const ReportPeriod& period, Bucket bucket) {
  return "/api/reports/summary" + summaryQuery(period, bucket);
}

std::string summaryCsvPath(const ReportPeriod& period, Bucket bucket) {
  return "/api/reports/summary.csv" + summaryQuery(period, bucket);
}

core::RequestId fetchReportSummary(core::ApiClient& api, const ReportPeriod& period, Bucket bucket,
                                   core::ApiCallback done) {
  return api.get(summaryPath(period, bucket), std::move(done));
}

core::CacheKey summaryKey(const ReportPeriod& period, Bucket bucket) {
  return core::keys::report(period.from, period.to, std::string(bucketName(bucket)));
}

core::QuerySpec<ReportSummary> reportSummaryQuery(core::ApiClient& api, const ReportPeriod& period, Bucket bucket) {
  core::CacheOptions options;
  options.freshMs = 24LL * 60 * 60 * 1000;
  // The fetch can run after this function has returned, so it holds its own copies of the period
  // and bucket. The client is held by reference and must outlive the query.
  return {summaryKey(period, bucket),
          [&api, period, bucket](core::ApiCallback done) { return fetchReportSummary(api, period, bucket, std::move(done)); },
          ReportSummary::fromJson, options};
}

}  // namespace reports
