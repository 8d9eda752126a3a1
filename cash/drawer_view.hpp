// The cash drawer of one till (route /drawer): the drawer now with the open shift's lines, the
// record panel for receipt and disbursement vouchers, today's cash activity, the movements with
// their review (for users holding drawer:review) and the till's closed shifts.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "cash/drawer_queries.hpp"
#include "cash/shift_records.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "ui/element.hpp"
#include "ui/memo.hpp"

namespace cash {

class DrawerView : public frame::RoutedView {
 public:
  explicit DrawerView(frame::Env& env);
  void sync() override;
  ui::Element render() const override;

  // The till shown: the one last chosen while the server lists it, else the first listed, else
  // the booth.
  const std::string& till() const { return till_; }

 private:
  bool reviewer() const;
  // The user holds the shown till's cash guard.
  bool mayRecord() const;
  void record(const std::string& type);
  void review(const DrawerMovement& movement, const std::string& decision);

  ui::Element tillButtons(const std::vector<TillState>& tills) const;
  ui::Element drawerPanel() const;
  ui::Element recordPanel() const;
  ui::Element todayPanel() const;
  ui::Element movementsPanel() const;
  ui::Element movementRow(const DrawerMovement& m, bool asReviewer) const;
  ui::Element historyPanel() const;

  frame::Env& env_;
  core::Lifetime life_;

  // The view's own choices.
  std::optional<std::string> chosenTill_;
  std::optional<std::string> statusFilter_;  // reviewers; nothing: all
  std::string amount_;
  std::string reason_;
  long long fieldsRevision_ = 0;
  bool recording_ = false;
  struct Line {
    bool ok = false;
    std::string text;
  };
  std::optional<Line> recordLine_;
  std::set<std::string> denyOpen_;               // movements whose deny note is shown
  std::map<std::string, std::string> notes_;     // by movement id
  std::optional<std::string> reviewing_;         // the movement whose review is on its way
  std::map<std::string, std::string> reviewErrors_;
  std::set<std::string> reviewed_;               // decided here; no actions until the list is read again
  std::uint64_t movementsVersion_ = 0;

  // What the server says.
  std::string till_ = kBoothTill;
  std::string watchedTill_;
  std::optional<std::string> watchedFilter_;
  core::Query<std::vector<TillState>> tills_;
  TillShiftWatch shift_;
  core::Query<std::optional<ShiftReport>> xReport_;
  core::Query<DrawerBalance> balance_;
  core::Query<TodayCash> today_;
  core::Query<std::vector<DrawerMovement>> movements_;
  core::Query<ShiftHistory> history_;
  mutable ui::Memo<CashLine> todayRows_;
};

}  // namespace cash
