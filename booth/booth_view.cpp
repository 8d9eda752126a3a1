/*
 * Work on a ticket starts in one place: the ticket field, the sessions list and a scanner burst
 * all call openPaymentPanel. sync has to run before render, since it refreshes the till's shift
 * and the site settings and then hands that one shift to the feed and the payment panel. render
 * builds the page from this stored state and from the live lanes and radar.
 */
#include "booth/booth_view.hpp"

#include "booth/lane_tiles.hpp"
#include "frame/elements.hpp"
#include "frame/session_state.hpp"
#include "frame/translation.hpp"

namespace booth {

using namespace ui;
using frame::t;
using json = nlohmann::json;

// The callbacks capture this while payment_, detail_ and operatorTicket_ are still to be built, so
// a panel must not call them from its own constructor.
BoothView::BoothView(frame::Env& env)
    : env_(env),
      ticket_(env, [this](const std::string& identity) { openPaymentPanel(identity); }),
      occupancy_(env),
      sessions_(env, [this](const std::string& identity) { openPaymentPanel(identity); }),
      feed_(env, [this](const core::LedgerEvent& e) { detail_.open(e); }),
      payment_(env),
      detail_(env),
      operatorTicket_(env) {
  keys_ = env_.page.keyPressed.connect([this](const ui::KeyPress& k) { onKey(k); });
  ticket_.focus();
}

BoothView::~BoothView() = default;

void BoothView::sync() {
  shiftWatch_.start(env_.cache, env_.api, cash::kBoothTill);
  if (!siteSettings_.active()) {
    siteSettings_ = env_.cache.watch(siteSettingsQuery(env_.api, kSiteConfigFreshMs, kSiteConfigPollMs));
  }
  shift_ = shiftWatch_.state();
  occupancy_.sync();
  sessions_.sync();
  feed_.sync(shift_);
  payment_.sync(shift_);
  detail_.sync();
}

// The pause is worked out afresh on each key press, so closing a dialog needs no call to resume
// the scanner.
void BoothView::onKey(const ui::KeyPress& key) {
  // A scan never opens a second dialog behind the first.
  scanner_.setPaused(payment_.isOpen() || detail_.isOpen() || operatorTicket_.asking());
  if (auto scanned = scanner_.feed(key)) openPaymentPanel(*scanned);
}

// A ticket of spaces alone is ignored, and "  12345 " opens as "12345".
void BoothView::openPaymentPanel(const std::string& identity) {
  const std::string id = trimmed(identity);
  if (id.empty() || payment_.isOpen()) return;
  payment_.open(id, [this] { env_.render(); });
}

Element BoothView::processTicketPanel() const {
  auto* self = forHandlers(this);
  // Until the settings have been read, both bypass flags take the defaults of an empty
  // SiteSettings.
  static const SiteSettings kNone;
  const SiteSettings& site = siteSettings_.data() ? *siteSettings_.data() : kNone;
  LaneTilesProps lanes;
  lanes.lanes = env_.live.lanes();
  lanes.radar = env_.live.radar();
  lanes.mayCreate = env_.session.can("session:create");
  // An open shift that belongs to someone else does not count.
  lanes.ownShiftOpen = shift_.isOpen && shift_.isMine;
  lanes.bypassRadar = site.bypassPresenceRadar;
  lanes.bypassCamera = site.bypassPresenceCamera;
  lanes.issuing = operatorTicket_.running();

  Element row = div(cls("booth-process-row"), ticket_.render(),
                    laneTiles(lanes, [self] { self->operatorTicket_.ask(); }), operatorTicket_.message());
  return frame::panel(t("booth.processTicket"), nothing(), std::move(row)) | cls("booth-process") |
         testId("process-ticket");
}

Element BoothView::render() const {
  // The columns are islands: while a dialog opens or the ticket field changes, the page keeps
  // them as they are; inside them the long lists travel row by row.
  return div(cls("booth-view"), testId("booth-view"), island("booth-view"), processTicketPanel(),
             div(cls("booth-left"), island("booth-left"), occupancy_.render(), sessions_.render()),
             div(cls("booth-right"), island("booth-right"), feed_.render()), payment_.render(), detail_.render(),
             operatorTicket_.dialog());
}

}  // namespace booth
