// The shift history (route /shifts): the current shifts and the closed shifts of a period, each
// with its figures and activity log; shifts are started and ended here.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "booth/event_detail_dialog.hpp"
#include "cash/shift_dialogs.hpp"
#include "cash/shift_history.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "ui/memo.hpp"
#include "ui/element.hpp"

namespace cash {

class ShiftsView : public frame::RoutedView {
 public:
  explicit ShiftsView(frame::Env& env);
  ~ShiftsView() override;
  void sync() override;
  ui::Element render() const override;

 private:
  // The filter the request sends now (the presets follow the calendar).
  ShiftFilter filter() const;
  const ShiftHistory* history() const;
  // The cards: the current shifts the user sees, then the closed ones.
  std::vector<ShiftRecord> buildCards() const;
  const ShiftRecord* selected(const std::vector<ShiftRecord>& list) const;
  bool multiTill() const;

  ui::Element filters(const ShiftHistory* h) const;
  ui::Element card(const ShiftRecord& r, bool everyone, bool chosen) const;
  ui::Element detail(const ShiftRecord& r, bool everyone) const;
  void refreshAfterShiftChange();

  frame::Env& env_;
  ShiftPreset preset_ = ShiftPreset::Week;
  std::string customFrom_;
  std::string customTo_;
  std::string till_;        // empty: all tills
  std::string operator_;    // empty: all operators
  std::optional<std::string> selectedId_;
  // How many cards the list shows: the page grows as its end is scrolled to, so a period of
  // thousands of shifts lays out only what is looked at.
  static constexpr std::size_t kCardsAtOnce = 50;
  std::size_t shown_ = kCardsAtOnce;
  // The same for the chosen shift's activity log.
  static constexpr std::size_t kEventsAtOnce = 100;
  std::size_t eventsShown_ = kEventsAtOnce;

  core::Query<std::vector<TillState>> tills_;
  core::Query<ShiftHistory> history_;
  ShiftFilter watchedFilter_;
  std::optional<ShiftHistory> lastHistory_;  // shown while a new filter loads
  std::uint64_t historyVersion_ = 0;
  std::uint64_t lastHistoryRevision_ = 0;  // changes with lastHistory_
  // The list shown, worked out in sync when what it comes from changed.
  std::vector<ShiftRecord> cards_;
  std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, std::string> cardsFrom_;
  struct CardDeps {
    ShiftRecord record;
    bool everyone = false;
    bool chosen = false;
    bool multiTill = false;
    std::int64_t day = 0;  // relative dates ("Today") change with the day
    bool operator==(const CardDeps&) const = default;
  };
  mutable ui::Memo<CardDeps> cardMemo_;
  mutable ui::Memo<core::LedgerEventRef> eventMemo_;  // rows of the activity log
  core::Query<std::map<std::string, std::optional<ShiftReport>>> reports_;
  std::vector<std::string> openTills_;
  core::Query<booth::EventList> activity_;
  std::string activityFor_;  // the selected shift's id and end, as watched

  std::map<std::string, std::unique_ptr<StartShiftButton>> startButtons_;
  std::unique_ptr<EndShiftDialog> endDialog_;
  std::unique_ptr<TakingsDialog> takings_;
  std::vector<std::shared_ptr<void>> retired_;  // dialogs closed by their own handlers
  booth::EventDetailDialog eventDetail_;
};

}  // namespace cash
