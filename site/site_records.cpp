/*
 * Turns the server's site configuration into typed records, and the settings form back into a
 * request body. Reading is tolerant member by member: a wrong type costs only that member, while
 * an answer that is no object gives no configuration at all. The functions keep no state and
 * return new values, so a caller's old lists and forms stay unchanged until it replaces them.
 */
#include "site/site_records.hpp"

#include <algorithm>
#include <cmath>

#include "core/json_fields.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"

namespace site {

using json = nlohmann::json;
namespace fields = core::fields;

namespace {

// The texts of a list member; members of another type are skipped.
std::optional<std::vector<std::string>> textsOf(const json& answer, const char* field) {
  const json* list = fields::list(answer, field);
  // Absent and empty are kept apart: ModuleLists::updatedFrom leaves its list alone for the first
  // and clears it for the second.
  if (!list) return std::nullopt;
  std::vector<std::string> out;
  for (const json& item : *list) {
    if (item.is_string()) out.push_back(item.get<std::string>());
  }
  return out;
}

}  // namespace

std::optional<SiteConfig> SiteConfig::fromJson(const json& answer) {
  if (!answer.is_object()) return std::nullopt;
  SiteConfig c;
  c.capacity = fields::integer(answer, "capacity");
  c.exitVoucherDefault = fields::flag(answer, "exitVoucherDefault");
  c.reserveSubscriberSpots = fields::flag(answer, "reserveSubscriberSpots");
  c.anprEntryEnabled = fields::flag(answer, "anprEntryEnabled");
  // Here the difference is dropped: a missing module list reads as an empty one.
  c.modulesEntitled = textsOf(answer, "modulesEntitled").value_or(std::vector<std::string>{});
  c.modulesActivated = textsOf(answer, "modulesActivated").value_or(std::vector<std::string>{});
  c.modules = textsOf(answer, "modules").value_or(std::vector<std::string>{});
  c.parkName = fields::text(answer, "parkName");
  c.operatorName = fields::text(answer, "operatorName");
  c.nius = fields::text(answer, "nius");
  c.address = fields::text(answer, "address");
  c.phone = fields::text(answer, "phone");
  c.email = fields::text(answer, "email");
  c.bypassPresenceRadar = fields::flag(answer, "bypassPresenceRadar");
  c.bypassPresenceCamera = fields::flag(answer, "bypassPresenceCamera");
  return c;
}

// An answer holding only an empty modules list, for example, empties effective and keeps entitled
// and activated.
ModuleLists ModuleLists::updatedFrom(const json& answer) const {
  ModuleLists out = *this;
  if (auto v = textsOf(answer, "modulesEntitled")) out.entitled = std::move(*v);
  if (auto v = textsOf(answer, "modulesActivated")) out.activated = std::move(*v);
  if (auto v = textsOf(answer, "modules")) out.effective = std::move(*v);
  return out;
}

bool holds(const std::vector<std::string>& list, const std::string& id) {
  return std::find(list.begin(), list.end(), id) != list.end();
}

// The order of the remaining ids is kept. Switching a off in a, b, a gives b; switching b on in a,
// b changes nothing.
std::vector<std::string> activatedAfterSwitch(const std::vector<std::string>& activated, const std::string& module,
                                              bool on) {
  if (on) {
    std::vector<std::string> out = activated;
    if (!holds(out, module)) out.push_back(module);
    return out;
  }
  std::vector<std::string> out;
  for (const std::string& id : activated) {
    if (id != module) out.push_back(id);
  }
  return out;
}

SettingsForm SettingsForm::from(const SiteConfig& c) {
  SettingsForm f;
  // No limit becomes blank text, which capacityOf reads back as no limit.
  f.capacity = c.capacity ? std::to_string(*c.capacity) : std::string();
  // The fallback is the form's own initial value, so the defaults are stated only in SettingsForm.
  f.exitVoucherDefault = c.exitVoucherDefault.value_or(f.exitVoucherDefault);
  f.reserveSubscriberSpots = c.reserveSubscriberSpots.value_or(f.reserveSubscriberSpots);
  f.anprEntryEnabled = c.anprEntryEnabled.value_or(f.anprEntryEnabled);
  f.parkName = c.parkName.value_or("");
  f.operatorName = c.operatorName.value_or("");
  f.nius = c.nius.value_or("");
  f.address = c.address.value_or("");
  f.phone = c.phone.value_or("");
  f.email = c.email.value_or("");
  return f;
}

std::optional<std::optional<std::int64_t>> capacityOf(const std::string& text) {
  const std::string trimmed = core::trimSpace(text);
  // The outer optional is filled and the inner one empty: valid input that means no limit.
  if (trimmed.empty()) return std::optional<std::int64_t>{};
  const auto n = core::parseNumber(trimmed);
  if (!n) return std::nullopt;
  const double rounded = std::round(*n);
  // The range is tested after rounding, so 0.5 becomes 1 and passes while 0.4 becomes 0 and is
  // refused. It must also come before the cast, because converting a double that does not fit the
  // integer type is undefined.
  if (rounded < 1 || rounded > static_cast<double>(kMaxCapacity)) return std::nullopt;
  return std::optional<std::int64_t>(static_cast<std::int64_t>(rounded));
}

std::optional<json> settingsBody(const SettingsForm& form) {
  const auto capacity = capacityOf(form.capacity);
  if (!capacity) return std::nullopt;
  // The first dereference opens the accepted result, the second the number inside it; no limit is
  // sent as null.
  return json{{"capacity", *capacity ? json(**capacity) : json(nullptr)},
              {"exitVoucherDefault", form.exitVoucherDefault},
              {"reserveSubscriberSpots", form.reserveSubscriberSpots},
              {"anprEntryEnabled", form.anprEntryEnabled},
              {"parkName", form.parkName},
              {"operatorName", form.operatorName},
              {"nius", form.nius},
              {"address", form.address},
              {"phone", form.phone},
              {"email", form.email}};
}

std::optional<PresenceBypass> PresenceBypass::fromJson(const json& answer) {
  const auto radar = fields::flag(answer, "bypassPresenceRadar");
  const auto camera = fields::flag(answer, "bypassPresenceCamera");
  // With only one flag present the result is nothing, so an unknown bypass is not reported as off.
  if (!radar || !camera) return std::nullopt;
  return PresenceBypass{*radar, *camera};
}

}  // namespace site
