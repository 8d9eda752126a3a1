/*
 * Parses a live frame once, looks up its kind in a table and runs the handlers found there, with
 * the frame's text at hand for those that keep it. The core handlers pass usable records on to the
 * LiveState, so a damaged part leaves the state as it was. The pacer turns a run of refetch
 * requests for one key prefix into one at once and then one per interval. Handlers and timers hold
 * references, so the state, table, cache and clock must outlive their use.
 */
#include "core/live_routes.hpp"

#include <exception>
#include <utility>

#include "core/json_fields.hpp"

namespace core {

using json = nlohmann::json;
using fields::member;

void LiveRoutes::on(std::string kind, Handler handler) { routes_[std::move(kind)].push_back(std::move(handler)); }

bool LiveRoutes::handles(std::string_view kind) const { return routes_.count(std::string(kind)) > 0; }

void LiveRoutes::dispatch(std::string_view text) const {
  // The last argument turns parse exceptions off: bad text gives a discarded value.
  const json message = json::parse(text.begin(), text.end(), nullptr, false);
  if (message.is_discarded()) return;
  // The outer frame is put back below, so a handler that dispatches another frame finds its own
  // text again. frame_ is a view, valid while the caller's text lives.
  const auto outerFrame = std::exchange(frame_, text);
  // Cleared as well, or frameText would hand out the outer frame's copy during a nested dispatch.
  auto outerShared = std::exchange(frameShared_, nullptr);
  dispatchMessage(message);
  frame_ = outerFrame;
  frameShared_ = std::move(outerShared);
}

SourceText LiveRoutes::frameText() const {
  // Copied on the first request and shared by later ones, so a frame that no handler keeps costs
  // no copy.
  if (!frameShared_ && !frame_.empty()) frameShared_ = std::make_shared<const std::string>(frame_);
  return frameShared_;
}

// Called directly, this sets no frame, so a ledger event read from the message has no text to
// restore its payload order from.
void LiveRoutes::dispatchMessage(const json& message) const {
  auto kind = fields::text(message, "kind");
  if (!kind) return;
  auto it = routes_.find(*kind);
  if (it == routes_.end()) return;
  // A handler must not add a row for its own kind while it runs: that could move the vector being
  // walked.
  for (const auto& handler : it->second) {
    try {
      handler(message);
    } catch (const std::exception&) {
      // One row's fault stays in that row: the others still hear the message.
    }
  }
}

std::optional<LedgerEvent> ledgerEventOf(const json& message) {
  const json* e = member(message, "event");
  if (!e) return std::nullopt;
  return LedgerEvent::fromJson(*e);
}

void addLiveStateRoutes(LiveRoutes& routes, LiveState& state) {
  routes.on("hello", [&state](const json& msg) {
    if (const json* o = member(msg, "occupancy")) {
      if (auto occupancy = Occupancy::fromJson(*o)) state.setOccupancy(*occupancy);
    }
    if (const json* d = member(msg, "devices")) {
      if (auto devices = DeviceReadiness::listFromJson(*d)) state.setDevices(std::move(*devices));
    }
    if (const json* l = member(msg, "lanes")) {
      if (auto lanes = LaneState::fromJson(*l)) state.setLanes(*lanes);
    }
    if (const json* r = member(msg, "radar")) {
      if (auto radar = LaneState::fromJson(*r)) state.setRadar(*radar);
    }
  });
  routes.on("device-status", [&state](const json& msg) {
    const json* e = member(msg, "event");
    if (!e) return;
    if (auto device = DeviceReadiness::fromJson(*e)) state.upsertDevice(std::move(*device));
  });
  routes.on("lane-status", [&state](const json& msg) {
    const json* l = member(msg, "lanes");
    if (!l) return;
    if (auto lanes = LaneState::fromJson(*l)) state.setLanes(*lanes);
  });
  routes.on("lane-presence", [&state](const json& msg) {
    const json* r = member(msg, "radar");
    if (!r) return;
    if (auto radar = LaneState::fromJson(*r)) state.setRadar(*radar);
  });
  routes.on("plate-recognized", [&state](const json& msg) {
    const json* p = member(msg, "plate");
    auto identity = p ? fields::nonEmptyText(*p, "identity") : std::nullopt;
    auto plate = p ? fields::nonEmptyText(*p, "plate") : std::nullopt;
    if (!identity || !plate) return;
    state.patchPlate(*identity, *plate);
  });
  // The row captures the table itself to reach frameText, so the table must stay at the same
  // address once this is registered.
  routes.on("ledger", [&state, &routes](const json& msg) {
    auto event = ledgerEventOf(msg);
    // An unreadable event also leaves the message's occupancy unused.
    if (!event) return;
    event->sentIn.text = routes.frameText();
    if (const json* o = member(msg, "occupancy")) {
      if (auto occupancy = Occupancy::fromJson(*o)) state.setOccupancy(*occupancy);
    }
    state.pushEvent(std::move(*event));
  });
  // An empty row makes handles() answer true for this kind.
  routes.on("printer-status", [](const json&) {});
}

// ---- pacing ---------------------------------------------------------------------------------------

InvalidationPacer::InvalidationPacer(ServerCache& cache, Clock& clock, std::int64_t intervalMs)
    : cache_(cache), clock_(clock), intervalMs_(intervalMs) {}

// Waiting timers hold this pacer, so they must be cancelled before it goes.
InvalidationPacer::~InvalidationPacer() {
  for (auto& [prefix, pace] : paces_) {
    if (pace.timer) clock_.cancel(pace.timer);
  }
}

void InvalidationPacer::request(const CacheKey& prefix) {
  Pace& pace = paces_[prefix];
  if (pace.timer) {
    pace.pending = true;
    return;
  }
  const std::int64_t now = clock_.monotonicMs();
  if (!pace.lastAt || now - *pace.lastAt >= intervalMs_) {
    // Set before the cache call, so a request made during that call is delayed instead of run at
    // once.
    pace.lastAt = now;
    cache_.invalidate(prefix);
    return;
  }
  pace.pending = true;
  // With 1000 ms and a refetch at 100, a request at 110 waits 100 + 1000 - 110 = 990 ms, until
  // 1100. Requests at 120 and 900 find the timer and add none.
  pace.timer = clock_.schedule(*pace.lastAt + intervalMs_ - now, [this, prefix] { due(prefix); });
}

void InvalidationPacer::due(const CacheKey& prefix) {
  auto it = paces_.find(prefix);
  if (it == paces_.end()) return;
  Pace& pace = it->second;
  // Zero means no timer is running; left set, it would make later requests wait for one that has
  // already fired.
  pace.timer = 0;
  if (!pace.pending) return;
  pace.pending = false;
  pace.lastAt = clock_.monotonicMs();
  cache_.invalidate(prefix);
}

}  // namespace core
