#include "frame/app.hpp"


#include "booth/device_strip.hpp"
#include "cash/shift_toggle.hpp"
#include "core/api_client.hpp"
#include "core/server_address.hpp"
#include "frame/app_root.hpp"
#include "frame/env.hpp"
#include "frame/session_state.hpp"

namespace frame {

struct App::Impl {
  Impl(Services s, ui::PageChannel& channel)
      : services(s),
        page(channel, [clock = &s.clock](std::function<void()> fn) { clock->schedule(0, std::move(fn)); }),
        address(s.settings, s.http),
        api(s.http),
        cache(s.clock, [this](core::RequestId id) { api.cancel(id); }),
        log(s.clock, api),
        session(page),
        env{.page = page,
            .clock = s.clock,
            .http = s.http,
            .settings = s.settings,
            .address = address,
            .api = &api,
            .cache = &cache,
            .log = &log,
            .live = &live,
            .channel = nullptr,
            .session = &session,
            .run = &run,
            .views = &views,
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
    if (s.websocket) {
      liveChannel = std::make_unique<core::LiveChannel>(api, *s.websocket, s.clock, cache, log, live);
      env.channel = liveChannel.get();
    }
    env.deviceStrip = booth::makeDeviceStrip;
    env.shiftToggle = cash::makeShiftToggle;
    cache.onChange = [this] { page.invalidate(); };
    live.addListener([this] { page.invalidate(); });
    log.currentPath = env.currentPath;
    // Once per run: page errors, hiding the window and failed requests reach the log.
    log.install(page, api);
    // A failure thrown by a handler nobody caught.
    page.onHandlerFailure = [this](const std::string& what) {
      log.logError("window_error", what.empty() ? "uncaught error" : what);
    };
    page.setRoot([this] { return root ? root->render() : ui::nothing(); });
    startInterface();
  }

  // (Re)starts the interface from nothing but the stored settings and what the run keeps.
  void startInterface() {
    auto next = std::make_unique<AppRoot>(env, [this] { services.clock.schedule(0, [this] { startInterface(); }); });
    next->onCrash = [this](const std::string& message, const std::string& views) {
      log.logFatal(message.empty() ? "the screen failed to draw" : message, "", {views});
    };
    std::swap(root, next);
    if (next) retired.push_back(std::move(next));
    api.setCsrfToken("");
    session.setUser(std::nullopt);
    root->start();
    // Views of the previous interface go once their handlers have returned.
    services.clock.schedule(0, [this] { retired.clear(); });
  }

  Services services;
  ui::Page page;
  core::ServerAddressStore address;
  core::ApiClient api;
  core::ServerCache cache;
  core::ClientLog log;
  core::LiveState live;
  std::unique_ptr<core::LiveChannel> liveChannel;
  SessionState session;
  RunState run;
  ViewFactories views = defaultViewFactories();
  Env env;
  std::unique_ptr<AppRoot> root;
  std::vector<std::unique_ptr<AppRoot>> retired;
};

App::App(Services services, ui::PageChannel& channel) : impl_(std::make_unique<Impl>(services, channel)) {}
App::~App() = default;

void App::receive(const nlohmann::json& message) { impl_->page.receive(message); }

ui::Page& App::page() { return impl_->page; }

void App::setView(RouteView route, ViewFactory factory) { impl_->views[route] = std::move(factory); }

}  // namespace frame
