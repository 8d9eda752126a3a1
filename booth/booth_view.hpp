// The booth: the lane-side operator's working screen. The ticket field and the lane tiles across
// the top; the occupancy and the vehicles inside on the left; the live feed of the booth shift on
// the right. A ticket typed, scanned or picked from a list opens the payment panel for it.
#pragma once

#include <memory>
#include <string>

#include "booth/active_sessions.hpp"
#include "booth/event_detail_dialog.hpp"
#include "booth/live_feed.hpp"
#include "booth/occupancy_panel.hpp"
#include "booth/operator_ticket.hpp"
#include "booth/payment_panel.hpp"
#include "booth/scan_listener.hpp"
#include "booth/ticket_entry.hpp"
#include "cash/shift_records.hpp"
#include "booth/booth_queries.hpp"
#include "core/server_cache.hpp"
#include "ui/signal.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "ui/element.hpp"

namespace booth {

class BoothView : public frame::RoutedView {
 public:
  static constexpr std::int64_t kSiteConfigFreshMs = 30'000;
  static constexpr std::int64_t kSiteConfigPollMs = 60'000;

  explicit BoothView(frame::Env& env);
  ~BoothView() override;

  void sync() override;
  ui::Element render() const override;

  // The one way to start work on a ticket: opens the payment panel for it (one at a time).
  void openPaymentPanel(const std::string& identity);

  const PaymentPanel& paymentPanel() const { return payment_; }
  const ScanListener& scanListener() const { return scanner_; }

 private:
  void onKey(const ui::KeyPress& key);
  ui::Element processTicketPanel() const;

  frame::Env& env_;
  ScanListener scanner_;
  TicketEntryField ticket_;
  OccupancyPanel occupancy_;
  ActiveSessionsPanel sessions_;
  LiveFeedPanel feed_;
  PaymentPanel payment_;
  EventDetailDialog detail_;
  OperatorTicket operatorTicket_;
  // The booth till's shift: one hold shared by the tiles, the feed and the payment panel.
  cash::TillShiftWatch shiftWatch_;
  cash::TillShiftState shift_;  // as of the latest sync
  core::Query<SiteSettings> siteSettings_;
  ui::Connection keys_;
};

}  // namespace booth
