// The site's summary over a period (route /reports): traffic, occupancy, revenue by tender and by
// source, stays, subscriptions and the entries by hour and weekday, saved as CSV on request.
#pragma once

#include <optional>
#include <string>

#include "core/api_client.hpp"
#include "core/file_export.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "reports/report_records.hpp"
#include "ui/element.hpp"
#include "ui/memo.hpp"

namespace reports {

class ReportsView : public frame::RoutedView {
 public:
  explicit ReportsView(frame::Env& env);
  ~ReportsView() override;
  void sync() override;
  ui::Element render() const override;

 private:
  Bucket bucket() const { return bucketOverride_.value_or(defaultBucket(preset_)); }
  void choosePreset(ReportPreset preset);
  void chooseBucket(const std::string& name);
  void startExport();

  ui::Element header() const;
  ui::Element exportControl() const;
  ui::Element body(const ReportSummary& s) const;

  frame::Env& env_;
  ReportPreset preset_ = ReportPreset::Days30;
  std::optional<Bucket> bucketOverride_;
  // The moment's period: taken when the view opens and when another preset is chosen.
  ReportPeriod period_;
  core::Query<ReportSummary> summary_;
  core::CacheKey watched_;

  // The CSV export under way or ended.
  struct Export {
    std::optional<core::FileExportId> running;
    // What the control says of the progress; a render only when that text changes.
    std::optional<std::string> progress;
    std::optional<std::string> savedTo;
    std::optional<std::string> failure;
  };
  Export export_;
  core::Lifetime lifetime_;
  // The summary's sections, built again only for another answer.
  mutable ui::Memo<std::uint64_t> sections_;
};

}  // namespace reports
