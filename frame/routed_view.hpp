// A view of the interface: the frame's main region for a route, or a part the frame holds (the
// header's shift toggle, the footer's device strip). Feature folders implement it; the route
// table (route_views.cpp) says which one each route shows.
//
// Render reads, sync subscribes, handlers change:
// - `sync()` runs before every render once state changed (session, route, cache, live state, the
//   view's own): the view subscribes to what it shows, creates or drops its sub-views and derives
//   what its render needs. It must change nothing when nothing changed.
// - `render() const` builds elements from that state and nothing else.
// - handlers (clicks, answers, timers) change state and ask for a render.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "frame/routes.hpp"
#include "ui/element.hpp"

namespace frame {

struct Env;

class RoutedView {
 public:
  virtual ~RoutedView() = default;
  virtual void sync() {}
  virtual ui::Element render() const = 0;
};

using ViewFactory = std::function<std::unique_ptr<RoutedView>(Env&)>;
using ViewFactories = std::map<RouteView, ViewFactory>;

}  // namespace frame
