// A per-user JSON key-value file (the shell keeps backend-config.json in its data directory).
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace core {

class SettingsFile {
 public:
  virtual ~SettingsFile() = default;
  virtual std::optional<nlohmann::json> get(const std::string& key) const = 0;
  virtual void set(const std::string& key, nlohmann::json value) = 0;
  virtual void remove(const std::string& key) = 0;
  // Writes the file now (atomically). Throws std::runtime_error when it cannot be written.
  virtual void save() = 0;
};

}  // namespace core
