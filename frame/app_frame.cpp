/*
 * Keeps a signed-in user's window in step with the current address and the user's rights.
 * navigate() only settles path_ and view_ and asks for a draw, sync() creates and destroys the
 * objects that depend on them, and render() builds elements from what is there without changing
 * state. That split lets a view's own handler navigate away, because the view is destroyed in
 * sync(), not inside the call. Rights are read from env_.session at each pass, so links, tabs and
 * optional parts follow a changed user. The feature factories in env_.features supply the views,
 * the shift toggle and the device strip.
 */
#include "frame/app_frame.hpp"

#include "frame/elements.hpp"
#include "core/cache_keys.hpp"
#include "core/json_fields.hpp"
#include "core/module_catalog.hpp"
#include "frame/features.hpp"
#include "frame/header_controls.hpp"
#include "frame/live_status_pill.hpp"
#include "frame/routed_view.hpp"
#include "frame/session_state.hpp"
#include "frame/translation.hpp"

namespace frame {

using namespace ui;

namespace {

// Shown in the tab bar as "app v0.2.0"; app_frame_test.cpp expects that exact text, so the two
// change together.
constexpr const char* kShellVersion = "0.2.0";

// True for the prefix itself or an address below it. With prefix "/setup", "/setup/site" matches
// because the character at index 6 is '/', while "/setups" has 's' there and does not. The size
// test comes first and keeps that index in range.
bool isUnder(const std::string& path, const std::string& prefix) {
  return path == prefix || (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
                            path[prefix.size()] == '/');
}

// GET /api/version: the server's build identity, read once and kept for the run.
core::QuerySpec<std::string> serverVersionQuery(core::ApiClient& api) {
  core::CacheOptions options;
  options.keepForRun = true;
  // An answer without a readable buildVersion becomes an empty string, which versionLabels()
  // leaves undrawn.
  return {core::keys::version(), [&api](core::ApiCallback done) { return api.get("/api/version", std::move(done)); },
          [](const nlohmann::json& answer) { return core::fields::text(answer, "buildVersion").value_or(""); }, options};
}

}  // namespace

AppFrame::AppFrame(Env& env, std::function<void()> signOut, std::function<void()> reloadInterface)
    : env_(env), signOut_(std::move(signOut)), reload_(std::move(reloadInterface)) {
  // Takes the member reload_, since the parameter has already been moved from.
  changeServer_ = std::make_unique<ChangeServerButton>(env_, reload_);
}

// The channel belongs to the interface, not to the frame, so it would go on running after sign-out
// if the frame did not stop it here.
AppFrame::~AppFrame() { env_.channel.stop(); }

bool AppFrame::mayReceiveFeed() const {
  const auto& u = env_.session.user();
  if (!u) return false;
  // A modules field that did not arrive as a list counts as no modules; the permissions are still
  // asked one by one.
  return core::ModuleCatalog::mayReceiveFeed(u->modulesIsList ? u->modules : std::vector<std::string>{},
                                             [&](const std::string& p) { return core::hasPermission(u, p); });
}

void AppFrame::navigate(const std::string& path) {
  const ResolvedRoute route = resolveRoute(path, env_.session.user());
  // The flag is only raised here and never lowered, so a second navigation to the same place
  // before the next sync does not cancel a pending change. A new path with the same view also
  // counts; an unchanged pair keeps the view and its state.
  if (route.path != path_ || !view_ || *view_ != route.view) routeChanged_ = true;
  path_ = route.path;
  view_ = route.view;
  env_.render();
}

// Before the first navigation path_ is empty and "/" stands in for it. If the guards give the same
// path and view as before, the routed view is kept.
void AppFrame::reevaluate() { navigate(path_.empty() ? "/" : path_); }

void AppFrame::setSigningOut(bool on) {
  signingOut_ = on;
  env_.render();
}

// Runs repeatedly while the frame is shown, so each step must be harmless when nothing has
// changed: parts are built only when absent and the routed view only when the route changed.
void AppFrame::sync() {
  // The live channel runs while the frame is shown, enabled when the user may receive it.
  env_.channel.start(mayReceiveFeed());
  const auto& s = env_.session;
  const Features& features = env_.features;

  if (routeChanged_) {
    // Lowered before the factory runs, so a view that navigates while being built raises it again
    // and the next sync handles that.
    routeChanged_ = false;
    routed_.reset();  // the old view's handlers have returned by now
    if (view_) {
      // A route without a usable factory leaves routed_ empty, and routedView() draws the view's
      // name instead.
      auto it = features.views.find(*view_);
      if (it != features.views.end() && it->second) routed_ = it->second(env_);
    }
    // The target must match the id render() gives the main element.
    env_.effect("scrollTop", "main-region");
  }
  // The header's shift toggle and the footer's strip follow the user's rights.
  if (s.can("shift:read") && features.shiftToggle) {
    // Kept from one sync to the next, so its state lasts as long as the right does. Losing the
    // right destroys it, and a later grant starts a fresh one.
    if (!shiftToggle_) shiftToggle_ = features.shiftToggle(env_);
  } else {
    shiftToggle_.reset();
  }
  if (s.can("device:read") && features.deviceStrip) {
    if (!deviceStrip_) deviceStrip_ = features.deviceStrip(env_);
  } else {
    deviceStrip_.reset();
  }
  if (s.can("site:read") && view_ && sectionOf(*view_) == Section::Setup) {
    // Watched from the first visit to Setup; active() prevents a new watch at each sync, and the
    // handle stays when the user leaves the section.
    if (!serverVersion_.active()) serverVersion_ = env_.cache.watch(serverVersionQuery(env_.api));
  }
  // Comes last so that a part built in this pass is synced in the same pass.
  for (RoutedView* v : {routed_.get(), shiftToggle_.get(), deviceStrip_.get()}) {
    if (v) v->sync();
  }
}

Element AppFrame::navigation() const {
  struct Entry {
    const char* key;
    const char* path;
    bool shown;
  };
  const auto& s = env_.session;
  auto anyOf = [&](std::initializer_list<const char*> perms) {
    for (const char* p : perms) {
      if (s.can(p)) return true;
    }
    return false;
  };
  // Where a module is named, both it and the permission are needed: carwash:read on a site without
  // the module shows no wash entry.
  const Entry entries[] = {
      {"nav.booth", "/booth", s.can("session:read")},
      {"nav.shifts", "/shifts", s.can("shift:read")},
      {"nav.validate", "/validate", s.hasModule("validation") && s.can("validation:create")},
      {"nav.wash", "/wash", s.hasModule("carwash") && s.can("carwash:read")},
      {"nav.drawer", "/drawer", anyOf({"drawer:create", "drawer:review"})},
      {"nav.subscriptions", "/subscriptions", anyOf({"subscription:read", "subscription:plan"})},
      {"nav.reports", "/reports", s.can("report:read")},
      {"nav.setup", "/setup",
       anyOf({"site:update", "tariff:read", "site:read", "user:read", "role:read", "recyclebin:read", "log:read",
              "backup:read", "shift:read"})},
  };
  std::vector<Element> links;
  for (const auto& e : entries) {
    if (!e.shown) continue;
    // Addresses below an entry mark it too, so "/setup/backup" keeps the Setup link current.
    bool current = isUnder(path_, e.path);
    std::string target = e.path;
    links.push_back(button(type("button"), cls(std::string("nav-link") + (current ? " nav-current" : "")),
                           when(current, attr("aria-current", "page")),
                           onClick("nav.go", target, [this, target] { env_.navigate(target); }), t(e.key)));
  }
  return nav(cls("main-nav"), ariaLabel("main"), std::move(links));
}

Element AppFrame::header() const {
  const auto& u = env_.session.user();
  std::string who = u ? u->username + " · " + u->roleName : "";
  // The status pill depends on the same test sync() passes to the channel, so a user without the
  // feed sees no live status.
  return make("header", cls("app-header"), island("app-header"), div(cls("brand"), "▮ VARNELL"), navigation(),
              div(cls("header-right"), shiftToggle_ ? shiftToggle_->render() : nothing(), languageSwitch(env_),
                  themeSwitch(env_), fontScaleControl(env_), mayReceiveFeed() ? liveStatusPill(env_.live) : nothing(),
                  button(type("button"), cls(std::string("nav-link profile-link") + (path_ == "/profile" ? " nav-current" : "")),
                         title(t("nav.profile")), testId("profile-link"),
                         onClick("nav.profile", [this] { env_.navigate("/profile"); }), who),
                  button(type("button"), cls(buttonClass(ButtonKind::Ghost, ButtonSize::Small)), disabled(signingOut_),
                         attr("aria-busy", signingOut_ ? "true" : "false"), testId("logout"),
                         onClick("header.logout", [this] { signOut_(); }), t("common.logout"))));
}

Element AppFrame::versionLabels() const {
  std::vector<Element> labels;
  if (env_.session.can("site:read")) {
    // data() is null while there is no answer to show, so the label is left out rather than drawn
    // empty.
    if (const std::string* v = serverVersion_.data(); v && !v->empty())
      labels.push_back(span(cls("version-label"), testId("server-version"), *v));
  }
  labels.push_back(span(cls("version-label"), testId("app-version"), std::string("app v") + kShellVersion));
  labels.push_back(changeServer_->render());
  return div(cls("tab-bar-right"), std::move(labels));
}

namespace {
struct Tab {
  const char* key;
  const char* path;
  bool shown;
  // Set for a tab whose path is also the start of its neighbours' paths: without it "/setup" would
  // be marked current on "/setup/tariff" as well.
  bool exact;
};

Element tabBar(const std::string& current, const std::vector<Tab>& tabs, std::function<void(std::string)> go,
               Element right, const char* testIdText) {
  std::vector<Element> links;
  for (const auto& tab : tabs) {
    if (!tab.shown) continue;
    bool on = tab.exact ? current == tab.path : isUnder(current, tab.path);
    std::string target = tab.path;
    // Each handler holds its own copies of go and target, because it runs after this function has
    // returned.
    links.push_back(button(type("button"), cls(std::string("tab") + (on ? " tab-current" : "")),
                           when(on, attr("aria-current", "page")),
                           onClick("tab.go", target, [go, target] { go(target); }), t(tab.key)));
  }
  return div(cls("tab-bar"), testId(testIdText), div(cls("tabs"), std::move(links)), std::move(right));
}
}  // namespace

Element AppFrame::setupTabBar() const {
  const auto& s = env_.session;
  // The tariff tab is not exact, so it stays current on "/setup/tariff/lab", where the second bar
  // tells the two pages apart.
  return tabBar(path_,
                {{"nav.devices", "/setup", s.can("site:update"), true},
                 {"nav.tariff", "/setup/tariff", s.can("tariff:read"), false},
                 {"nav.site", "/setup/site", s.can("site:read"), false},
                 {"nav.users", "/setup/users", s.can("user:read"), false},
                 {"nav.roles", "/setup/roles", s.can("role:read"), false},
                 {"nav.recycleBin", "/setup/recycle-bin", s.can("recyclebin:read"), false},
                 {"nav.logs", "/setup/logs", s.can("log:read"), false},
                 {"nav.backup", "/setup/backup", s.can("backup:read"), false},
                 {"nav.carwash", "/setup/carwash", s.hasModule("carwash") && s.can("site:read"), false}},
                [this](std::string p) { env_.navigate(p); }, versionLabels(), "setup-tabs");
}

Element AppFrame::tariffTabBar() const {
  // Neither tab asks for a permission here; render() adds this bar only for views in the tariff
  // section.
  return tabBar(path_, {{"nav.tariff", "/setup/tariff", true, true}, {"nav.tariffLab", "/setup/tariff/lab", true, false}},
                [this](std::string p) { env_.navigate(p); }, nothing(), "tariff-tabs");
}

Element AppFrame::subscriptionsTabBar() const {
  const auto& s = env_.session;
  return tabBar(path_,
                {{"nav.subscriptions", "/subscriptions", s.can("subscription:read"), true},
                 {"nav.plans", "/subscriptions/plans", s.can("subscription:plan"), false}},
                [this](std::string p) { env_.navigate(p); }, nothing(), "subscriptions-tabs");
}

Element AppFrame::routedView() const {
  if (!view_) return nothing();
  // Between navigate() and the next sync() this is still the previous view, although view_ already
  // names the new one.
  if (routed_) return routed_->render();
  // Views that are not built yet show their name.
  return div(cls("view placeholder-view"), testId("placeholder"), h1(cls("view-title"), viewName(*view_)));
}

Element AppFrame::render() const {
  Element content = div(cls("routed"));
  if (view_) {
    Section section = sectionOf(*view_);
    if (section == Section::Setup) content.addChild(setupTabBar());
    if (section == Section::Subscriptions) content.addChild(subscriptionsTabBar());
    // A separate test, not an alternative: a tariff view in Setup gets the Setup bar and this one
    // below it.
    if (inTariffSection(*view_)) content.addChild(tariffTabBar());
  }
  content.addChild(routedView());
  Element footer = make("footer", cls("app-footer"), island("app-footer"), testId("footer"),
                        deviceStrip_ ? deviceStrip_->render() : nothing());
  return div(cls("app-frame"), header(), make("main", id("main-region"), cls("app-main"), std::move(content)),
             std::move(footer));
}

// Uses fixed English text and takes no Env, so it can be drawn without the frame, the session or
// the translations. An empty message leaves out the detail block.
Element crashScreen(const std::string& message, std::function<void()> reload) {
  return div(cls("crash-screen"), role("alert"), h1(cls("crash-title"), "Something went wrong"),
             p("The screen crashed and has been reported. Try reloading."),
             message.empty() ? nothing() : pre(cls("crash-message"), message),
             button(type("button"), cls("crash-reload"), onClick("crash.reload", std::move(reload)), "Reload"));
}

}  // namespace frame
