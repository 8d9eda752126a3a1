#include "core/live_channel.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace core {

using json = nlohmann::json;

namespace {

bool startsWithNoCase(const std::string& s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

const json* member(const json& obj, const char* name) {
  if (!obj.is_object()) return nullptr;
  auto it = obj.find(name);
  return it == obj.end() ? nullptr : &*it;
}

}  // namespace

bool touchesShift(std::string_view type) {
  static constexpr std::array<std::string_view, 6> kTypes = {"shift_open", "shift_z_report", "cash_movement",
                                                              "cash_in",    "cash_out",       "carwash_payment"};
  return std::find(kTypes.begin(), kTypes.end(), type) != kTypes.end();
}

void applyLiveFrame(std::string_view text, LiveState& state,
                    const std::function<void(const CacheKey& prefix)>& invalidate) {
  const json msg = json::parse(text.begin(), text.end(), nullptr, false);
  if (msg.is_discarded() || !msg.is_object()) return;
  const json* kindField = member(msg, "kind");
  if (!kindField || !kindField->is_string()) return;
  const std::string& kind = kindField->get_ref<const std::string&>();
  auto drop = [&](const CacheKey& key) {
    if (invalidate) invalidate(key);
  };

  if (kind == "hello") {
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
  } else if (kind == "device-status") {
    const json* e = member(msg, "event");
    if (!e) return;
    if (auto device = DeviceReadiness::fromJson(*e)) state.upsertDevice(std::move(*device));
  } else if (kind == "lane-status") {
    const json* l = member(msg, "lanes");
    if (!l) return;
    if (auto lanes = LaneState::fromJson(*l)) state.setLanes(*lanes);
  } else if (kind == "lane-presence") {
    const json* r = member(msg, "radar");
    if (!r) return;
    if (auto radar = LaneState::fromJson(*r)) state.setRadar(*radar);
  } else if (kind == "plate-recognized") {
    const json* p = member(msg, "plate");
    const json* identity = p ? member(*p, "identity") : nullptr;
    const json* plate = p ? member(*p, "plate") : nullptr;
    if (!identity || !identity->is_string() || !plate || !plate->is_string()) return;
    if (identity->get_ref<const std::string&>().empty() || plate->get_ref<const std::string&>().empty()) return;
    state.patchPlate(identity->get<std::string>(), plate->get<std::string>());
    drop({"active-sessions"});
  } else if (kind == "ledger") {
    const json* e = member(msg, "event");
    if (!e) return;
    auto event = LedgerEvent::fromJson(*e);
    if (!event) return;
    if (const json* o = member(msg, "occupancy")) {
      if (auto occupancy = Occupancy::fromJson(*o)) state.setOccupancy(*occupancy);
    }
    const bool shift = touchesShift(event->type);
    state.pushEvent(std::move(*event));
    drop({"events"});
    drop({"occupancy"});
    drop({"active-sessions"});
    if (shift) drop({"shift"});
  }
  // printer-status and unknown kinds: nothing.
}

// --- LiveChannel ------------------------------------------------------------------------------

LiveChannel::LiveChannel(ApiClient& api, WebSocketClient& sockets, Clock& clock, ServerCache& cache,
                         ClientLog& log, LiveState& state)
    : api_(api), sockets_(sockets), clock_(clock), cache_(cache), log_(log), state_(state) {}

LiveChannel::~LiveChannel() {
  *alive_ = false;
  halt(false);
}

std::string LiveChannel::socketUrlFor(const std::string& base) {
  std::string url = base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  if (startsWithNoCase(url, "https://")) {
    url = "wss://" + url.substr(8);
  } else if (startsWithNoCase(url, "http://")) {
    url = "ws://" + url.substr(7);
  }
  return url + "/api/ws";
}

std::int64_t LiveChannel::waitAfter(int n) {
  if (n < 0) n = 0;
  if (n >= 5) return kLongestWaitMs;  // 500 · 2^5 is already past the ceiling
  return std::min(kFirstWaitMs << n, kLongestWaitMs);
}

void LiveChannel::start(bool enabled) {
  if (running_ && enabled_ == enabled) return;
  if (running_) halt(false);
  running_ = true;
  enabled_ = enabled;
  step_ = 0;
  if (!enabled) {
    state_.setStatus(LiveStatus::Closed);
    return;
  }
  attempt();
}

void LiveChannel::stop() {
  if (!running_) return;
  halt(true);
}

void LiveChannel::halt(bool notify) {
  running_ = false;
  ++generation_;
  if (waitTimer_) {
    clock_.cancel(waitTimer_);
    waitTimer_ = 0;
  }
  awaitingTicket_ = false;
  if (ticketRequest_) {
    const RequestId id = *ticketRequest_;
    ticketRequest_.reset();
    api_.cancel(id);
  }
  if (socket_) {
    auto socket = std::move(socket_);
    socket->close();
  }
  if (notify) state_.setStatus(LiveStatus::Closed);
}

void LiveChannel::attempt() {
  waitTimer_ = 0;
  if (!running_ || !enabled_) return;
  const std::uint64_t generation = ++generation_;
  state_.setStatus(LiveStatus::Connecting);
  if (!running_ || generation != generation_) return;  // a listener stopped or restarted the channel

  awaitingTicket_ = true;
  std::weak_ptr<bool> alive = alive_;
  const RequestId id = api_.send("POST", "/api/ws/ticket", json(), [this, alive, generation](ApiResult result) {
    auto lock = alive.lock();
    if (!lock || !*lock) return;
    onTicket(generation, std::move(result));
  });
  // The answer may in principle have arrived already; only a request still awaited is kept.
  if (awaitingTicket_ && generation == generation_) ticketRequest_ = id;
}

void LiveChannel::onTicket(std::uint64_t generation, ApiResult result) {
  if (!running_ || generation != generation_) return;
  awaitingTicket_ = false;
  ticketRequest_.reset();
  socketUrl_ = socketUrlFor(api_.serverBaseUrl());
  if (!result.ok()) {
    onFailure(generation, result.error->message);
    return;
  }
  const json* ticket = member(result.value, "ticket");
  if (!ticket || !ticket->is_string() || ticket->get_ref<const std::string&>().empty()) {
    onFailure(generation, "the server's answer holds no live-channel ticket");
    return;
  }

  WebSocketHandlers handlers;
  std::weak_ptr<bool> alive = alive_;
  auto guard = [alive, this, generation] {
    auto lock = alive.lock();
    return lock && *lock && running_ && generation == generation_;
  };
  handlers.onOpen = [this, guard, generation] {
    if (guard()) onOpen(generation);
  };
  handlers.onText = [this, guard, generation](const std::string& text) {
    if (guard()) onFrame(generation, text);
  };
  handlers.onClosed = [this, guard, generation](const std::string&) {
    if (guard()) onClose(generation);
  };
  handlers.onError = [this, guard, generation](const std::string& message) {
    if (guard()) onFailure(generation, message);
  };
  Headers headers = {{"x-ws-ticket", ticket->get<std::string>()}, {"Origin", kOrigin}};
  socket_ = sockets_.connect(socketUrl_, headers, std::move(handlers));
}

void LiveChannel::onOpen(std::uint64_t generation) {
  step_ = 0;
  state_.setStatus(LiveStatus::Open);
}

void LiveChannel::onFrame(std::uint64_t generation, const std::string& text) {
  applyLiveFrame(text, state_, [this](const CacheKey& prefix) { cache_.invalidate(prefix); });
}

void LiveChannel::onFailure(std::uint64_t generation, const std::string& message) {
  if (!running_ || generation != generation_) return;
  const std::int64_t now = clock_.monotonicMs();
  if (!lastLogMs_ || now - *lastLogMs_ > kLogIntervalMs) {
    lastLogMs_ = now;
    log_.logError("desktop_ws_connect_failed", "desktop live-feed connect failed: " + message,
                  json{{"url", socketUrl_}});
  }
  onClose(generation);
}

void LiveChannel::onClose(std::uint64_t generation) {
  if (!running_ || generation != generation_) return;
  // The connection is over; its handle may be the one reporting this, which it allows.
  socket_.reset();
  state_.setStatus(LiveStatus::Closed);
  if (!running_ || generation != generation_) return;  // a listener stopped or restarted the channel
  const std::int64_t wait = waitAfter(step_);
  ++step_;
  waitTimer_ = clock_.schedule(wait, [this, alive = std::weak_ptr<bool>(alive_), generation] {
    auto lock = alive.lock();
    if (!lock || !*lock || !running_ || generation != generation_) return;
    attempt();
  });
}

}  // namespace core
