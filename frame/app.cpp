#include "frame/app.hpp"

#include "core/api_client.hpp"
#include "core/live_routes.hpp"
#include "core/server_address.hpp"
#include "frame/app_root.hpp"
#include "frame/env.hpp"
#include "frame/session_state.hpp"
#include "frame/translation.hpp"
#include "ui/memo.hpp"

namespace frame {

// What one start of the interface owns: the cache, the live state and its connection, the held
// user and the screens. A reload ("Change server", the crash screen's "Reload") drops all of it
// and builds it again; only the settings file and the cookie jar (the shell's) outlive it.
struct Interface {
  Interface(Services s, ui::Page& page, core::ServerAddressStore& address, core::ApiClient& api,
            core::ClientLog& log, const Features& features)
      : cache(s.clock, [&api](core::RequestId id) { api.cancel(id); }),
        pacer(cache, s.clock),
        liveChannel(api, s.websocket, s.clock, log, live, routes),
        session(page),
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
            .features = features,
            .navigate = {},
            .currentPath = {},
            .reportFailure = [&log](const std::string& kind, const std::string& message) {
              log.logError(kind, message);
            },
            .exporter = s.exporter,
            .updater = s.updater,
            .copyText = s.copyText} {
    env.navigate = [this](const std::string& path) {
      if (AppFrame* f = frame()) f->navigate(path);
    };
    env.currentPath = [this] { return path(); };
    // The live table: the state every interface keeps, then each feature's rows.
    core::addLiveStateRoutes(routes, live);
    core::LiveWiring wiring{routes, live, pacer};
    for (const auto& add : features.liveRoutes) {
      if (add) add(wiring);
    }
    connections.push_back(cache.changed.connect([&page] { page.invalidate(); }));
    connections.push_back(live.changed.connect([&page] { page.invalidate(); }));
  }

  AppFrame* frame() const { return root ? root->frame() : nullptr; }
  std::string path() const { return frame() ? frame()->path() : std::string(); }

  core::ServerCache cache;
  core::LiveState live;
  core::LiveRoutes routes;
  core::InvalidationPacer pacer;
  core::LiveChannel liveChannel;
  SessionState session;
  Env env;
  std::unique_ptr<AppRoot> root;
  std::vector<ui::Connection> connections;
};

struct App::Impl {
  Impl(Services s, ui::PageChannel& channel, Features f)
      : services(s),
        page(channel, [clock = &s.clock](std::function<void()> fn) { clock->schedule(0, std::move(fn)); }),
        address(s.settings, s.http),
        api(s.http),
        log(s.clock, api),
        features(std::move(f)) {
    log.currentPath = [this] { return current ? current->path() : std::string(); };
    // Once per run: page errors, hiding the window and failed requests reach the log.
    log.install(page, api);
    // A failure thrown by a handler nobody caught.
    connections.push_back(page.handlerFailed.connect([this](const std::string& what) {
      log.logError("window_error", what.empty() ? "uncaught error" : what);
    }));
    page.setRoot([this] { return current && current->root ? current->root->render() : ui::nothing(); },
                 [this] {
                   retired.clear();  // their handlers have returned by now
                   if (current && current->root) current->root->sync();
                 });
    startInterface();
  }

  // (Re)starts the interface from nothing but the stored settings: a new cache, live state and
  // held user, in Albanian until a user says otherwise.
  void startInterface() {
    if (current) retired.push_back(std::move(current));
    api.setCsrfToken("");
    TranslationCatalog::builtIn().setLanguage("sq");
    ui::forgetMemos();
    auto next = std::make_unique<Interface>(services, page, address, api, log, features);
    next->root = std::make_unique<AppRoot>(next->env, [this] {
      services.clock.schedule(0, [this] { startInterface(); });
    });
    next->root->onCrash = [this](const std::string& message, const std::string& views) {
      log.logFatal(message.empty() ? "the screen failed to draw" : message, "", {views});
    };
    // The previous interface goes at the next sync, once its handlers have returned; its live
    // channel and timers stop now.
    if (!retired.empty()) retired.back()->liveChannel.stop();
    current = std::move(next);
    current->session.setUser(std::nullopt);
    current->root->start();
  }

  Services services;
  ui::Page page;
  core::ServerAddressStore address;
  core::ApiClient api;
  core::ClientLog log;
  Features features;
  std::unique_ptr<Interface> current;
  std::vector<std::unique_ptr<Interface>> retired;
  std::vector<ui::Connection> connections;
};

App::App(Services services, ui::PageChannel& channel, Features features)
    : impl_(std::make_unique<Impl>(services, channel, std::move(features))) {}
App::~App() = default;

void App::receive(const nlohmann::json& message) { impl_->page.receive(message); }

ui::Page& App::page() { return impl_->page; }

void App::navigate(const std::string& path) {
  if (impl_->current) impl_->current->env.navigate(path);
}

void App::setView(RouteView route, ViewFactory factory) { impl_->features.views[route] = std::move(factory); }

}  // namespace frame
