// A settings file kept in memory, for tests; it can be told to fail on save.
#pragma once

#include <stdexcept>

#include "core/settings_file.hpp"

namespace core::testing {

class MemorySettings : public SettingsFile {
 public:
  std::optional<nlohmann::json> get(const std::string& key) const override {
    const auto& src = pending.is_object() ? pending : saved;
    auto i = src.find(key);
    if (i == src.end()) return std::nullopt;
    return *i;
  }
  void set(const std::string& key, nlohmann::json value) override {
    if (!pending.is_object()) pending = saved;
    pending[key] = std::move(value);
  }
  void remove(const std::string& key) override {
    if (!pending.is_object()) pending = saved;
    pending.erase(key);
  }
  void save() override {
    ++saves;
    if (failSave) throw std::runtime_error("disk full");
    if (pending.is_object()) saved = pending;
    pending = nullptr;
  }

  nlohmann::json saved = nlohmann::json::object();  // what is on disk
  nlohmann::json pending;                           // changes not yet saved
  bool failSave = false;
  int saves = 0;
};

}  // namespace core::testing
