/*
 * Loads the pictures, failed captures and plate readings kept for one identity and draws them as a
 * strip. setIdentity() only records which identity is wanted; sync() makes the watched query match
 * it, and render() draws whatever that query holds at the moment. The answer passes through
 * SnapshotSet::fromJson(), which drops unusable entries, so the drawing code can rely on ids and
 * plates being non-empty. Clicking a tile stores its id in enlarged_, which render() shows as a
 * viewer until that is clicked.
 */
#include "booth/snapshots.hpp"


#include <cmath>

#include "core/live_records.hpp"
#include "frame/format.hpp"
#include "frame/snapshot_url.hpp"
#include "frame/translation.hpp"

namespace booth {

core::RequestId fetchSnapshots(core::ApiClient& api, const std::string& identity, core::ApiCallback done) {
  // The identity becomes part of the path, so it is encoded to keep a slash or space in it from
  // changing the route.
  return api.get("/api/snapshots/by-identity/" + core::urlEncode(identity), std::move(done));
}

// The identity is part of the query key, which keeps the answers for different tickets apart. The
// fetch function copies the identity but holds the client by reference, so the client must outlive
// the query.
core::QuerySpec<SnapshotSet> snapshotsQuery(core::ApiClient& api, const std::string& identity) {
  return {{"snapshots", identity},
          [&api, identity](core::ApiCallback done) { return fetchSnapshots(api, identity, std::move(done)); },
          SnapshotSet::fromJson};
}

using namespace ui;

namespace {

constexpr const char* kDash = "—";

using json = nlohmann::json;

using core::fields::list;
using core::fields::textOrInteger;
std::optional<std::string> optText(const json& obj, const char* field) { return core::fields::text(obj, field); }

// An absent or unknown direction gives a dash here and the muted tone in directionClass(), so such
// an entry is still shown.
std::string directionLabel(const std::optional<std::string>& direction) {
  if (direction == "entry") return frame::t("pay.snapEntry");
  if (direction == "exit") return frame::t("pay.snapExit");
  return kDash;
}

const char* directionClass(const std::optional<std::string>& direction) {
  if (direction == "entry") return "tone-green";
  if (direction == "exit") return "tone-red";
  return "tone-muted";
}

}  // namespace

SnapshotSet SnapshotSet::fromJson(const json& j) {
  SnapshotSet set;
  if (const json* items = list(j, "snapshots")) {
    for (const auto& item : *items) {
      if (!item.is_object()) continue;
      auto id = textOrInteger(item, "id");
      // The image address is built from the id, so an entry without one could not be shown.
      // Numeric ids are accepted too.
      if (!id || id->empty()) continue;
      set.snapshots.push_back({*id, optText(item, "direction"), optText(item, "capturedAt")});
    }
  }
  if (const json* items = list(j, "failures")) {
    for (const auto& item : *items) {
      if (!item.is_object()) continue;
      // A failure is kept even when all its fields are missing, since the fact that a capture
      // failed is worth a tile.
      set.failures.push_back(
          {optText(item, "direction"), optText(item, "error").value_or(""), optText(item, "occurredAt")});
    }
  }
  if (const json* items = list(j, "plates")) {
    for (const auto& item : *items) {
      if (!item.is_object()) continue;
      auto plate = optText(item, "plate");
      if (!plate || plate->empty()) continue;
      PlateReading r{*plate, optText(item, "direction"), optText(item, "region"), optText(item, "at"), std::nullopt};
      r.confidence = core::fields::number(item, "confidence");
      set.plates.push_back(std::move(r));
    }
  }
  return set;
}

// Keeps the first reading of each plate and direction pair, in the order received; later ones are
// dropped even if their confidence is higher. AB1 entry, AB1 exit, AB1 entry gives two readings.
// The nested search is quadratic, which suits short lists.
std::vector<PlateReading> distinctPlates(const std::vector<PlateReading>& plates) {
  std::vector<PlateReading> out;
  for (const auto& r : plates) {
    bool seen = false;
    for (const auto& kept : out) {
      if (kept.plate == r.plate && kept.direction == r.direction) {
        seen = true;
        break;
      }
    }
    if (!seen) out.push_back(r);
  }
  return out;
}

// ---- the strip ---------------------------------------------------------------------------------

SnapshotStrip::SnapshotStrip(frame::Env& env, std::string actionPrefix)
    : env_(env), prefix_(std::move(actionPrefix)) {}

void SnapshotStrip::setIdentity(const std::string& identity) {
  if (identity == identity_) return;
  identity_ = identity;
  // The enlarged picture belongs to the previous identity and must not stay open over the new one.
  enlarged_.reset();
  env_.render();
}

void SnapshotStrip::sync() {
  if (identity_.empty()) {
    // Without an identity there is nothing to ask for, so the watch is let go. queryIdentity_
    // keeps its old value, which is why the test below also asks whether the query is active:
    // returning to the same identity must start a new watch.
    query_.reset();
    return;
  }
  if (query_.active() && queryIdentity_ == identity_) return;
  queryIdentity_ = identity_;
  query_ = env_.cache.watch(snapshotsQuery(env_.api, identity_));
}

Element SnapshotStrip::render() const {
  // render() is const, while the click handlers change enlarged_ and ask for a new drawing, so
  // they work through this pointer.
  auto* self = forHandlers(this);
  Element strip = div(cls("snap-strip"));
  if (query_.loading()) {
    strip.addChild(p(cls("muted snap-note"), frame::t("pay.loadingSnapshots")));
    return strip;
  }
  // Stands in when the query has no data, so that case reads as an empty set. It is static because
  // set is a reference to it.
  static const SnapshotSet kNone;
  const SnapshotSet& set = query_.data() ? *query_.data() : kNone;
  if (set.empty()) {
    strip.addChild(p(cls("muted snap-note"), frame::t("pay.noSnapshots")));
  } else {
    strip.addChild(renderSet(set));
  }
  // Drawn after the set and independently of it, but not during loading, which has already
  // returned above.
  if (enlarged_) {
    strip.addChild(div(cls("snap-viewer"), testId("snapshot-viewer"),
                       onClick(prefix_ + ".viewer", [self] {
                         self->enlarged_.reset();
                         self->env_.render();
                       }),
                       img(cls("snap-viewer-img"), src(frame::snapshotImageUrl(*enlarged_)), attr("alt", "snapshot"))));
  }
  return strip;
}

Element SnapshotStrip::renderSet(const SnapshotSet& set) const {
  auto* self = forHandlers(this);
  // Read once, so that all times in one drawing are formatted against the same moment.
  const std::int64_t now = env_.clock.nowMs();
  // " · " and the instant as date and time, or nothing without one.
  auto when = [now](const std::optional<std::string>& instant) {
    return instant && !instant->empty() ? " · " + frame::formatDateTime(*instant, false, now) : std::string();
  };

  Element out = div(cls("snap-set"));
  auto plates = distinctPlates(set.plates);
  if (!plates.empty()) {
    Element chips = div(cls("snap-plates"));
    for (const auto& r : plates) {
      std::string tip = directionLabel(r.direction);
      if (r.region && !r.region->empty()) tip += " · " + *r.region;
      tip += when(r.at);
      Element chip = span(cls("chip chip-plate-read"), title(tip), small(cls("chip-label"), frame::t("pay.plate")),
                          strong(cls("mono"), r.plate));
      if (r.confidence) {
        // Confidence is a fraction shown as a whole percentage: 0.874 becomes 87%. A reading
        // without one gets no figure, rather than 0%.
        chip.addChild(span(cls("chip-conf"), std::to_string(std::lround(*r.confidence * 100)) + "%"));
      }
      chips.addChild(std::move(chip));
    }
    out.addChild(std::move(chips));
  }

  // With plates alone the tile row is left out, so no empty box appears under the chips.
  if (!set.snapshots.empty() || !set.failures.empty()) {
    Element tiles = div(cls("snap-tiles"));
    for (std::size_t i = 0; i < set.snapshots.size(); ++i) {
      const Snapshot& s = set.snapshots[i];
      const std::string label = directionLabel(s.direction);
      const std::string tip = label + " · " + frame::formatDateTime(s.capturedAt.value_or(""), false, now);
      const std::string alt = s.direction && !s.direction->empty() ? *s.direction : "snapshot";
      // The handler runs after this drawing is done, when the set may have been replaced, so it
      // takes its own copy of the id. The index passed to onClick tells the tiles' actions apart.
      std::string id = s.id;
      tiles.addChild(button(type("button"), cls("snap-tile"), title(tip),
                            onClick(prefix_ + ".open", std::to_string(i),
                                    [self, id] {
                                      self->enlarged_ = id;
                                      self->env_.render();
                                    }),
                            img(cls("snap-img"), src(frame::snapshotImageUrl(s.id)), attr("alt", alt), attr("loading", "lazy"),
                                attr("width", "112"), attr("height", "80")),
                            span(cls(std::string("snap-dir ") + directionClass(s.direction)), label)));
    }
    for (const auto& f : set.failures) {
      const std::string label = directionLabel(f.direction);
      // The server's error text goes only into the tooltip; the tile itself shows a general
      // translated message. There is no picture to enlarge, so this is a plain div without a click
      // handler.
      std::string tip = label + " · " + f.error + when(f.occurredAt);
      tiles.addChild(div(cls("snap-tile snap-fail"), title(tip), span(cls("snap-warn"), "⚠"),
                         span(cls("snap-dir tone-amber"), label), span(cls("snap-fail-text"), frame::t("pay.snapFailed"))));
    }
    out.addChild(std::move(tiles));
  }
  return out;
}

}  // namespace booth
