#include "core/live_state.hpp"

namespace core {

const char* toString(LiveStatus status) {
  switch (status) {
    case LiveStatus::Open: return "open";
    case LiveStatus::Connecting: return "connecting";
    case LiveStatus::Closed: return "closed";
  }
  return "closed";
}

void LiveState::setStatus(LiveStatus status) {
  if (status == status_) return;
  status_ = status;
  changed();
}

void LiveState::setOccupancy(Occupancy occupancy) {
  if (occupancy_ == occupancy) return;
  occupancy_ = occupancy;
  changed();
}

bool LiveState::pushEvent(LedgerEvent event) {
  if (event.id.empty() || feedIds_.count(event.id)) return false;
  feedIds_.insert(event.id);
  feed_.push_front(std::move(event));
  while (feed_.size() > kFeedLimit) {
    feedIds_.erase(feed_.back().id);
    feed_.pop_back();
  }
  changed();
  return true;
}

void LiveState::setDevices(std::vector<DeviceReadiness> devices) {
  std::map<std::string, DeviceReadiness> next;
  for (auto& d : devices) {
    if (d.deviceId.empty()) continue;
    next.insert_or_assign(d.deviceId, std::move(d));
  }
  if (next == devices_) return;
  devices_ = std::move(next);
  changed();
}

void LiveState::upsertDevice(DeviceReadiness device) {
  if (device.deviceId.empty()) return;
  auto it = devices_.find(device.deviceId);
  if (it != devices_.end() && it->second == device) return;
  devices_.insert_or_assign(device.deviceId, std::move(device));
  changed();
}

void LiveState::setLanes(LaneState lanes) {
  if (lanes_ == lanes) return;
  lanes_ = lanes;
  changed();
}

void LiveState::setRadar(LaneState radar) {
  if (radar_ == radar) return;
  radar_ = radar;
  changed();
}

void LiveState::patchPlate(const std::string& identity, const std::string& plate) {
  bool any = false;
  for (auto& e : feed_) {
    if (!e.identity || *e.identity != identity || e.plate) continue;
    e.plate = plate;
    if (e.raw.is_object()) e.raw["plate"] = plate;
    any = true;
  }
  if (any) changed();
}

LiveState::ListenerId LiveState::addListener(std::function<void()> listener) {
  const ListenerId id = nextListener_++;
  listeners_.emplace(id, std::move(listener));
  return id;
}

void LiveState::removeListener(ListenerId id) { listeners_.erase(id); }

void LiveState::changed() {
  // A listener may add or remove listeners: walk by id, re-finding the position each time; one
  // added now hears only later changes.
  const ListenerId end = nextListener_;
  ListenerId last = 0;
  while (true) {
    auto it = listeners_.upper_bound(last);
    if (it == listeners_.end() || it->first >= end) break;
    last = it->first;
    auto fn = it->second;
    if (fn) fn();
  }
}

}  // namespace core
