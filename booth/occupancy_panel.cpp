#include "booth/occupancy_panel.hpp"

#include <algorithm>
#include <cmath>

#include "frame/elements.hpp"
#include "frame/live_status_pill.hpp"
#include "frame/translation.hpp"

namespace booth {

using namespace ui;
using frame::t;

core::RequestId fetchOccupancy(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/occupancy", std::move(done));
}

const core::CacheKey& occupancyKey() {
  static const core::CacheKey key{"occupancy"};
  return key;
}

std::optional<OccupancyBar> occupancyBar(const core::Occupancy& o) {
  if (!o.capacity || *o.capacity == 0) return std::nullopt;
  const double ratio = static_cast<double>(o.count) / static_cast<double>(*o.capacity) * 100.0;
  // Half a per cent rounds up (169 of 200 is 85 %).
  const long long rounded = static_cast<long long>(std::floor(ratio + 0.5));
  OccupancyBar bar;
  bar.percent = static_cast<int>(std::clamp<long long>(rounded, 0, 100));
  bar.tone = o.full ? BarTone::Red : bar.percent >= 85 ? BarTone::Amber : BarTone::Green;
  return bar;
}

OccupancyPanel::OccupancyPanel(frame::Env& env) : env_(env) {
  // The first live occupancy ends the reading at once, before the same message marks it stale.
  if (env_.live) listener_ = env_.live->addListener([this] { sync(); });
  sync();
}

OccupancyPanel::~OccupancyPanel() {
  if (env_.live) env_.live->removeListener(listener_);
}

void OccupancyPanel::sync() {
  const bool live = env_.live && env_.live->occupancy().has_value();
  if (live) {
    sub_.reset();
    return;
  }
  if (sub_.active() || !env_.cache || !env_.api) return;
  core::ApiClient* api = env_.api;
  sub_ = env_.cache->watch(occupancyKey(), [api](core::ApiCallback done) { return fetchOccupancy(*api, std::move(done)); });
}

Element OccupancyPanel::render() {
  std::optional<core::Occupancy> shown;
  if (env_.live && env_.live->occupancy()) {
    shown = *env_.live->occupancy();
  } else if (sub_.active() && sub_.data()) {
    shown = core::Occupancy::fromJson(*sub_.data());
  }

  Element body = div(cls("occ-body"), testId("occupancy-body"));
  if (shown) {
    body.addChild(renderBody(*shown));
  } else {
    // An answer that cannot be read counts as a failed request.
    const bool failed = sub_.active() && (sub_.error() || (sub_.data() && !sub_.fetching()));
    body.addChild(p(cls(failed ? "occ-unavailable tone-red" : "muted"), t(failed ? "booth.occUnavailable" : "common.loading")));
  }

  Element right = env_.live ? frame::liveStatusPill(*env_.live) : nothing();
  Element box = frame::panel(t("booth.occupancy"), std::move(right), std::move(body));
  box.appendClass("booth-occupancy");
  box.setAttr("data-testid", "occupancy");
  return box;
}

Element OccupancyPanel::renderBody(const core::Occupancy& o) {
  const bool capped = o.capacity.has_value();
  Element figures = div(
      cls("occ-figures"),
      div(cls("occ-count-block"), span(cls("occ-count num"), testId("occ-count"), std::to_string(o.count)),
          div(cls("occ-of muted"), span(t("booth.inside")),
              span(testId("occ-capacity"),
                   capped ? t("booth.of") + " " + std::to_string(*o.capacity) : t("booth.uncapped")))),
      div(cls("occ-free-block"), span(cls("occ-free-label muted"), t("booth.free")),
          span(cls(std::string("occ-free num ") + (o.full ? "tone-red" : "tone-green")), testId("occ-free"),
               o.free ? std::to_string(*o.free) : "∞")));

  Element out = div(cls("occ"), std::move(figures));
  if (auto bar = occupancyBar(o)) {
    const char* tone = bar->tone == BarTone::Red ? "occ-bar-red" : bar->tone == BarTone::Amber ? "occ-bar-amber" : "occ-bar-green";
    out.addChild(div(cls("occ-bar"), testId("occ-bar"), role("meter"), attr("aria-valuenow", std::to_string(bar->percent)),
                     attr("aria-valuemin", "0"), attr("aria-valuemax", "100"),
                     div(cls(std::string("occ-bar-fill ") + tone), style("width:" + std::to_string(bar->percent) + "%"))));
  }
  if (o.full) out.addChild(div(cls("occ-full"), testId("occ-full"), t("booth.lotFull")));
  return out;
}

}  // namespace booth
