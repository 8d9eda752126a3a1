// Roles as the server sends them, the jobs a role can be built from, and the rules of the role
// editor: which jobs are on, what pressing a job does, what a role lacks of its jobs, and the
// warnings about doubtful combinations. Everything here is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/module_catalog.hpp"

namespace admin {

// One role. `id` is absent when the server sent none usable (a role without one offers no action);
// `idValue` is the id as the server wrote it (a text or a number), sent back as it came.
struct RoleRecord {
  std::optional<std::string> id;
  nlohmann::json idValue;
  std::string name;
  bool builtin = false;
  std::vector<std::string> permissions;  // as sent, texts only
  std::vector<std::string> jobs;         // job ids the role was built from; none when absent
  std::int64_t userCount = 0;
  bool operator==(const RoleRecord&) const = default;

  bool holds(const std::string& permission) const;
};

// The answer of GET /api/roles: the roles in the server's order and every permission it knows.
struct RolesAnswer {
  std::vector<RoleRecord> roles;
  std::vector<std::string> catalog;
  bool operator==(const RolesAnswer&) const = default;
  // Anything but an object gives no roles and an empty catalogue; members of another type read
  // as empty; entries that are not objects are skipped.
  static RolesAnswer fromJson(const nlohmann::json& answer);
  // The first role with this id.
  const RoleRecord* find(const std::string& id) const;
};

// The jobs a role can be built from: the jobs of the modules in `modules` (the signed-in user's),
// in catalogue order.
std::vector<core::JobEntry> offeredJobs(const std::vector<std::string>& modules);

// What an update to the role's jobs sends: its permissions, then every permission its jobs add that
// it lacks, each once.
std::vector<std::string> reappliedPermissions(const RoleRecord& role);
// All permissions a role lacks of its jobs, each once, in the jobs' order.
std::vector<std::string> missingOfJobs(const std::vector<core::JobGap>& gaps);

// Texts joined with ", " (permissions, job ids, tills in tooltips and warnings).
std::string joinedList(const std::vector<std::string>& items);

// The permission catalogue by resource (the text before the first ":"): resources in order of
// first appearance, each with the positions of its permissions in the catalogue, in order.
struct PermissionGroup {
  std::string resource;
  std::vector<std::size_t> positions;
  bool operator==(const PermissionGroup&) const = default;
};
std::vector<PermissionGroup> permissionGroups(const std::vector<std::string>& catalog);
// The text after the first ":" (the whole text without one).
std::string actionOf(const std::string& permission);

// What the role editor holds: the name typed, the permissions ticked (in the order they were
// ticked, the role's own first) and the jobs chosen.
struct RoleDraft {
  std::string name;
  std::vector<std::string> ticked;
  std::vector<std::string> chosenJobs;

  static RoleDraft of(const RoleRecord& role);
  bool isTicked(const std::string& permission) const;
  void tick(const std::string& permission, bool on);
  // Chosen, or every one of its permissions ticked.
  bool jobIsOn(const core::Job& job) const;
  // A job that is on: no longer chosen, all its permissions unticked (also those another job
  // shares). A job that is off: chosen, all its permissions ticked.
  void pressJob(const core::Job& job);
  // The jobs a save sends: the offered jobs that are on, in offered order, then the chosen jobs
  // this terminal does not offer (a module off, an id it does not know) as they were.
  std::vector<std::string> savedJobs(const std::vector<core::JobEntry>& offered) const;
};

// A warning about the role being edited: a text key and its values.
struct RoleLint {
  std::string key;
  std::vector<std::pair<std::string, std::string>> values;
  bool operator==(const RoleLint&) const = default;
};
// In this order: the chosen jobs whose permissions are not all ticked; two or more tills whose
// shift can be opened; the offered jobs whose guard is ticked while other permissions of their
// module are not.
std::vector<RoleLint> roleLints(const RoleDraft& draft, const std::vector<core::JobEntry>& offered,
                                const std::vector<std::string>& modules);

}  // namespace admin
