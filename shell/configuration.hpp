// The compiled-in configuration of the terminal: identity, window, content security policy and
// the asset table the private origin serves.
#pragma once

#include <cstddef>
#include <string>

#include "shell/window.hpp"

namespace shell {

struct Configuration {
  std::string productName;
  std::string version;
  std::string identifier;
  std::string packageName;
  std::string description;
  WindowSettings window;
  std::string contentSecurityPolicy;
  std::string entryUri;
  std::size_t assetCount = 0;
  // The self-updater's build settings: the manifest's https address and the releases' public key
  // (both empty: no update check).
  std::string updateEndpoint;
  std::string updatePublicKey;
};

// Builds the configuration; throws std::runtime_error when the executable's own tables are
// inconsistent (no entry document, an asset the entry document names is missing).
Configuration buildConfiguration();

enum class BuildOutcome { Built, ThreadNotCreated, Failed };

// Builds the configuration on a worker thread named "config-builder" with an 8 MiB stack, and
// joins it. On failure `error` holds the reason.
BuildOutcome buildConfigurationOnWorker(Configuration& out, std::string& error);

inline constexpr std::size_t kConfigThreadStackBytes = 8388608;  // 8 MiB

}  // namespace shell
