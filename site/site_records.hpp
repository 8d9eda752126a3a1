// The site's configuration as the terminal reads it, the settings form and the bodies built from
// it, and the entry presence gate's two bypass flags.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace site {

// GET /api/site-config. Every member is read tolerantly: a missing or wrongly typed one is absent
// (switches), null (capacity, texts) or an empty list (modules).
struct SiteConfig {
  std::optional<std::int64_t> capacity;  // nothing: no limit
  std::optional<bool> exitVoucherDefault;
  std::optional<bool> reserveSubscriberSpots;
  std::optional<bool> anprEntryEnabled;
  // What can be switched on at this site, what the administrator switched on, and what is in
  // force (computed by the server; also what the signed-in user reports).
  std::vector<std::string> modulesEntitled;
  std::vector<std::string> modulesActivated;
  std::vector<std::string> modules;
  std::optional<std::string> parkName, operatorName, nius, address, phone, email;
  std::optional<bool> bypassPresenceRadar;
  std::optional<bool> bypassPresenceCamera;

  // Not an object: nothing.
  static std::optional<SiteConfig> fromJson(const nlohmann::json& answer);
  bool operator==(const SiteConfig&) const = default;
};

// The three module lists of a configuration answer.
struct ModuleLists {
  std::vector<std::string> entitled;
  std::vector<std::string> activated;
  std::vector<std::string> effective;

  static ModuleLists of(const SiteConfig& config) {
    return {config.modulesEntitled, config.modulesActivated, config.modules};
  }
  // The lists an answer holds; a list it does not hold stays as it was.
  ModuleLists updatedFrom(const nlohmann::json& answer) const;
  bool operator==(const ModuleLists&) const = default;
};

bool holds(const std::vector<std::string>& list, const std::string& id);

// The activated list after switching one module on (added at the end unless it is there already)
// or off (every occurrence removed).
std::vector<std::string> activatedAfterSwitch(const std::vector<std::string>& activated, const std::string& module,
                                              bool on);

// The settings as the form holds them. Before the first answer the ANPR switch is on and the other
// two are off.
struct SettingsForm {
  std::string capacity;
  bool exitVoucherDefault = false;
  bool reserveSubscriberSpots = false;
  bool anprEntryEnabled = true;
  std::string parkName, operatorName, nius, address, phone, email;

  // Filled from a configuration: nulls as empty texts, a missing switch keeps its initial value.
  static SettingsForm from(const SiteConfig& config);
  bool operator==(const SettingsForm&) const = default;
};

// The largest capacity the server stores.
inline constexpr std::int64_t kMaxCapacity = 2147483647;

// The capacity a text stands for: blank (after trimming) → no limit; a number rounded to the
// nearest whole number (halves away from zero) from 1 to kMaxCapacity → that number. Anything
// else is no capacity at all: the outer optional is empty.
std::optional<std::optional<std::int64_t>> capacityOf(const std::string& text);

// The body of PUT /api/site-config for the settings: `capacity` (integer or null), the three
// switches and the six detail texts as typed. Nothing when the capacity text is not a capacity.
std::optional<nlohmann::json> settingsBody(const SettingsForm& form);

// The entry presence gate: both bypass flags, known only when the answer holds both as booleans.
struct PresenceBypass {
  bool radar = false;
  bool camera = false;

  static std::optional<PresenceBypass> fromJson(const nlohmann::json& answer);
  bool any() const { return radar || camera; }
  bool operator==(const PresenceBypass&) const = default;
};

}  // namespace site
