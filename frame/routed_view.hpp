// A view shown in the frame's main region for a route. Feature folders implement it; the route
// table (route_views.cpp) says which one each route shows.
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
  virtual ui::Element render() = 0;
};

using ViewFactory = std::function<std::unique_ptr<RoutedView>(Env&)>;
using ViewFactories = std::map<RouteView, ViewFactory>;

// The views built so far, by route; a route without one shows a placeholder naming its view.
ViewFactories defaultViewFactories();

}  // namespace frame
