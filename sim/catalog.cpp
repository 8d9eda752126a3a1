/*
 * Holds the site's fixed tables and answers lookups over them. Each table is a function-local
 * static, built on the first call and handed out by const reference, so callers may keep
 * references into it. The lookups scan these short lists in order and compare ids exactly. The
 * tables refer to each other only by string, so an id or permission renamed in one must be renamed
 * in the others.
 */
#include "sim/catalog.hpp"

#include <algorithm>

namespace sim {

// A module with no till is passed over by tillOfEvent, and one with no feed permission adds
// nothing in feedPermissions.
const std::vector<ModuleInfo>& modules() {
  static const std::vector<ModuleInfo> list = {
      {"parking",
       true,
       {"vehicle_entry", "vehicle_exit", "payment", "barrier_open_command", "barrier_open_observed"},
       "booth",
       std::nullopt},
      {"validation", false, {"validation"}, std::nullopt, std::nullopt},
      {"carwash", false, {"carwash_order", "carwash_payment"}, "carwash", "carwash:read"},
  };
  return list;
}

// The wash till has carwash:cash as both shift and cash guard, while the booth splits them into
// shift:create and drawer:create.
const std::vector<TillInfo>& tills() {
  static const std::vector<TillInfo> list = {
      {"booth", "parking", "shift:read", "shift:create", "drawer:create"},
      {"carwash", "carwash", "carwash:read", "carwash:cash", "carwash:cash"},
  };
  return list;
}

const std::vector<std::string>& allPermissions() {
  static const std::vector<std::string> list = {
      "session:read",      "session:create",      "payment:read",        "payment:create",
      "event:read",        "event:void",          "device:read",         "shift:read",
      "shift:create",      "shift:cash",          "drawer:create",       "drawer:review",
      "report:read",       "subscription:read",   "subscription:create", "subscription:update",
      "subscription:plan", "tariff:read",         "validation:read",     "validation:create",
      "carwash:read",      "carwash:create",      "carwash:update",      "carwash:cash",
      "site:read",         "site:update",         "user:read",           "user:create",
      "user:update",       "user:delete",         "role:read",           "role:create",
      "role:update",       "role:delete",         "recyclebin:read",     "recyclebin:update",
      "recyclebin:delete", "log:read",            "backup:read",         "backup:update",
  };
  return list;
}

const std::vector<Job>& jobs() {
  static const std::vector<Job> list = [] {
    const std::vector<std::string> operatorPerms = {
        "session:read", "session:create", "payment:read", "payment:create", "event:read",
        "shift:read",   "shift:create",   "drawer:create", "device:read"};
    // Starting from a copy means a permission added to the operator also reaches the supervisor: 9
    // copied plus 9 pushed make 18.
    std::vector<std::string> supervisorPerms = operatorPerms;
    for (const char* p : {"event:void", "shift:cash", "drawer:review", "report:read",
                          "subscription:read", "subscription:create", "subscription:update",
                          "tariff:read", "validation:read"})
      supervisorPerms.push_back(p);
    return std::vector<Job>{
        {"booth-operator", "parking", operatorPerms},
        {"booth-supervisor", "parking", supervisorPerms},
        {"merchant", "validation", {"validation:create"}},
        {"wash-operator", "carwash", {"carwash:read", "carwash:create", "carwash:update", "carwash:cash"}},
    };
  }();
  return list;
}

const std::vector<std::string>& vehicleClasses() {
  static const std::vector<std::string> list = {"car",    "sedan", "hatchback", "suv", "minivan",
                                                "pickup", "van",   "truck",     "bus", "motorcycle"};
  return list;
}

// The pointer leads into the static table, so it stays valid and must not be freed; an unknown
// till gives null.
const TillInfo* findTill(std::string_view till) {
  for (const auto& t : tills())
    if (t.till == till) return &t;
  return nullptr;
}

std::vector<std::string> jobPermissions(std::string_view jobId) {
  for (const auto& j : jobs())
    if (j.id == jobId) return j.permissions;
  return {};
}

std::string tillOfEvent(std::string_view type, const nlohmann::json& payload) {
  if (payload.is_object()) {
    auto it = payload.find("till");
    // A string here wins without a check against tills(); a value of another type is ignored and
    // the event type decides.
    if (it != payload.end() && it->is_string()) return it->get<std::string>();
  }
  for (const auto& m : modules()) {
    if (!m.till) continue;
    if (std::find(m.ledgerEventTypes.begin(), m.ledgerEventTypes.end(), type) !=
        m.ledgerEventTypes.end())
      return *m.till;
  }
  // The "validation" type ends here, since its module has no till.
  return "booth";
}

std::vector<std::string> feedPermissions(const std::vector<std::string>& enabledModules) {
  std::vector<std::string> out = {"event:read", "session:read", "device:read"};
  // Walking the table, not enabledModules, keeps the order fixed, adds a permission once even if
  // an id is repeated, and ignores unknown ids.
  for (const auto& m : modules()) {
    if (!m.feedPermission) continue;
    if (std::find(enabledModules.begin(), enabledModules.end(), m.id) != enabledModules.end())
      out.push_back(*m.feedPermission);
  }
  return out;
}

}  // namespace sim
