/*
 * Holds the module table and the shared word lists, and answers questions about them by walking
 * the table in order. The tables are built on first use and never change, so references and
 * pointers into them stay valid while the program runs. Most rules combine three inputs: the
 * table, the site's list of enabled modules and a caller's permission test. Tills lead to their
 * guards, guards to permission strings, and the test decides on those strings. Event and reason
 * lookups start from the payload and fall back to a default or to nothing when it does not help.
 */
#include "core/module_catalog.hpp"

#include "core/json_fields.hpp"
#include "core/numbers.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace core {
namespace {

// Exact, case-sensitive linear search. Strings compare directly with the view, so no temporary
// string is built.
bool contains(const std::vector<std::string>& list, std::string_view value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

std::vector<std::string> boothOperatorPermissions() {
  return {"session:read", "session:create", "payment:read", "payment:create", "event:read",
          "shift:read",   "shift:create",   "drawer:create", "device:read"};
}

// Starts from the operator's list, so a permission added there reaches supervisors too. The extras
// follow it, and this order is the one in which missing permissions are later reported.
std::vector<std::string> boothSupervisorPermissions() {
  auto p = boothOperatorPermissions();
  for (const char* extra : {"event:void", "shift:cash", "drawer:review", "report:read", "subscription:read",
                            "subscription:create", "subscription:update", "tariff:read", "validation:read"}) {
    p.emplace_back(extra);
  }
  return p;
}

// The push order is part of the behaviour: event types and permission resources go to the first
// module that lists them, and jobs come out in this order.
std::vector<ModuleRecord> buildModules() {
  std::vector<ModuleRecord> m;

  ModuleRecord parking;
  parking.id = "parking";
  parking.required = true;
  // These are the prefixes by which a permission finds its module. "session:read" leads to
  // parking, whereas "shift:read" leads to no module, even though a parking job contains it.
  parking.resources = {"tariff", "subscription", "payment", "session"};
  parking.ledgerEventTypes = {"vehicle_entry", "vehicle_exit", "payment", "barrier_open_command",
                              "barrier_open_observed"};
  parking.till = "booth";
  parking.tillGuards = TillGuards{"shift:read", "shift:create", "drawer:create"};
  parking.jobs = {Job{"booth-operator", boothOperatorPermissions()},
                  Job{"booth-supervisor", boothSupervisorPermissions()}};
  m.push_back(std::move(parking));

  ModuleRecord validation;
  validation.id = "validation";
  validation.dependsOn = {"parking"};
  validation.resources = {"validation"};
  validation.ledgerEventTypes = {"validation"};
  validation.jobs = {Job{"merchant", {"validation:create"}}};
  m.push_back(std::move(validation));

  ModuleRecord carwash;
  carwash.id = "carwash";
  carwash.dependsOn = {"parking"};
  carwash.resources = {"carwash"};
  carwash.ledgerEventTypes = {"carwash_order", "carwash_payment"};
  carwash.till = "carwash";
  // One permission, "carwash:cash", guards both shifts and cash movements here, while the booth
  // uses two separate ones.
  carwash.tillGuards = TillGuards{"carwash:read", "carwash:cash", "carwash:cash"};
  carwash.feedPermission = "carwash:read";
  carwash.jobs = {Job{"wash-operator", {"carwash:read", "carwash:create", "carwash:update", "carwash:cash"}}};
  m.push_back(std::move(carwash));

  return m;
}

// Returns a reference into `g`, so the guards must outlive the result. Read leaves the switch and
// shares the final return, which gives every path a value.
const std::string& guardOf(const TillGuards& g, TillGuard kind) {
  switch (kind) {
    case TillGuard::Shift: return g.shift;
    case TillGuard::Cash: return g.cash;
    case TillGuard::Read: break;
  }
  return g.read;
}

}  // namespace

// ---- Tables ---------------------------------------------------------------------------------

const std::vector<ModuleRecord>& ModuleCatalog::modules() {
  // A function-local static is initialised once, on the first call, even with several threads, and
  // does not depend on the order in which other files' globals are set up.
  static const std::vector<ModuleRecord> table = buildModules();
  return table;
}

// The pointer refers into the static table, so the caller does not own it; null means an unknown
// id.
const ModuleRecord* ModuleCatalog::findModule(std::string_view id) {
  for (const auto& m : modules()) {
    if (m.id == id) return &m;
  }
  return nullptr;
}

// Each entry needs a module in the table that names it and carries guards. Without one, asking for
// its guards throws, and that would reach callers filtering the available tills.
const std::vector<std::string>& ModuleCatalog::tills() {
  static const std::vector<std::string> table{"booth", "carwash"};
  return table;
}

// The default is simply the first till, so reordering the list would also change where events
// without a till are counted.
const std::string& ModuleCatalog::defaultTill() { return tills().front(); }

const std::vector<std::string>& ModuleCatalog::permissions() {
  static const std::vector<std::string> table{
      "session:read",      "session:create",      "payment:read",        "payment:create",    "event:read",
      "event:void",        "device:read",         "shift:read",          "shift:create",      "shift:cash",
      "drawer:create",     "drawer:review",       "report:read",         "subscription:read", "subscription:create",
      "subscription:update", "subscription:plan", "tariff:read",         "validation:read",   "validation:create",
      "carwash:read",      "carwash:create",      "carwash:update",      "carwash:cash",      "site:read",
      "site:update",       "user:read",           "user:create",         "user:update",       "user:delete",
      "role:read",         "role:create",         "role:update",         "role:delete",       "recyclebin:read",
      "recyclebin:update", "recyclebin:delete",   "log:read",            "backup:read"};
  return table;
}

const std::vector<LogLevel>& ModuleCatalog::logLevels() {
  static const std::vector<LogLevel> table{{"trace", 10}, {"debug", 20}, {"info", 30},
                                           {"warn", 40},  {"error", 50}, {"fatal", 60}};
  return table;
}

// An unknown level gives nothing rather than a lowest rank, so the caller decides how to treat it.
// Names must match exactly: "warn" gives 40, "WARN" gives nothing.
std::optional<int> ModuleCatalog::logLevelRank(std::string_view level) {
  for (const auto& l : logLevels()) {
    if (l.name == level) return l.rank;
  }
  return std::nullopt;
}

const std::vector<std::string>& ModuleCatalog::merchantValidationModes() {
  static const std::vector<std::string> table{"comp", "timeCredit", "fixed", "percent"};
  return table;
}

const std::vector<std::string>& ModuleCatalog::carwashValidationModes() {
  static const std::vector<std::string> table{"comp", "doneTolerance", "washPrice", "timeCredit"};
  return table;
}

const std::vector<std::string>& ModuleCatalog::carwashPayPlaces() {
  static const std::vector<std::string> table{"booth", "bay"};
  return table;
}

const std::vector<std::string>& ModuleCatalog::vehicleClasses() {
  static const std::vector<std::string> table{"car", "sedan", "hatchback", "suv",   "minivan",
                                              "pickup", "van", "truck",    "bus",   "motorcycle"};
  return table;
}

// A code listed here is shown through the translation key "reason." plus the code, so a new entry
// needs a matching text. Codes outside the list fall back to the payload's own reason.
const std::vector<std::string>& ModuleCatalog::reasonCodes() {
  static const std::vector<std::string> table{
      "entry.refused.full",        "entry.held.noTicket",      "entry.operatorIssued",
      "entry.issue.noPresence",    "entry.duplicatePlate",     "carwash.categoryDowngrade",
      "exit.refused.closed",       "exit.refused.noSession",   "exit.refused.unpaid",
      "exit.refused.graceExpired", "exit.open.noBarrier",      "exit.open.unavailable",
      "exit.open.failed",          "exit.freeGrace",           "exit.manualOpen",
      "exit.plateSwapSuspected",   "exit.plateSwapOverride",   "sub.refused.notFound",
      "sub.refused.outOfWindow",   "sub.refused.noSession",    "sub.refused.atCapacity",
      "sub.refused.unpaidWindow",  "sub.refused.channelMismatch", "void.ticketCancelled",
      "setup.relayTest"};
  return table;
}

bool ModuleCatalog::isReasonCode(std::string_view code) { return contains(reasonCodes(), code); }

// ---- Rules ----------------------------------------------------------------------------------

bool ModuleCatalog::isEnabled(const ModuleRecord& module, const std::vector<std::string>& enabledModules) {
  return module.required || contains(enabledModules, module.id);
}

// Looks at all modules, enabled or not. Both the till and its guards must be present for a module
// to match.
const TillGuards& ModuleCatalog::tillGuardsOf(std::string_view till) {
  for (const auto& m : modules()) {
    if (m.till && *m.till == till && m.tillGuards) return *m.tillGuards;
  }
  throw std::logic_error("till without guards: " + std::string(till));
}

// With nothing enabled the result is just booth; with "carwash" enabled it is booth, then carwash.
// The outer loop runs over the tills, which fixes the order and lists a till once even if several
// modules share it.
std::vector<std::string> ModuleCatalog::availableTills(const std::vector<std::string>& enabledModules) {
  std::vector<std::string> out;
  for (const auto& till : tills()) {
    bool available = till == defaultTill();
    for (const auto& m : modules()) {
      if (m.till && *m.till == till && isEnabled(m, enabledModules)) available = true;
    }
    if (available) out.push_back(till);
  }
  return out;
}

std::vector<std::string> ModuleCatalog::tillsWithGuard(const std::vector<std::string>& enabledModules,
                                                       const PermissionTest& holds, TillGuard guard) {
  std::vector<std::string> out;
  for (auto& till : availableTills(enabledModules)) {
    // An empty permission test lets no till through; calling an empty std::function would throw.
    // For example, a user holding only "carwash:cash" at a site with the car wash enabled gets
    // carwash for Cash and nothing for Read.
    if (holds && holds(guardOf(tillGuardsOf(till), guard))) out.push_back(std::move(till));
  }
  return out;
}

// The payload's till is returned as written, without checking that it is a known one.
std::string ModuleCatalog::tillOfRecord(const nlohmann::json& payload) {
  if (payload.is_object()) {
    if (auto till = fields::nonEmptyText(payload, "till")) return *till;
  }
  return defaultTill();
}

// An explicit till in the payload wins over the event type. Otherwise "carwash_payment" gives
// carwash, "validation" gives booth because its module has no till, and an unlisted type also
// gives booth. Whether the module is enabled plays no part, so events keep their till after a
// module is switched off.
std::string ModuleCatalog::tillOfEvent(std::string_view eventType, const nlohmann::json& payload) {
  if (payload.is_object()) {
    if (auto till = fields::nonEmptyText(payload, "till")) return *till;
  }
  for (const auto& m : modules()) {
    if (contains(m.ledgerEventTypes, eventType)) return m.till ? *m.till : defaultTill();
  }
  return defaultTill();
}

std::vector<std::string> ModuleCatalog::feedPermissions(const std::vector<std::string>& enabledModules) {
  std::vector<std::string> out{"event:read", "session:read", "device:read"};
  for (const auto& m : modules()) {
    // The duplicate check keeps the list free of repeats if a module names a permission that is
    // already in it.
    if (m.feedPermission && isEnabled(m, enabledModules) && !contains(out, *m.feedPermission)) {
      out.push_back(*m.feedPermission);
    }
  }
  return out;
}

bool ModuleCatalog::mayReceiveFeed(const std::vector<std::string>& enabledModules, const PermissionTest& holds) {
  // Without a test nobody qualifies, and the calls below need a callable target.
  if (!holds) return false;
  const auto perms = feedPermissions(enabledModules);
  return std::any_of(perms.begin(), perms.end(), [&](const std::string& p) { return holds(p); });
}

// Only the part before the first colon counts: "carwash:cash" is looked up as "carwash". A string
// without a colon, or a resource no module lists, gives nothing.
std::optional<std::string> ModuleCatalog::moduleOfPermission(std::string_view permission) {
  auto colon = permission.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto resource = permission.substr(0, colon);
  for (const auto& m : modules()) {
    if (contains(m.resources, resource)) return m.id;
  }
  return std::nullopt;
}

// Searches all modules, whether enabled or not, and returns a copy of the job, so the caller may
// change it without touching the table.
std::optional<JobEntry> ModuleCatalog::findJob(std::string_view jobId) {
  for (const auto& m : modules()) {
    for (const auto& j : m.jobs) {
      if (j.id == jobId) return JobEntry{m.id, j};
    }
  }
  return std::nullopt;
}

std::vector<JobEntry> ModuleCatalog::jobsOf(const std::vector<std::string>& enabledModules) {
  std::vector<JobEntry> out;
  for (const auto& m : modules()) {
    if (!isEnabled(m, enabledModules)) continue;
    for (const auto& j : m.jobs) out.push_back(JobEntry{m.id, j});
  }
  return out;
}

// If `jobIds` is merchant, merchant and an unknown id, and the test passes nothing, the result is
// a single gap for merchant missing "validation:create". A job whose permissions are all held
// produces no entry.
std::vector<JobGap> ModuleCatalog::jobsBehind(const std::vector<std::string>& jobIds, const PermissionTest& holds) {
  std::vector<JobGap> out;
  std::vector<std::string> seen;
  for (const auto& id : jobIds) {
    if (contains(seen, id)) continue;
    seen.push_back(id);
    auto entry = findJob(id);
    if (!entry) continue;
    JobGap gap{id, {}};
    for (const auto& p : entry->job.permissions) {
      // An empty test counts as holding nothing, so every permission of the job is reported
      // missing.
      if (!holds || !holds(p)) gap.missing.push_back(p);
    }
    if (!gap.missing.empty()) out.push_back(std::move(gap));
  }
  return out;
}

PlaceholderValues ModuleCatalog::placeholderValues(const nlohmann::json& params) {
  PlaceholderValues out;
  if (!params.is_object()) return out;
  for (auto it = params.begin(); it != params.end(); ++it) {
    const auto& v = it.value();
    if (v.is_string()) {
      out.emplace_back(it.key(), v.get<std::string>());
    } else if (v.is_number_integer()) {
      // The integer check is true for unsigned values too. They are read as unsigned because
      // numbers above the signed 64-bit maximum would otherwise come out wrong.
      out.emplace_back(it.key(), v.is_number_unsigned() ? std::to_string(v.get<std::uint64_t>())
                                                        : std::to_string(v.get<std::int64_t>()));
    } else if (v.is_number_float()) {
      out.emplace_back(it.key(), numberText(v.get<double>()));
    } else if (v.is_boolean()) {
      out.emplace_back(it.key(), v.get<bool>() ? "true" : "false");
    } else if (v.is_array() || v.is_object()) {
      // Indent -1 gives compact output. The replace handler matters because dump throws on invalid
      // UTF-8 by default, and server data must not cause that here.
      out.emplace_back(it.key(), v.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    // null (and discarded values): no value, the placeholder stays as written.
  }
  return out;
}

// The code path needs a known code and a usable translator; if either is missing, the plain
// `reason` is tried. A code such as "exit.refused.unpaid" becomes the key
// "reason.exit.refused.unpaid".
std::optional<std::string> ModuleCatalog::reasonText(const nlohmann::json& payload, const Translate& translate) {
  if (!payload.is_object()) return std::nullopt;
  auto code = fields::text(payload, "reasonCode");
  if (code && isReasonCode(*code) && translate) {
    const nlohmann::json* params = fields::member(payload, "reasonParams");
    // Missing parameters, or ones that are not an object, give an empty list; the text is still
    // looked up, only without values to fill in.
    PlaceholderValues values = params ? placeholderValues(*params) : PlaceholderValues{};
    return translate("reason." + *code, values);
  }
  return fields::text(payload, "reason");
}

}  // namespace core
