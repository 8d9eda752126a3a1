// The wash operator's screen (route /wash): the wash till with its shift and drawer, the intake
// that looks a parking ticket up and takes an order for a category and a service, the queue of
// open orders with their actions (done, paid at the bay, void) and the finished orders.
//
// The offer (categories, services, prices, pay place) is read once when the view opens; the open
// orders are read every 5 s and the finished ones every 15 s through the shared cache. Each kind
// of action (create, done, pay, void) runs one request at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cash/shift_records.hpp"
#include "cash/shift_toggle.hpp"
#include "core/api_client.hpp"
#include "core/server_cache.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "ui/element.hpp"
#include "ui/memo.hpp"
#include "wash/wash_records.hpp"

namespace wash {

class WashView : public frame::RoutedView {
 public:
  explicit WashView(frame::Env& env);
  void sync() override;
  ui::Element render() const override;

 private:
  // What one queue row shows besides the order: the state of the actions it offers.
  struct RowState {
    bool marking = false;
    bool paying = false;
    bool voiding = false;
    bool holdsShift = false;
    bool voidOpen = false;
    bool voidReasonBlank = true;
    long long voidRevision = 0;
    bool operator==(const RowState&) const = default;
  };

  void loadOffer();
  void editTicket(const std::string& text);
  void lookUp();
  void create();
  void markDone(const std::string& id);
  void pay(const std::string& id, const std::string& tender);
  void openVoid(const std::string& id);
  void closeVoid();
  void confirmVoid();
  // After an order action: success makes the lists stale, a failure goes to the message line.
  void actionDone(const core::ApiResult& result);

  const WashOffer* offer() const { return offer_ ? &*offer_ : nullptr; }
  std::optional<std::int64_t> chosenPrice() const;
  std::string priceCurrency() const;
  bool canCreate() const;

  ui::Element tillBar() const;
  ui::Element intakeCard() const;
  ui::Element lookupBox(const WashSessionLookup& l) const;
  ui::Element choices() const;
  ui::Element queueCard() const;
  ui::Element queueRow(const WashOrder& o, const RowState& s) const;
  ui::Element finishedRow(const WashOrder& o) const;

  frame::Env& env_;
  core::Lifetime life_;

  cash::ShiftToggle toggle_;
  cash::TillShiftWatch shift_;
  core::Query<std::vector<WashOrder>> open_;
  core::Query<std::vector<WashOrder>> finished_;

  std::optional<WashOffer> offer_;
  bool offerRequested_ = false;

  std::string ticket_;
  long long ticketRevision_ = 0;
  std::optional<WashSessionLookup> lookup_;
  // Counts lookups sent and edits of the ticket: an answer for an older count is dropped.
  std::uint64_t lookupGeneration_ = 0;
  bool looking_ = false;
  std::string categoryId_;
  std::string serviceId_;
  std::optional<std::string> message_;

  bool creating_ = false;
  bool marking_ = false;
  bool paying_ = false;
  bool voiding_ = false;
  std::optional<std::string> voidFor_;  // the order whose void reason is being typed
  std::string voidReason_;
  long long voidRevision_ = 0;

  mutable ui::Memo<std::pair<WashOrder, RowState>> openRows_;
  mutable ui::Memo<WashOrder> finishedRows_;
};

}  // namespace wash
