/*
 * Turns the server's roles answer into records and works out from them what the role list and the
 * role editor show and send. Parsing goes from RolesAnswer::fromJson through roleOf to texts, and
 * values of the wrong type are dropped rather than reported. Permissions and jobs stay in vectors
 * that are searched linearly, because their order is shown and sent; addOnce keeps second copies
 * out. The editing rules work on a RoleDraft filled from a record, and core::ModuleCatalog tells
 * them which jobs lack permissions and which tills are affected.
 */
#include "admin/role_records.hpp"

#include <algorithm>

#include "core/json_fields.hpp"

namespace admin {

using json = nlohmann::json;
namespace fields = core::fields;

namespace {

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

void addOnce(std::vector<std::string>& list, const std::string& item) {
  if (!contains(list, item)) list.push_back(item);
}

// The texts of a list member, each once; anything else in it is skipped.
std::vector<std::string> texts(const json& j, const char* field) {
  std::vector<std::string> out;
  if (const json* items = fields::list(j, field)) {
    for (const auto& item : *items) {
      if (item.is_string()) addOnce(out, item.get<std::string>());
    }
  }
  return out;
}

// Without a colon, find gives npos and substr takes the whole text: "shift:read" gives "shift",
// "odd" gives "odd".
std::string resourceOf(const std::string& permission) { return permission.substr(0, permission.find(':')); }

RoleRecord roleOf(const json& j) {
  RoleRecord r;
  // An empty id counts as absent and leaves idValue null. The number 7 gives the id "7" for
  // comparisons and paths, while idValue keeps the number.
  if (auto id = fields::textOrInteger(j, "id"); id && !id->empty()) {
    r.id = *id;
    r.idValue = j.at("id");
  }
  r.name = fields::text(j, "name").value_or("");
  r.builtin = fields::isTrue(j, "builtin");
  r.permissions = texts(j, "permissions");
  r.jobs = texts(j, "jobs");
  // A missing count reads as 0 and a negative one is raised to 0, so -4 becomes 0.
  r.userCount = std::max<std::int64_t>(0, fields::integer(j, "userCount").value_or(0));
  return r;
}

}  // namespace

std::string joinedList(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& item : items) {
    if (!out.empty()) out += ", ";
    out += item;
  }
  return out;
}

bool RoleRecord::holds(const std::string& permission) const { return contains(permissions, permission); }

RolesAnswer RolesAnswer::fromJson(const json& answer) {
  RolesAnswer out;
  if (const json* roles = fields::list(answer, "roles")) {
    for (const auto& r : *roles) {
      if (r.is_object()) out.roles.push_back(roleOf(r));
    }
  }
  out.catalog = texts(answer, "catalog");
  return out;
}

const RoleRecord* RolesAnswer::find(const std::string& id) const {
  for (const auto& r : roles) {
    // An absent id equals no string, not even an empty one, so a role without an id is never
    // found. The pointer leads into roles and holds only as long as that vector is unchanged.
    if (r.id == id) return &r;
  }
  return nullptr;
}

std::vector<core::JobEntry> offeredJobs(const std::vector<std::string>& modules) {
  std::vector<core::JobEntry> out;
  for (const auto& m : core::ModuleCatalog::modules()) {
    // Walking the catalogue instead of `modules` gives the catalogue's order, and an unknown or
    // repeated module id adds nothing.
    if (!contains(modules, m.id)) continue;
    for (const auto& j : m.jobs) out.push_back(core::JobEntry{m.id, j});
  }
  return out;
}

std::vector<std::string> missingOfJobs(const std::vector<core::JobGap>& gaps) {
  std::vector<std::string> out;
  for (const auto& g : gaps) {
    for (const auto& p : g.missing) addOnce(out, p);
  }
  return out;
}

std::vector<std::string> reappliedPermissions(const RoleRecord& role) {
  std::vector<std::string> out = role.permissions;
  // The gaps are measured against the role itself, not against the growing `out`, so two jobs can
  // report the same permission; addOnce below keeps the first.
  const auto gaps = core::ModuleCatalog::jobsBehind(role.jobs, [&](const std::string& p) { return role.holds(p); });
  for (const auto& p : missingOfJobs(gaps)) addOnce(out, p);
  return out;
}

