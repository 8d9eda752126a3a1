// Runs the demo site on its own thread and main context, listening on a free loopback port, so
// tests and benchmarks in this process talk to it over real HTTP and WebSocket connections.
#pragma once

#include <glib.h>

#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "sim/options.hpp"

namespace sim {
class Sim;
class SimServer;
}  // namespace sim

namespace sim::testing {

// Port 0, seed 42, no traffic, the site clock frozen (it moves only when told), no printing.
Options quietOptions();

class SimHost {
 public:
  explicit SimHost(Options options = quietOptions());
  ~SimHost();
  SimHost(const SimHost&) = delete;
  SimHost& operator=(const SimHost&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const;

  // Runs `fn` on the server's thread with the site and waits for its result.
  template <class F>
  auto run(F&& fn) -> std::invoke_result_t<F, Sim&> {
    using R = std::invoke_result_t<F, Sim&>;
    if constexpr (std::is_void_v<R>) {
      invoke([&](Sim& s) { fn(s); });
    } else {
      std::optional<R> out;
      invoke([&](Sim& s) { out.emplace(fn(s)); });
      return std::move(*out);
    }
  }

 private:
  void invoke(std::function<void(Sim&)> fn);

  std::thread thread_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  SimServer* server_ = nullptr;
  int port_ = 0;
};

}  // namespace sim::testing
