// How full the lot is: the count inside, the places free and a bar, from the live channel when it
// has sent an occupancy, else from GET /api/occupancy.
#pragma once

#include <optional>

#include "core/api_client.hpp"
#include "core/live_records.hpp"
#include "core/live_state.hpp"
#include "core/server_cache.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"
#include "ui/signal.hpp"

namespace booth {

enum class BarTone { Green, Amber, Red };

struct OccupancyBar {
  int percent = 0;  // min(100, round(count / capacity × 100))
  BarTone tone = BarTone::Green;
};

// The bar of a capped lot: red when the server counts the lot full, amber from 85 %, green below;
// nothing without a capacity (or a capacity of zero).
std::optional<OccupancyBar> occupancyBar(const core::Occupancy& occupancy);

class OccupancyPanel {
 public:
  explicit OccupancyPanel(frame::Env& env);
  ~OccupancyPanel();
  OccupancyPanel(const OccupancyPanel&) = delete;
  OccupancyPanel& operator=(const OccupancyPanel&) = delete;

  // Reads the server only while the live channel has not sent an occupancy. Also runs as soon as
  // the live state changes: the first live occupancy ends the reading before the message that
  // brought it makes the reading stale.
  void sync();
  ui::Element render() const;

 private:
  ui::Element renderBody(const core::Occupancy& o) const;

  frame::Env& env_;
  core::Query<std::optional<core::Occupancy>> query_;
  ui::Connection liveChanged_;
};

}  // namespace booth