std::vector<PermissionGroup> permissionGroups(const std::vector<std::string>& catalog) {
  std::vector<PermissionGroup> out;
  for (std::size_t i = 0; i < catalog.size(); ++i) {
    const std::string resource = resourceOf(catalog[i]);
    auto it = std::find_if(out.begin(), out.end(), [&](const PermissionGroup& g) { return g.resource == resource; });
    if (it == out.end()) {
      out.push_back(PermissionGroup{resource, {}});
      // push_back invalidates the old end iterator, so the new group's position has to be taken
      // again before it is used.
      it = std::prev(out.end());
    }
    it->positions.push_back(i);
  }
  return out;
}

std::string actionOf(const std::string& permission) {
  const auto colon = permission.find(':');
  return colon == std::string::npos ? permission : permission.substr(colon + 1);
}

RoleDraft RoleDraft::of(const RoleRecord& role) { return RoleDraft{role.name, role.permissions, role.jobs}; }

bool RoleDraft::isTicked(const std::string& permission) const { return contains(ticked, permission); }

void RoleDraft::tick(const std::string& permission, bool on) {
  if (on) {
    addOnce(ticked, permission);
  } else {
    std::erase(ticked, permission);
  }
}

bool RoleDraft::jobIsOn(const core::Job& job) const {
  if (contains(chosenJobs, job.id)) return true;
  // all_of is true for an empty list, so a job without permissions counts as on even when it is
  // not chosen.
  return std::all_of(job.permissions.begin(), job.permissions.end(), [&](const std::string& p) { return isTicked(p); });
}

void RoleDraft::pressJob(const core::Job& job) {
  // A job that is on only through its ticks is turned off here too; erasing its id from chosenJobs
  // then changes nothing.
  if (jobIsOn(job)) {
    std::erase(chosenJobs, job.id);
    for (const auto& p : job.permissions) tick(p, false);
  } else {
    addOnce(chosenJobs, job.id);
    for (const auto& p : job.permissions) tick(p, true);
  }
}

std::vector<std::string> RoleDraft::savedJobs(const std::vector<core::JobEntry>& offered) const {
  std::vector<std::string> out;
  for (const auto& entry : offered) {
    if (jobIsOn(entry.job)) addOnce(out, entry.job.id);
  }
  for (const auto& id : chosenJobs) {
    const bool isOffered = std::any_of(offered.begin(), offered.end(), [&](const core::JobEntry& e) { return e.job.id == id; });
    // A chosen job that is offered was already added by the first loop, since being chosen is
    // enough for jobIsOn. Only the ids outside the offer remain to be carried over.
    if (!isOffered) addOnce(out, id);
  }
  return out;
}

std::vector<RoleLint> roleLints(const RoleDraft& draft, const std::vector<core::JobEntry>& offered,
                                const std::vector<std::string>& modules) {
  std::vector<RoleLint> out;
  const core::PermissionTest ticked = [&](const std::string& p) { return draft.isTicked(p); };
  for (const auto& gap : core::ModuleCatalog::jobsBehind(draft.chosenJobs, ticked)) {
    out.push_back({"roles.lintJobBehind", {{"job", gap.jobId}, {"missing", joinedList(gap.missing)}}});
  }
  const auto tills = core::ModuleCatalog::tillsWithGuard(modules, ticked, core::TillGuard::Shift);
  if (tills.size() >= 2) out.push_back({"roles.lintMixedTills", {{"tills", joinedList(tills)}}});
  for (const auto& entry : offered) {
    const core::ModuleRecord* module = core::ModuleCatalog::findModule(entry.moduleId);
    if (!module || entry.job.permissions.empty()) continue;
    // The guard is the read permission of the module's till, or the job's first permission when
    // the module has no till guards. The check above ensures that front() has an element to
    // return.
    const std::string guard = module->tillGuards ? module->tillGuards->read : entry.job.permissions.front();
    if (!draft.isTicked(guard)) continue;
    std::vector<std::string> missing;
    for (const auto& p : entry.job.permissions) {
      // Only permissions on the module's own resources count. With parking on, booth-supervisor is
      // therefore not reported for lacking validation:read, although jobsBehind would list it for
      // a chosen job.
      if (!draft.isTicked(p) && contains(module->resources, resourceOf(p)) && p.find(':') != std::string::npos) {
        missing.push_back(p);
      }
    }
    if (!missing.empty()) {
      out.push_back({"roles.lintPartialJob", {{"job", entry.job.id}, {"missing", joinedList(missing)}}});
    }
  }
  return out;
}

}  // namespace admin
