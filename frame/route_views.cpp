// The composition root: which view each route shows, which parts of the frame the features fill,
// and the features' rows of the live table. This is the one place that knows the feature folders.
#include "admin/backup_view.hpp"
#include "admin/logs_view.hpp"
#include "admin/recycle_bin_view.hpp"
#include "admin/roles_view.hpp"
#include "admin/users_view.hpp"
#include "booth/booth_view.hpp"
#include "booth/booth_queries.hpp"
#include "booth/device_strip.hpp"
#include "cash/drawer_view.hpp"
#include "cash/shift_records.hpp"
#include "cash/shift_toggle.hpp"
#include "cash/shifts_view.hpp"
#include "frame/features.hpp"
#include "frame/profile_view.hpp"
#include "reports/reports_view.hpp"
#include "site/setup_view.hpp"
#include "site/site_view.hpp"
#include "subscriptions/plans_view.hpp"
#include "subscriptions/subscriptions_view.hpp"
#include "tariff/tariff_lab_view.hpp"
#include "tariff/tariff_view.hpp"
#include "validation/validation_desk_view.hpp"
#include "wash/wash_settings_view.hpp"
#include "wash/wash_view.hpp"

namespace frame {

namespace {
// Gives a factory that builds a View when called, so no view exists until its route needs it. View
// must derive from RoutedView and have a constructor taking Env&; the unique_ptr<View> then
// converts to the base pointer, and the virtual destructor lets the base pointer delete it.
template <class View>
ViewFactory factory() {
  return [](Env& env) { return std::make_unique<View>(env); };
}
}  // namespace

// Every RouteView that resolveRoute can return has an entry here, 19 in all. The compiler does not
// check this, so a new RouteView needs a line here as well as its rule in frame/routes.cpp.
Features defaultFeatures() {
  Features f;
  f.views[RouteView::Booth] = factory<booth::BoothView>();
  f.views[RouteView::Drawer] = factory<cash::DrawerView>();
  f.views[RouteView::Shifts] = factory<cash::ShiftsView>();
  f.views[RouteView::Profile] = factory<ProfileView>();
  f.views[RouteView::Reports] = factory<reports::ReportsView>();
  f.views[RouteView::Tariff] = factory<tariff::TariffView>();
  f.views[RouteView::TariffLab] = factory<tariff::TariffLabView>();
  f.views[RouteView::RecycleBin] = factory<admin::RecycleBinView>();
  f.views[RouteView::Logs] = factory<admin::LogsView>();
  f.views[RouteView::Backup] = factory<admin::BackupView>();
  f.views[RouteView::Users] = factory<admin::UsersView>();
  f.views[RouteView::Roles] = factory<admin::RolesView>();
  f.views[RouteView::SetupDevices] = factory<site::SetupView>();
  f.views[RouteView::Site] = factory<site::SiteView>();
  f.views[RouteView::Plans] = factory<subscriptions::PlansView>();
  f.views[RouteView::Subscriptions] = factory<subscriptions::SubscriptionsView>();
  f.views[RouteView::Validate] = factory<validation::ValidationDeskView>();
  f.views[RouteView::SetupCarwash] = factory<wash::WashSettingsView>();
  f.views[RouteView::Wash] = factory<wash::WashView>();
  // Functions stored for later, not calls: nothing is built or registered while this table is
  // filled.
  f.shiftToggle = cash::makeShiftToggle;
  f.deviceStrip = booth::makeDeviceStrip;
  // A list, unlike the two single slots above: each feature appends its own function, which is
  // later called with the live wiring (routes, state and pacer).
  f.liveRoutes.push_back(booth::addLiveRoutes);
  f.liveRoutes.push_back(cash::addLiveRoutes);
  return f;
}

}  // namespace frame
