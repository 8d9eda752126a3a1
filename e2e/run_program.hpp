// Runs a helper program (xdotool and the like) to its end for the end-to-end tests and benchmarks.
#pragma once

#include <glib.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {

// Its standard output, or an exception with its error output.
inline std::string runProgram(const std::vector<std::string>& args) {
  std::vector<gchar*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
  argv.push_back(nullptr);
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint status = 0;
  GError* error = nullptr;
  if (!g_spawn_sync(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &error)) {
    std::string why = error ? error->message : "spawn failed";
    g_clear_error(&error);
    throw std::runtime_error((args.empty() ? std::string("?") : args[0]) + ": " + why);
  }
  std::string so = out ? out : "", se = err ? err : "";
  g_free(out);
  g_free(err);
  if (!g_spawn_check_wait_status(status, nullptr)) {
    std::string what;
    for (const auto& a : args) what += (what.empty() ? "" : " ") + a;
    throw std::runtime_error(what + " failed: " + se);
  }
  return so;
}

}  // namespace e2e
