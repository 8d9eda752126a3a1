// Small things every end-to-end test needs: where artefacts go and whether a display exists.
#pragma once

#include <cstdlib>
#include <filesystem>

namespace e2e {

// ARTEFACTS_DIR when set, else the build's artefacts folder; created when missing.
inline std::filesystem::path artefactsDir() {
  const char* env = std::getenv("ARTEFACTS_DIR");
  std::filesystem::path dir = env && *env ? std::filesystem::path(env) : std::filesystem::path(VARNELL_ARTEFACTS_DIR);
  std::filesystem::create_directories(dir);
  return dir;
}

inline bool haveDisplay() {
  const char* x = std::getenv("DISPLAY");
  const char* w = std::getenv("WAYLAND_DISPLAY");
  return (x && *x) || (w && *w);
}

}  // namespace e2e
