#include "frame/app_root.hpp"

#include "core/server_address.hpp"
#include "frame/translation.hpp"

namespace frame {

using namespace ui;

AppRoot::AppRoot(Env& env, std::function<void()> reloadInterface) : env_(env), reload_(std::move(reloadInterface)) {}

void AppRoot::start() {
  stage_ = Stage::Loading;
  env_.render();
  std::optional<std::string> stored = env_.address.loadBackendUrl();
  if (!stored) {
    stage_ = Stage::Connect;
    connect_ = std::make_unique<ConnectView>(env_, [this](const std::string& a) { connected(a); });
    connect_->shown();
  } else {
    connected(*stored);
  }
  env_.render();
}

void AppRoot::connected(const std::string& address) {
  serverBaseUrl_ = core::stripOneTrailingSlash(address);
  stage_ = Stage::Server;
  changeServer_ = std::make_unique<ChangeServerButton>(env_, reload_);
  // The connect view may be the caller; it goes once this handler has returned.
  if (connect_) env_.clock.schedule(0, [this] { connect_.reset(); });
  env_.render();
}

Element AppRoot::render() {
  switch (stage_) {
    case Stage::Loading:
      return div(cls("center-screen"), p(cls("loading"), "loading…"));
    case Stage::Connect:
      return connect_ ? connect_->render() : div(cls("center-screen"), p(cls("loading"), "loading…"));
    case Stage::Server:
      return div(cls("center-screen"),
                 div(cls("server-card"), h1(cls("brand"), "VARNELL"),
                     p(cls("server-address"), testId("server-address"), serverBaseUrl_),
                     changeServer_->render()));
  }
  return nothing();
}

}  // namespace frame
