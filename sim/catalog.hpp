// The site's fixed vocabulary as the server keeps it: modules with their tills and ledger event
// types, the permission strings, and the job templates that roles are built from.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

struct TillInfo {
  std::string till;        // "booth", "carwash"
  std::string module;      // module that brings the till
  std::string readGuard;   // permission to see the till
  std::string shiftGuard;  // permission to open and close a shift on it
  std::string cashGuard;   // permission to record cash movements on it
};

struct ModuleInfo {
  std::string id;
  bool required = false;
  std::vector<std::string> ledgerEventTypes;
  std::optional<std::string> till;
  std::optional<std::string> feedPermission;
};

struct Job {
  std::string id;
  std::string module;
  std::vector<std::string> permissions;
};

const std::vector<ModuleInfo>& modules();
const std::vector<TillInfo>& tills();
const std::vector<std::string>& allPermissions();
const std::vector<Job>& jobs();

// The camera's fixed vocabulary of vehicle classes, in its order.
const std::vector<std::string>& vehicleClasses();

const TillInfo* findTill(std::string_view till);
std::vector<std::string> jobPermissions(std::string_view jobId);

// The till a ledger event belongs to: the payload's `till`, else the till of the module that
// records the event type, else the booth.
std::string tillOfEvent(std::string_view type, const nlohmann::json& payload);

// The permissions that let a user receive the live channel on a site with these modules.
std::vector<std::string> feedPermissions(const std::vector<std::string>& enabledModules);

}  // namespace sim
