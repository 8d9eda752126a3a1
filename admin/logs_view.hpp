// The system log (route /setup/logs): the server's own entries and those the interfaces ship to
// it, newest 500 matching the applied filter, read again every 15 s. Rows with a context or a
// stack open their details on a click and stay open across refreshes.
#pragma once

#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "admin/logs_queries.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "ui/element.hpp"
#include "ui/memo.hpp"

namespace admin {

class LogsView : public frame::RoutedView {
 public:
  explicit LogsView(frame::Env& env);
  void sync() override;
  ui::Element render() const override;

 private:
  void apply();
  void clear();
  void toggle(const std::string& key);

  ui::Element filterBar() const;
  ui::Element list(const LogList& logs) const;
  ui::Element row(const LogEntry& e, const std::string& key, bool open, const std::string& when,
                  const std::string& firstAt) const;

  frame::Env& env_;
  // The choices of the filter bar, and the filter they made on the last "Apply".
  std::string levelChoice_;
  std::string sourceChoice_;
  std::string sinceChoice_;  // "YYYY-MM-DD" or empty
  long long fieldsRevision_ = 0;
  LogFilter applied_;
  core::Query<LogList> logs_;
  // One key per row (the id's digest and its occurrence), derived per answer.
  std::vector<std::string> keys_;
  std::uint64_t keysOf_ = 0;
  // Rows whose details are open, by row key.
  std::set<std::string> open_;
  mutable ui::Memo<std::tuple<LogEntry, bool, std::string, std::string>> rows_;
};

}  // namespace admin
