// The route table: which view each address shows, the guard in front of it, and where a guard
// that does not let the user in sends them.
#pragma once

#include <optional>
#include <string>

#include "core/session.hpp"

namespace frame {

enum class RouteView {
  Booth,
  Validate,
  Wash,
  Shifts,
  Drawer,
  Reports,
  Subscriptions,
  Plans,
  SetupDevices,
  Tariff,
  TariffLab,
  Site,
  Users,
  Roles,
  RecycleBin,
  Logs,
  Backup,
  SetupCarwash,
  Profile,
};

// The section a view belongs to (its tab bar).
enum class Section { None, Setup, Subscriptions };
Section sectionOf(RouteView view);
bool inTariffSection(RouteView view);
// The component name of the view (shown by placeholders until the view exists).
const char* viewName(RouteView view);

// The target of "/": the first view the user may work in.
std::string landingRoute(const std::optional<core::SessionUser>& user);
// The first entry of the Setup list other than "/setup" the user may open, else nothing.
std::optional<std::string> setupFallThrough(const std::optional<core::SessionUser>& user);
// Who may open the Drawer.
bool drawerAllowed(const std::optional<core::SessionUser>& user);

struct ResolvedRoute {
  std::string path;  // where the user ends up
  RouteView view;
};

// Follows old addresses and guard redirects from `path` to the route that is shown. An address
// that matches no route goes to the landing route.
ResolvedRoute resolveRoute(const std::string& path, const std::optional<core::SessionUser>& user);

}  // namespace frame
