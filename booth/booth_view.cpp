#include "booth/booth_view.hpp"

#include "booth/lane_tiles.hpp"
#include "frame/elements.hpp"
#include "frame/session_state.hpp"
#include "frame/translation.hpp"

namespace booth {

using namespace ui;
using frame::t;
using json = nlohmann::json;

PresenceBypass PresenceBypass::fromAnswer(const json* answer) {
  PresenceBypass b;
  if (!answer || !answer->is_object()) return b;
  auto flag = [answer](const char* field) {
    auto it = answer->find(field);
    return it != answer->end() && it->is_boolean() && it->get<bool>();
  };
  b.radar = flag("bypassPresenceRadar");
  b.camera = flag("bypassPresenceCamera");
  return b;
}

BoothView::BoothView(frame::Env& env)
    : env_(env),
      ticket_(env, [this](const std::string& identity) { openPaymentPanel(identity); }),
      occupancy_(env),
      sessions_(env, [this](const std::string& identity) { openPaymentPanel(identity); }),
      feed_(env, [this](const core::LedgerEvent& e) { detail_.open(e); }),
      payment_(env),
      detail_(env),
      operatorTicket_(env) {
  if (env_.cache && env_.api) {
    core::ApiClient* api = env_.api;
    shift_.start(*env_.cache, *env_.api, cash::kBoothTill);
    core::CacheOptions siteOptions;
    siteOptions.freshMs = kSiteConfigFreshMs;
    siteOptions.pollMs = kSiteConfigPollMs;
    siteConfig_ = env_.cache->watch(
        {"site-config"}, [api](core::ApiCallback done) { return api->get("/api/site-config", std::move(done)); }, siteOptions);
  }
  keys_ = std::make_unique<KeyHook>(env_.page, [this](const ui::KeyPress& k) { onKey(k); });
  ticket_.focus();
}

BoothView::~BoothView() = default;

void BoothView::onKey(const ui::KeyPress& key) {
  // A scan never opens a second dialog behind the first.
  scanner_.setPaused(payment_.isOpen() || detail_.isOpen() || operatorTicket_.asking());
  if (auto scanned = scanner_.feed(key)) openPaymentPanel(*scanned);
}

void BoothView::openPaymentPanel(const std::string& identity) {
  const std::string id = trimmed(identity);
  if (id.empty() || payment_.isOpen()) return;
  payment_.open(id, [this] { env_.render(); });
}

Element BoothView::processTicketPanel(const cash::TillShiftState& shift) {
  const json* site = siteConfig_.active() ? siteConfig_.data() : nullptr;
  const PresenceBypass bypass = PresenceBypass::fromAnswer(site);
  LaneTilesProps lanes;
  if (env_.live) {
    lanes.lanes = env_.live->lanes();
    lanes.radar = env_.live->radar();
  }
  lanes.mayCreate = env_.session && env_.session->can("session:create");
  lanes.ownShiftOpen = shift.isOpen && shift.isMine;
  lanes.bypassRadar = bypass.radar;
  lanes.bypassCamera = bypass.camera;
  lanes.issuing = operatorTicket_.running();

  Element row = div(cls("booth-process-row"), ticket_.render(), laneTiles(lanes, [this] { operatorTicket_.ask(); }),
                    operatorTicket_.message());
  Element box = frame::panel(t("booth.processTicket"), nothing(), std::move(row));
  box.appendClass("booth-process");
  box.setAttr("data-testid", "process-ticket");
  return box;
}

Element BoothView::render() {
  const cash::TillShiftState shift = shift_.state();
  feed_.sync(shift);

  // The two columns are islands: while a dialog opens or the ticket field changes, the page keeps
  // them as they are instead of receiving and comparing hundreds of rows again.
  return div(cls("booth-view"), testId("booth-view"), processTicketPanel(shift),
             div(cls("booth-left"), island("booth-left"), occupancy_.render(), sessions_.render()),
             div(cls("booth-right"), island("booth-right"), feed_.render(shift)), payment_.render(shift), detail_.render(),
             operatorTicket_.dialog());
}

}  // namespace booth
