#include "frame/app.hpp"

#include <iostream>

#include "core/server_address.hpp"
#include "frame/app_root.hpp"
#include "frame/env.hpp"

namespace frame {

struct App::Impl {
  Impl(Services s, ui::PageChannel& channel)
      : services(s),
        page(channel, [clock = &s.clock](std::function<void()> fn) { clock->schedule(0, std::move(fn)); }),
        address(s.settings, s.http),
        env{page, s.clock, s.http, s.settings, address, [](const std::string& kind, const std::string& message) {
              std::cerr << "varnell: " << kind << ": " << message << '\n';
            }} {
    page.setRoot([this] { return root ? root->render() : ui::nothing(); });
    startInterface();
  }

  // (Re)starts the interface from nothing but the stored settings.
  void startInterface() {
    auto next = std::make_unique<AppRoot>(env, [this] { startInterface(); });
    std::swap(root, next);
    if (next) retired.push_back(std::move(next));
    root->start();
    // Views of the previous interface go once their handlers have returned.
    services.clock.schedule(0, [this] { retired.clear(); });
  }

  Services services;
  ui::Page page;
  core::ServerAddressStore address;
  Env env;
  std::unique_ptr<AppRoot> root;
  std::vector<std::unique_ptr<AppRoot>> retired;
};

App::App(Services services, ui::PageChannel& channel) : impl_(std::make_unique<Impl>(services, channel)) {}
App::~App() = default;

void App::receive(const nlohmann::json& message) { impl_->page.receive(message); }

ui::Page& App::page() { return impl_->page; }

}  // namespace frame
