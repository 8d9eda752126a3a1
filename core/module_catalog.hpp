// The fixed catalogue of the site's modules and the small vocabularies several views share.
//
// A site is made of modules: `parking` (always on), and the optional `validation` and `carwash`.
// Each module brings resources (the prefix of its permission strings), ledger event types, possibly
// a till with the permissions that guard it, a permission for the live feed and job templates for
// building roles. From this table the terminal derives which tills exist, who may see or work them,
// who may receive the live channel, which till a ledger event belongs to, and which text explains a
// ledger event's reason code.
//
// Everything here is pure: no state, no I/O. Payloads are whatever the server sent (null, arrays,
// wrong types); the rules never throw on them.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/numbers.hpp"

namespace core {

// The permissions that guard a till.
struct TillGuards {
  std::string read;   // see the till
  std::string shift;  // open and close a shift on it
  std::string cash;   // record cash movements on it
};

enum class TillGuard { Read, Shift, Cash };

// A job template: a named set of permissions used when building roles.
struct Job {
  std::string id;
  std::vector<std::string> permissions;
  // "jobs.<id>"
  std::string textKey() const { return "jobs." + id; }
};

struct ModuleRecord {
  std::string id;
  bool required = false;
  std::vector<std::string> dependsOn;
  std::vector<std::string> resources;
  std::vector<std::string> ledgerEventTypes;
  std::optional<std::string> till;
  std::optional<TillGuards> tillGuards;  // present exactly when `till` is
  std::optional<std::string> feedPermission;
  std::vector<Job> jobs;
  // "modules.name.<id>"
  std::string nameKey() const { return "modules.name." + id; }
};

struct LogLevel {
  std::string name;
  int rank;
};

// A job found in the catalogue, with the module that brings it.
struct JobEntry {
  std::string moduleId;
  Job job;
};

// A job of a role that holds permissions the role lacks.
struct JobGap {
  std::string jobId;
  std::vector<std::string> missing;  // in the job's order
  bool operator==(const JobGap&) const = default;
};

// Does the user (or role) hold this permission?
using PermissionTest = std::function<bool(const std::string& permission)>;
// Values for {{name}} placeholders, already as text.
using PlaceholderValues = std::vector<std::pair<std::string, std::string>>;
// Looks a text up by key and fills its placeholders (the frame's translation catalogue).
using Translate = std::function<std::string(const std::string& key, const PlaceholderValues& values)>;

class ModuleCatalog {
 public:
  // ---- Tables -------------------------------------------------------------------------------

  // parking, validation, carwash — in this order.
  static const std::vector<ModuleRecord>& modules();
  static const ModuleRecord* findModule(std::string_view id);

  // booth, carwash — in this order; booth is the default.
  static const std::vector<std::string>& tills();
  static const std::string& defaultTill();
  // "till.booth" / "till.boothLong"; "till.all" names every till at once.
  static std::string tillTextKey(std::string_view till) { return "till." + std::string(till); }
  static std::string tillLongTextKey(std::string_view till) { return "till." + std::string(till) + "Long"; }
  static constexpr const char* allTillsTextKey = "till.all";

  // Every permission string the terminal itself checks (resource ":" action).
  static const std::vector<std::string>& permissions();

  // trace 10, debug 20, info 30, warn 40, error 50, fatal 60.
  static const std::vector<LogLevel>& logLevels();
  static std::optional<int> logLevelRank(std::string_view level);

  // Merchant validation programs: comp, timeCredit, fixed, percent.
  static const std::vector<std::string>& merchantValidationModes();
  // Car-wash validation programs: comp, doneTolerance, washPrice, timeCredit.
  static const std::vector<std::string>& carwashValidationModes();
  // Where a wash order is paid: booth, bay.
  static const std::vector<std::string>& carwashPayPlaces();

  // As a camera reports them: car, sedan, hatchback, suv, minivan, pickup, van, truck, bus, motorcycle.
  static const std::vector<std::string>& vehicleClasses();
  static std::string vehicleClassTextKey(std::string_view cls) { return "vehicleClass." + std::string(cls); }

  // The 25 machine-readable reasons of ledger events; each has the text "reason.<code>".
  static const std::vector<std::string>& reasonCodes();
  static bool isReasonCode(std::string_view code);

  // ---- Rules --------------------------------------------------------------------------------

  // The guards of the module that owns `till`. A till nobody owns is a programming error:
  // throws std::logic_error("till without guards: <till>").
  static const TillGuards& tillGuardsOf(std::string_view till);

  // booth always, plus the till of every enabled module that has one, in till order.
  static std::vector<std::string> availableTills(const std::vector<std::string>& enabledModules);

  // The available tills whose guard of the given kind passes the permission test.
  static std::vector<std::string> tillsWithGuard(const std::vector<std::string>& enabledModules,
                                                 const PermissionTest& holds, TillGuard guard = TillGuard::Read);

  // The payload's `till` when it is a non-empty string, otherwise booth.
  static std::string tillOfRecord(const nlohmann::json& payload);

  // The payload's `till` when present; else the till of the first module listing the event type;
  // else booth.
  static std::string tillOfEvent(std::string_view eventType, const nlohmann::json& payload);

  // event:read, session:read, device:read, plus the feed permission of every enabled module.
  static std::vector<std::string> feedPermissions(const std::vector<std::string>& enabledModules);
  // A signed-in user receives the live channel when it holds at least one feed permission.
  static bool mayReceiveFeed(const std::vector<std::string>& enabledModules, const PermissionTest& holds);

  // The module a permission belongs to (by its resource), if any.
  static std::optional<std::string> moduleOfPermission(std::string_view permission);

  static std::optional<JobEntry> findJob(std::string_view jobId);
  // The jobs of the enabled modules, in catalogue order (module by module, job by job).
  static std::vector<JobEntry> jobsOf(const std::vector<std::string>& enabledModules);

  // For each known job of `jobIds` (unknown ids skipped, repeats counted once) whose permissions
  // the test does not all pass: the job and the permissions it misses.
  static std::vector<JobGap> jobsBehind(const std::vector<std::string>& jobIds, const PermissionTest& holds);

  // The text explaining a ledger event: "reason.<code>" filled from `reasonParams` when the
  // payload's `reasonCode` is one of the known codes; else the payload's plain `reason` when it is
  // a string; else nothing.
  static std::optional<std::string> reasonText(const nlohmann::json& payload, const Translate& translate);

  // Placeholder values from a JSON object: strings as they are, numbers without trailing zeros
  // (170, 2.5), booleans as true/false; nulls are left out (the placeholder stays visible);
  // nested arrays and objects as compact JSON. Anything but an object gives no values.
  static PlaceholderValues placeholderValues(const nlohmann::json& params);

  // Whether a module id counts as on for a site whose enabled list is `enabledModules`
  // (required modules always do).
  static bool isEnabled(const ModuleRecord& module, const std::vector<std::string>& enabledModules);
};

}  // namespace core
