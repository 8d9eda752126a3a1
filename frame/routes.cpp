/*
 * Decides which view an address shows to a user, and where the user goes when it cannot be shown.
 * resolveRoute calls guard step by step, and each step gives either a view or another address to
 * try. The conditions in guard, landingRoute and setupFallThrough must agree: a redirect has to
 * lead towards a page that accepts the same user, or the steps run in a circle until the limit.
 * The rest gives views their section and name.
 */
#include "frame/routes.hpp"

#include <array>
#include <utility>

#include "core/module_catalog.hpp"

namespace frame {
namespace {

using User = std::optional<core::SessionUser>;

bool can(const User& u, const char* p) { return core::hasPermission(u, p); }

// Only exact matches count, and no target is itself an old address, so one step is enough to leave
// this table.
const std::pair<const char*, const char*> kOldAddresses[] = {
    {"/tariff", "/setup/tariff"},
    {"/site", "/setup/site"},
    {"/users", "/setup/users"},
    {"/roles", "/setup/roles"},
    {"/shift", "/shifts"},
    {"/setup/subscriptions", "/subscriptions"},
    {"/setup/plans", "/subscriptions/plans"},
    {"/setup/tariff-lab", "/setup/tariff/lab"},
    {"/subscriptions/tariff-lab", "/setup/tariff/lab"},
    {"/setup/shifts", "/shifts"},
    {"/setup/reports", "/reports"},
};

// The order is the order of preference. Each permission is one that guard accepts for that path,
// so the page picked here does not send the user on again.
const std::pair<const char*, const char*> kSetupFallThrough[] = {
    {"/setup", "site:update"},        {"/setup/tariff", "tariff:read"}, {"/setup/site", "site:read"},
    {"/setup/users", "user:read"},    {"/setup/roles", "role:read"},    {"/setup/recycle-bin", "recyclebin:read"},
    {"/shifts", "shift:read"},        {"/setup/logs", "log:read"},      {"/setup/backup", "backup:read"},
};

// One step: the view shown at `path`, or the address to go to instead.
struct Step {
  std::optional<RouteView> view;
  std::string redirect;
};

// Where a refusal names /booth, a user without session:read is passed on to "/" and so to
// landingRoute. With no permissions at all, /reports leads to /booth, "/" and /profile, and the
// fourth call gives the view.
Step guard(const std::string& path, const User& u) {
  auto show = [](RouteView v) { return Step{v, {}}; };
  auto go = [](std::string p) { return Step{std::nullopt, std::move(p)}; };
  for (const auto& [from, to] : kOldAddresses) {
    if (path == from) return go(to);
  }
  if (path == "/" || path.empty()) return go(landingRoute(u));
  if (path == "/booth") return can(u, "session:read") ? show(RouteView::Booth) : go("/");
  if (path == "/validate")
    return core::hasModule(u, "validation") && can(u, "validation:create") ? show(RouteView::Validate) : go("/");
  if (path == "/wash") return core::hasModule(u, "carwash") && can(u, "carwash:read") ? show(RouteView::Wash) : go("/");
  if (path == "/shifts") return show(RouteView::Shifts);
  if (path == "/drawer") return drawerAllowed(u) ? show(RouteView::Drawer) : go("/");
  if (path == "/reports") return can(u, "report:read") ? show(RouteView::Reports) : go("/booth");
  if (path == "/subscriptions") {
    // A user with subscription:plan but not subscription:read goes straight to the plans page.
    if (can(u, "subscription:read")) return show(RouteView::Subscriptions);
    return go(can(u, "subscription:plan") ? "/subscriptions/plans" : "/booth");
  }
  if (path == "/subscriptions/plans") return can(u, "subscription:plan") ? show(RouteView::Plans) : go("/booth");
  if (path == "/setup") {
    if (can(u, "site:update")) return show(RouteView::SetupDevices);
    return go(setupFallThrough(u).value_or("/booth"));
  }
  if (path == "/setup/tariff") return can(u, "tariff:read") ? show(RouteView::Tariff) : go("/booth");
  if (path == "/setup/tariff/lab") return can(u, "tariff:read") ? show(RouteView::TariffLab) : go("/booth");
  if (path == "/setup/site") return can(u, "site:read") ? show(RouteView::Site) : go("/booth");
  if (path == "/setup/users") return can(u, "user:read") ? show(RouteView::Users) : go("/booth");
  if (path == "/setup/roles") return can(u, "role:read") ? show(RouteView::Roles) : go("/booth");
  if (path == "/setup/recycle-bin") return can(u, "recyclebin:read") ? show(RouteView::RecycleBin) : go("/booth");
  if (path == "/setup/logs") return can(u, "log:read") ? show(RouteView::Logs) : go("/booth");
  if (path == "/setup/backup") return can(u, "backup:read") ? show(RouteView::Backup) : go("/booth");
  if (path == "/setup/carwash")
    return core::hasModule(u, "carwash") && can(u, "site:read") ? show(RouteView::SetupCarwash) : go("/");
  if (path == "/profile") return show(RouteView::Profile);
  // An unknown address is not an error: it leads to the landing page.
  return go(landingRoute(u));
}

}  // namespace

Section sectionOf(RouteView v) {
  switch (v) {
    case RouteView::SetupDevices:
    case RouteView::Tariff:
    case RouteView::TariffLab:
    case RouteView::Site:
    case RouteView::Users:
    case RouteView::Roles:
    case RouteView::RecycleBin:
    case RouteView::Logs:
    case RouteView::Backup:
    case RouteView::SetupCarwash:
      return Section::Setup;
    case RouteView::Subscriptions:
    case RouteView::Plans:
      return Section::Subscriptions;
    // A new setup or subscription view must be listed above; default would put it in None without
    // a compiler warning.
    default:
      return Section::None;
  }
}

bool inTariffSection(RouteView v) { return v == RouteView::Tariff || v == RouteView::TariffLab; }

// There is no default, so a compiler can warn when a new RouteView has no name. The names do not
// all follow the enumerator: SetupDevices gives "DeviceSetupView" and Reports just "Reports".
const char* viewName(RouteView v) {
  switch (v) {
    case RouteView::Booth: return "BoothView";
    case RouteView::Validate: return "ValidationDeskView";
    case RouteView::Wash: return "WashView";
    case RouteView::Shifts: return "ShiftsView";
    case RouteView::Drawer: return "DrawerView";
    case RouteView::Reports: return "Reports";
    case RouteView::Subscriptions: return "SubscriptionsView";
    case RouteView::Plans: return "PlansView";
    case RouteView::SetupDevices: return "DeviceSetupView";
    case RouteView::Tariff: return "TariffView";
    case RouteView::TariffLab: return "TariffLabView";
    case RouteView::Site: return "SiteView";
    case RouteView::Users: return "UsersView";
    case RouteView::Roles: return "RolesView";
    case RouteView::RecycleBin: return "RecycleBinView";
    case RouteView::Logs: return "LogsView";
    case RouteView::Backup: return "BackupView";
    case RouteView::SetupCarwash: return "WashSettingsView";
    case RouteView::Profile: return "ProfileView";
  }
  return "";
}

// The first match wins, so a user with both session:read and shift:read lands on /booth. Where
// guard has a condition for the page, it is the same one here; if this one were looser, "/" and
// that page would send the user back and forth.
std::string landingRoute(const User& u) {
  if (can(u, "session:read")) return "/booth";
  if (core::hasModule(u, "validation") && can(u, "validation:create")) return "/validate";
  if (core::hasModule(u, "carwash") && can(u, "carwash:read")) return "/wash";
  if (can(u, "shift:read")) return "/shifts";
  return "/profile";
}

std::optional<std::string> setupFallThrough(const User& u) {
  for (const auto& [path, perm] : kSetupFallThrough) {
    // Skips the page that guard is redirecting from, so the answer is always another page.
    if (std::string(path) == "/setup") continue;
    if (can(u, perm)) return std::string(path);
  }
  return std::nullopt;
}

bool drawerAllowed(const User& u) {
  if (can(u, "drawer:review")) return true;
  if (!u) return false;
  auto test = [&](const std::string& p) { return core::hasPermission(u, p); };
  // If the modules did not come as a list, an empty one stands in. The conditional makes a
  // temporary, which the const reference keeps alive to the end of the function.
  const auto& modules = u->modulesIsList ? u->modules : std::vector<std::string>{};
  return !core::ModuleCatalog::tillsWithGuard(modules, test, core::TillGuard::Read).empty() ||
         !core::ModuleCatalog::tillsWithGuard(modules, test, core::TillGuard::Cash).empty();
}

ResolvedRoute resolveRoute(const std::string& path, const User& u) {
  std::string current = path;
  // With user:read, /users takes two steps and gives "/setup/users" with the Users view: the path
  // returned is the one reached, not the one asked for. The limit of 16 ends a circle of
  // redirects, and /profile is the way out because it has no condition.
  for (int i = 0; i < 16; ++i) {
    Step s = guard(current, u);
    if (s.view) return {current, *s.view};
    current = s.redirect;
  }
  return {"/profile", RouteView::Profile};
}

}  // namespace frame
