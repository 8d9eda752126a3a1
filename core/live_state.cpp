/*
 * Keeps the latest live values and announces changes to them. A setter first compares the new
 * value with the stored one and returns early when they match. Otherwise it stores the value,
 * raises the version where there is one, and emits last, so listeners read a finished state.
 */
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
  changed.emit();
}

void LiveState::setOccupancy(Occupancy occupancy) {
  if (occupancy_ == occupancy) return;
  occupancy_ = occupancy;
  changed.emit();
}

bool LiveState::pushEvent(LedgerEvent event) {
  if (event.id.empty() || feedIds_.count(event.id)) return false;
  // Copied into the set here because the move into the feed below empties the event.
  feedIds_.insert(event.id);
  ++feedVersion_;
  feed_.push_front(std::make_shared<const LedgerEvent>(std::move(event)));
  // The id is erased before its event goes, since it is read from that event; afterwards the same
  // id can be pushed again.
  while (feed_.size() > kFeedLimit) {
    feedIds_.erase(feed_.back()->id);
    feed_.pop_back();
  }
  changed.emit();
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
  ++devicesVersion_;
  changed.emit();
}

void LiveState::upsertDevice(DeviceReadiness device) {
  if (device.deviceId.empty()) return;
  auto it = devices_.find(device.deviceId);
  if (it != devices_.end() && it->second == device) return;
  devices_.insert_or_assign(device.deviceId, std::move(device));
  ++devicesVersion_;
  changed.emit();
}

void LiveState::setLanes(LaneState lanes) {
  if (lanes_ == lanes) return;
  lanes_ = lanes;
  changed.emit();
}

void LiveState::setRadar(LaneState radar) {
  if (radar_ == radar) return;
  radar_ = radar;
  changed.emit();
}

void LiveState::patchPlate(const std::string& identity, const std::string& plate) {
  bool any = false;
  for (auto& e : feed_) {
    if (!e->identity || *e->identity != identity || e->plate) continue;
    // Feed entries point to const events, so a changed copy takes the entry's place and anyone
    // holding the old pointer keeps the unpatched event.
    auto patched = std::make_shared<LedgerEvent>(*e);
    patched->plate = plate;
    if (patched->raw.is_object()) patched->raw["plate"] = plate;
    e = std::move(patched);
    any = true;
  }
  if (any) {
    ++feedVersion_;
    changed.emit();
  }
}

}  // namespace core
