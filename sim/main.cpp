// varnell-sim: a stand-in Varnell server with a seeded site and moving traffic.
#include <glib-unix.h>
#include <glib.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "sim/seed.hpp"
#include "sim/server.hpp"
#include "sim/sim.hpp"

namespace {

// GLib calls this from the main loop rather than inside the signal handler, so ordinary calls such
// as g_main_loop_quit are allowed here.
gboolean quitLoop(gpointer loop) {
  g_main_loop_quit(static_cast<GMainLoop*>(loop));
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // An unset variable becomes nullopt and an empty one an empty string; parseOptions treats both
  // as not given.
  auto parsed = sim::parseOptions(args, [](const std::string& name) -> std::optional<std::string> {
    const char* v = std::getenv(name.c_str());
    return v ? std::optional<std::string>(v) : std::nullopt;
  });
  // Exit codes: 0 after help, 2 for a bad command line, 1 when the server cannot be built or
  // cannot listen.
  if (std::holds_alternative<sim::HelpRequested>(parsed)) {
    std::fputs(sim::usageText().c_str(), stdout);
    return 0;
  }
  if (auto* error = std::get_if<std::string>(&parsed)) {
    std::fprintf(stderr, "varnell-sim: %s\n%s", error->c_str(), sim::usageText().c_str());
    return 2;
  }
  const sim::Options options = std::get<sim::Options>(parsed);

  // Declared outside the try block so that the server outlives it.
  std::unique_ptr<sim::SimServer> server;
  try {
    server = std::make_unique<sim::SimServer>(options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "varnell-sim: %s\n", e.what());
    return 1;
  }
  std::string error;
  if (!server->listen(&error)) {
    std::fprintf(stderr, "varnell-sim: cannot listen on 127.0.0.1:%d: %s\n", options.port,
                 error.c_str());
    return 1;
  }

  const sim::Sim& site = server->sim();
  std::printf("Varnell demo site: seed %llu, %d cars inside, traffic %s, time scale %g\n",
              (unsigned long long)site.seed(), site.insideCount(),
              options.traffic ? "on" : "off", options.timeScale);
  if (options.printPasswords) {
    std::printf("demo users (demo data, not secrets):\n");
    for (const auto& u : sim::demoUsers()) {
      // Either the user's own entry or "*" counts, so a password that was given is never printed,
      // only the demo default.
      const bool overridden =
          options.passwords.count(u.username) > 0 || options.passwords.count("*") > 0;
      std::printf("  %-11s %-17s %s\n", u.username.c_str(),
                  overridden ? "(password given)" : u.defaultPassword.c_str(), u.roleName.c_str());
    }
    std::printf("\n");
  }
  // Asks the server for the port, because options.port may be 0, meaning any free one.
  std::printf("listening on http://127.0.0.1:%d\n", server->port());
  // Output to a pipe is buffered, so without the flush a program waiting for this line might not
  // see it until exit.
  std::fflush(stdout);

  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  g_unix_signal_add(SIGINT, &quitLoop, loop);
  g_unix_signal_add(SIGTERM, &quitLoop, loop);
  g_main_loop_run(loop);
  g_main_loop_unref(loop);
  // Destroyed here, once the loop has ended, rather than during the return from main.
  server.reset();
  return 0;
}
