/*
 * Runs a SimServer on its own thread and main context, so a test can block on it from another
 * thread. The server is built, run and destroyed on that thread: the constructor waits for a
 * promise that reports the start, invoke() passes closures to the context, and the destructor
 * stops the loop and joins.
 */
#include "sim/testing/sim_host.hpp"

#include <stdexcept>

#include "sim/server.hpp"
#include "sim/sim.hpp"

namespace sim::testing {

Options quietOptions() {
  Options o;
  o.port = 0;
  o.seed = 42;
  o.traffic = false;
  o.timeScale = 0;
  o.printPasswords = false;
  return o;
}

SimHost::SimHost(Options options) {
  context_ = g_main_context_new();
  loop_ = g_main_loop_new(context_, FALSE);
  auto started = std::make_shared<std::promise<std::string>>();
  auto ready = started->get_future();
  thread_ = std::thread([this, options, started] {
    // Must precede building the server, so that GLib async work started on this thread uses this
    // context, not the global one.
    g_main_context_push_thread_default(context_);
    std::unique_ptr<SimServer> server;
    std::string error;
    try {
      server = std::make_unique<SimServer>(options);
      if (!server->listen(&error)) server.reset();
    } catch (const std::exception& e) {
      error = e.what();
      server.reset();
    }
    server_ = server.get();
    if (server) port_ = server->port();
    // Set after server_ and port_, so both are visible once the constructor's get() returns. Empty
    // text means success.
    started->set_value(server ? std::string() : "demo site did not start: " + error);
    if (server) g_main_loop_run(loop_);
    server.reset();
    // Let closing connections finish their last callbacks before the context goes.
    while (g_main_context_iteration(context_, FALSE)) {
    }
    g_main_context_pop_thread_default(context_);
  });
  const std::string error = ready.get();
  if (!error.empty()) {
    // A throwing constructor runs no destructor, and destroying a joinable std::thread ends the
    // process, so everything is released here.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    throw std::runtime_error(error);
  }
}

SimHost::~SimHost() {
  // Queued on the context because a direct quit made before the thread reaches g_main_loop_run
  // would be lost.
  g_main_context_invoke(context_, [](gpointer loop) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
  }, loop_);
  thread_.join();
  g_main_loop_unref(loop_);
  g_main_context_unref(context_);
}

std::string SimHost::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

void SimHost::invoke(std::function<void(Sim&)> fn) {
  struct Call {
    std::function<void(Sim&)> fn;
    SimServer* server;
    std::promise<void> done;
  };
  // Shared with the server thread, which may still be leaving the call when this one wakes.
  auto* call = new std::shared_ptr<Call>(new Call{std::move(fn), server_, {}});
  auto finished = (*call)->done.get_future();
  g_main_context_invoke_full(
      context_, G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto& c = **static_cast<std::shared_ptr<Call>*>(data);
        try {
          c.fn(c.server->sim());
          c.done.set_value();
        } catch (...) {
          c.done.set_exception(std::current_exception());
        }
        return G_SOURCE_REMOVE;
      },
      call, [](gpointer data) { delete static_cast<std::shared_ptr<Call>*>(data); });
  // Blocks until `fn` has run, and rethrows here whatever it threw.
  finished.get();
}

}  // namespace sim::testing
