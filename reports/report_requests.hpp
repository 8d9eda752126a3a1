// The reports' requests and their cached read.
#pragma once

#include "core/api_client.hpp"
#include "core/server_cache.hpp"
#include "reports/report_records.hpp"

namespace reports {

// The path of the summary of a period by a bucket: "?from=…&to=…&bucket=…" in this order.
std::string summaryPath(const ReportPeriod& period, Bucket bucket);
// The same summary as CSV, saved as a file (never read by the terminal).
std::string summaryCsvPath(const ReportPeriod& period, Bucket bucket);

// GET /api/reports/summary?from=<from>&to=<to>&bucket=<bucket>
core::RequestId fetchReportSummary(core::ApiClient& api, const ReportPeriod& period, Bucket bucket,
                                   core::ApiCallback done);

// ['report', from, to, bucket]
core::CacheKey summaryKey(const ReportPeriod& period, Bucket bucket);
// Under summaryKey(). The period of a summary is fixed, so an answer stays fresh
// for the whole time a report is looked at: the same bucket again asks nothing.
core::QuerySpec<ReportSummary> reportSummaryQuery(core::ApiClient& api, const ReportPeriod& period, Bucket bucket);

}  // namespace reports
