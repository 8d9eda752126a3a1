// The feature folders as the frame sees them: the view of each route, the parts of the frame they
// fill, and their rows of the live table. `defaultFeatures()` (frame/route_views.cpp) is the one
// place that knows the feature folders; the frame only calls what it is given.
#pragma once

#include <functional>
#include <vector>

#include "core/live_routes.hpp"
#include "frame/routed_view.hpp"

namespace frame {

struct Features {
  // The view each route shows; a route without one shows a placeholder naming its view.
  ViewFactories views;
  // The header's shift toggle, for users who may read shifts; none: no toggle.
  ViewFactory shiftToggle;
  // The footer's device strip, for users who may read devices; none: no strip.
  ViewFactory deviceStrip;
  // Each feature's rows of the live table (which messages make which answers stale).
  std::vector<std::function<void(core::LiveWiring&)>> liveRoutes;
};

Features defaultFeatures();

}  // namespace frame
