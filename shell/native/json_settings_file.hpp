// The per-user settings file: one JSON object in the terminal's data directory.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "core/settings_file.hpp"

namespace shell {

// File names inside the data directory.
inline constexpr const char* kBackendConfigFileName = "backend-config.json";
inline constexpr const char* kCookieJarFileName = "cookies.txt";

// The per-user data directory of the terminal: $XDG_DATA_HOME (when absolute; otherwise
// ~/.local/share) followed by "/com.varnell.desktop". Read afresh on every call.
std::string dataDirectory();
std::string backendConfigPath();  // dataDirectory() + "/backend-config.json"
std::string cookieJarPath();      // dataDirectory() + "/cookies.txt"

class JsonSettingsFile : public core::SettingsFile {
 public:
  // Reads the file at once. A missing file is an empty one; an unreadable or damaged file
  // (not JSON, or JSON that is not an object) is treated as empty and reported as a warning.
  explicit JsonSettingsFile(std::string path);

  std::optional<nlohmann::json> get(const std::string& key) const override;
  void set(const std::string& key, nlohmann::json value) override;
  void remove(const std::string& key) override;
  // Creates the directory if needed and replaces the file atomically (temporary file, then
  // rename), readable by the user only. Throws std::runtime_error when that fails.
  void save() override;

  const std::string& path() const { return path_; }

 private:
  std::string path_;
  nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace shell
