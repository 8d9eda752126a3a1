#include "frame/app.hpp"

#include "core/api_client.hpp"
#include "core/live_routes.hpp"
#include "core/server_address.hpp"
#include "frame/app_root.hpp"
#include "frame/env.hpp"
#include "frame/session_state.hpp"

namespace frame {

struct App::Impl {
  Impl(Services s, ui::PageChannel& channel, Features f)
      : services(s),
        page(channel, [clock = &s.clock](std::function<void()> fn) { clock->schedule(0, std::move(fn)); }),
        address(s.settings, s.http),
        api(s.http),
        cache(s.clock, [this](core::RequestId id) { api.cancel(id); }),
        log(s.clock, api),
        pacer(cache, s.clock),
        liveChannel(api, s.websocket, s.clock, log, live, routes),
        session(page),
        features(std::move(f)),
        env{.page = page,
            .clock = s.clock,
            .http = s.http,
            .settings = s.settings,
            .address = address,
            .api = api,
            .cache = cache,
            .log = log,
            .live = live,
            .channel = liveChannel,
            .session = session,
            .run = run,
            .features = features,
            .navigate = {},
            .currentPath = {},
            .reportFailure = [this](const std::string& kind, const std::string& message) {
              log.logError(kind, message);
            }} {
    env.navigate = [this](const std::string& path) {
      if (root && root->frame()) root->frame()->navigate(path);
    };
    env.currentPath = [this]() -> std::string {
      return root && root->frame() ? root->frame()->path() : std::string();
    };
    // The live table: the state every interface keeps, then each feature's rows.
    core::addLiveStateRoutes(routes, live);
    core::LiveWiring wiring{routes, live, pacer};
    for (const auto& add : features.liveRoutes) {
      if (add) add(wiring);
    }
    connections.push_back(cache.changed.connect([this] { page.invalidate(); }));
    connections.push_back(live.changed.connect([this] { page.invalidate(); }));
    log.currentPath = env.currentPath;
    // Once per run: page errors, hiding the window and failed requests reach the log.
    log.install(page, api);
    // A failure thrown by a handler nobody caught.
    connections.push_back(page.handlerFailed.connect([this](const std::string& what) {
      log.logError("window_error", what.empty() ? "uncaught error" : what);
    }));
    page.setRoot([this] { return root ? root->render() : ui::nothing(); },
                 [this] {
                   retired.clear();  // their handlers have returned by now
                   if (root) root->sync();
                 });
    startInterface();
  }

  // (Re)starts the interface from nothing but the stored settings and what the run keeps.
  void startInterface() {
    auto next = std::make_unique<AppRoot>(env, [this] { services.clock.schedule(0, [this] { startInterface(); }); });
    next->onCrash = [this](const std::string& message, const std::string& views) {
      log.logFatal(message.empty() ? "the screen failed to draw" : message, "", {views});
    };
    std::swap(root, next);
    // The previous interface goes at the next sync, once its handlers have returned.
    if (next) retired.push_back(std::move(next));
    api.setCsrfToken("");
    session.setUser(std::nullopt);
    root->start();
  }

  Services services;
  ui::Page page;
  core::ServerAddressStore address;
  core::ApiClient api;
  core::ServerCache cache;
  core::ClientLog log;
  core::LiveState live;
  core::LiveRoutes routes;
  core::InvalidationPacer pacer;
  core::LiveChannel liveChannel;
  SessionState session;
  RunState run;
  Features features;
  Env env;
  std::unique_ptr<AppRoot> root;
  std::vector<std::unique_ptr<AppRoot>> retired;
  std::vector<ui::Connection> connections;
};

App::App(Services services, ui::PageChannel& channel, Features features)
    : impl_(std::make_unique<Impl>(services, channel, std::move(features))) {}
App::~App() = default;

void App::receive(const nlohmann::json& message) { impl_->page.receive(message); }

ui::Page& App::page() { return impl_->page; }

void App::setView(RouteView route, ViewFactory factory) { impl_->features.views[route] = std::move(factory); }

}  // namespace frame
