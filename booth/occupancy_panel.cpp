/*
 * Picks the occupancy to show and turns it into figures and a bar. A live occupancy comes first
 * and ends the server query; without one the panel keeps a single watch on the server's answer.
 * The drawing step makes the same choice again from the current state, so it needs no copy of the
 * figure, and it falls back to a loading or failure text when neither source has one.
 */
#include "booth/occupancy_panel.hpp"

#include <algorithm>
#include <cmath>

#include "booth/booth_queries.hpp"
#include "frame/elements.hpp"
#include "frame/live_status_pill.hpp"
#include "frame/translation.hpp"

namespace booth {

using namespace ui;
using frame::t;

std::optional<OccupancyBar> occupancyBar(const core::Occupancy& o) {
  // A capacity of zero is treated like none, which also keeps it out of the division below.
  if (!o.capacity || *o.capacity == 0) return std::nullopt;
  const double ratio = static_cast<double>(o.count) / static_cast<double>(*o.capacity) * 100.0;
  // Half a per cent rounds up (169 of 200 is 85 %).
  const long long rounded = static_cast<long long>(std::floor(ratio + 0.5));
  OccupancyBar bar;
  // A count above the capacity is possible: 230 of 200 gives 115, which is drawn as 100.
  bar.percent = static_cast<int>(std::clamp<long long>(rounded, 0, 100));
  // The full flag outranks the figure, so 120 of 200 marked full is red. The amber limit is tested
  // on the rounded value, so 84.5 already counts as 85.
  bar.tone = o.full ? BarTone::Red : bar.percent >= 85 ? BarTone::Amber : BarTone::Green;
  return bar;
}

OccupancyPanel::OccupancyPanel(frame::Env& env) : env_(env) {
  liveChanged_ = env_.live.changed.connect([this] { sync(); });
}

OccupancyPanel::~OccupancyPanel() = default;

void OccupancyPanel::sync() {
  if (env_.live.occupancy().has_value()) {
    query_.reset();
    return;
  }
  // An active watch is kept, so repeated calls do not start another one.
  if (!query_.active()) query_ = env_.cache.watch(occupancyQuery(env_.api));
}

Element OccupancyPanel::render() const {
  std::optional<core::Occupancy> shown = env_.live.occupancy();
  // The query's data is itself optional: a null pointer means no answer yet, an empty value an
  // answer that could not be read.
  if (!shown && query_.data()) shown = *query_.data();

  Element body = div(cls("occ-body"), testId("occupancy-body"));
  if (shown) {
    body.addChild(renderBody(*shown));
  } else {
    // An answer that cannot be read counts as a failed request.
    const bool failed = query_.error() || (query_.data() && !query_.fetching());
    body.addChild(p(cls(failed ? "occ-unavailable tone-red" : "muted"), t(failed ? "booth.occUnavailable" : "common.loading")));
  }
  return frame::panel(t("booth.occupancy"), frame::liveStatusPill(env_.live), std::move(body)) | cls("booth-occupancy") |
         testId("occupancy");
}

Element OccupancyPanel::renderBody(const core::Occupancy& o) const {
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
