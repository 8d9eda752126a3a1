// What the live channel has told the terminal: the connection's state, the latest occupancy,
// the newest ledger events, device readiness and lane presence. One per running interface; the
// booth, the device strip and the status pill read it directly.
//
// Losing the connection never clears it: the booth keeps showing the last known values while
// the status says the channel is down. Every operation that changes something emits `changed`
// once; an operation that changes nothing emits nothing. The feed and the devices carry versions
// that change with them, for the memos of what shows them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/live_records.hpp"
#include "ui/signal.hpp"

namespace core {

enum class LiveStatus { Connecting, Open, Closed };

// "open", "connecting", "closed".
const char* toString(LiveStatus status);

class LiveState {
 public:
  static constexpr std::size_t kFeedLimit = 200;

  LiveState() = default;
  LiveState(const LiveState&) = delete;
  LiveState& operator=(const LiveState&) = delete;

  LiveStatus status() const { return status_; }
  const std::optional<Occupancy>& occupancy() const { return occupancy_; }
  // Newest first, at most kFeedLimit, no two with the same id.
  const std::deque<LedgerEventRef>& feed() const { return feed_; }
  std::uint64_t feedVersion() const { return feedVersion_; }
  const std::map<std::string, DeviceReadiness>& devices() const { return devices_; }
  std::uint64_t devicesVersion() const { return devicesVersion_; }
  // Camera detection in the entry and exit lanes; nothing until the server sent it.
  const std::optional<LaneState>& lanes() const { return lanes_; }
  // Radar or induction-loop presence in the entry and exit lanes; nothing until sent.
  const std::optional<LaneState>& radar() const { return radar_; }

  void setStatus(LiveStatus status);
  void setOccupancy(Occupancy occupancy);
  // Puts the event first and cuts the feed to kFeedLimit. An event whose id is already in the
  // feed is ignored; returns whether the event was added.
  bool pushEvent(LedgerEvent event);
  // Replaces the whole map (a later entry with the same deviceId wins).
  void setDevices(std::vector<DeviceReadiness> devices);
  void upsertDevice(DeviceReadiness device);
  void setLanes(LaneState lanes);
  void setRadar(LaneState radar);
  // Every feed event of this identity that has no plate yet gets the plate.
  void patchPlate(const std::string& identity, const std::string& plate);

  // After every change. Listeners may connect or disconnect from inside a listener.
  ui::Signal<> changed;

 private:

  LiveStatus status_ = LiveStatus::Connecting;
  std::optional<Occupancy> occupancy_;
  std::deque<LedgerEventRef> feed_;
  std::unordered_set<std::string> feedIds_;
  std::map<std::string, DeviceReadiness> devices_;
  std::optional<LaneState> lanes_;
  std::optional<LaneState> radar_;
  std::uint64_t feedVersion_ = 0;
  std::uint64_t devicesVersion_ = 0;
};

}  // namespace core
