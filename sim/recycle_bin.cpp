// The recycle bin: deleted users, roles, subscriptions, plans and tariffs, kept for 30 days,
// newest first. A restore puts the record back as it was unless its name was taken meanwhile
// or (for a user) its role is gone; restoring or purging a user or role needs every permission
// it carries, as creating or deleting it does.
#include <sodium.h>

#include <algorithm>

#include "sim/admin_common.hpp"
#include "sim/sim.hpp"

namespace sim {

namespace {

// Each bin entry is a BinItem whose kind says which of its optional parts holds the deleted
// record. The bin is kept sorted from oldest to newest deletion: the seeding sorts it that way and
// the list route walks it backwards. Restore and purge share one path: requireItem checks the
// kind, prunes and finds the entry, then requireContainment checks what the caller holds. Restore
// next looks for conflicts and puts the record back. Both routes log the action and erase the
// entry last, because the iterator they work through is dead after that.
const char* const kKinds[] = {"user", "role", "subscription", "plan", "tariff"};

bool knownKind(const std::string& kind) {
  return std::find(std::begin(kKinds), std::end(kKinds), kind) != std::end(kKinds);
}

// The iterator points into sim.bin, so a push or an erase there makes it unusable. The end
// iterator means that nothing matched both kind and id.
std::vector<BinItem>::iterator findItem(Sim& sim, const std::string& kind, const std::string& id) {
  return std::find_if(sim.bin.begin(), sim.bin.end(),
                      [&](const BinItem& i) { return i.kind == kind && i.id == id; });
}

// A kind outside the list gives 400, a known kind without such an id gives 404. The lines after
// each check rely on fail not returning.
std::vector<BinItem>::iterator requireItem(Sim& sim, const Request& req) {
  const std::string& kind = req.param("kind");
  if (!knownKind(kind)) fail(400, "unknown kind " + kind + " (user, role, subscription, plan or tariff)");
  // Pruning comes before the search for two reasons: an entry past its retention can no longer be
  // restored or purged, and erasing after the search would invalidate the iterator that is
  // returned.
  sim.pruneBin();
  auto it = findItem(sim, kind, req.param("id"));
  if (it == sim.bin.end()) fail(404, "nothing of kind " + kind + " with id " + req.param("id") + " in the recycle bin");
  return it;
}

// Restoring or purging a user or role is giving or taking away what it carries.
void requireContainment(Sim& sim, const Request& req, const BinItem& item) {
  if (item.user) {
    // The role as it stands now decides, since a restore applies that one. When the role itself is
    // gone, the permissions last kept on the user stand in, so such a user can still be purged,
    // while a restore stops later with 409. Subscriptions, plans and tariffs fall through both
    // branches and need just the route's own permission.
    const Role* role = sim.findRole(item.user->roleId);
    requireHolds(req, role ? role->permissions : std::vector<std::string>(item.user->permissions.begin(), item.user->permissions.end()),
                 "the user's role");
  }
  if (item.role) {
    if (item.role->builtin) fail(403, "forbidden: built-in roles are not handled here");
    requireHolds(req, item.role->permissions, "the role");
  }
}

User binnedUser(Sim& sim, const std::string& username, const std::string& fullName,
                const std::string& roleId) {
  // The roleId must be set before applyRole, which works from it to fill in what the user gets
  // from the role.
  User u;
  u.id = sim.nextId("user");
  u.username = username;
  u.fullName = fullName;
  u.roleId = roleId;
  sim.applyRole(u);
  // A password nobody knows: the account is restored to be given a new one.
  unsigned char secret[32];
  // The 32 random bytes become the password text that is hashed. They may contain zero bytes, so
  // the string is built with an explicit length.
  randombytes_buf(secret, sizeof secret);
  std::string text(reinterpret_cast<char*>(secret), sizeof secret);
  sodium_memzero(secret, sizeof secret);
  u.passwordHash = hashPassword(text);
  return u;
}

}  // namespace

void Sim::pruneBin() {
  // An entry exactly kBinRetentionDays old stays, because the comparison is strict. With 30 days,
  // something deleted 27 days ago has three days left.
  const Millis cutoff = now() - Millis(kBinRetentionDays) * kDay;
  bin.erase(std::remove_if(bin.begin(), bin.end(), [&](const BinItem& i) { return i.deletedAt < cutoff; }),
            bin.end());
}

void seedRecycleBin(Sim& sim) {
  // One reading of the clock serves all the seeded entries, so the distances between their
  // deletion times are exact.
  const Millis now = sim.now();
  {
    User u = binnedUser(sim, "kasier.vjeter", "Luan Berisha", "role-booth-operator");
    sim.bin.push_back({"user", u.id, "kasier.vjeter (Luan Berisha)", now - 9 * kDay, u,
                       std::nullopt, std::nullopt, nullptr});
  }
  sim.bin.push_back({"role", "role-old-cashier", "Cashier (before shifts)", now - 20 * kDay,
                     std::nullopt,
                     Role{"role-old-cashier", "Cashier (before shifts)", false,
                          {"session:read", "payment:read", "payment:create"}, {"booth-operator"}},
                     std::nullopt, nullptr});
  // Ids as other systems make them: a slash and a blank, to be percent-encoded in paths.
  auto subscription = [&](const char* id, const char* holder, const char* plate, const char* card) {
    // Builds a subscription that ran for one month from 200 days ago, so it has long expired by
    // its dates. Restoring it brings those old dates back unchanged.
    Subscription s;
    s.id = id;
    s.holderName = std::string(holder);
    s.planId = "plan-monthly";
    s.planVersionId = "pv-monthly-1";
    s.plates = {plate};
    s.credentials = {{"rf", card}};
    s.validFrom = now - 200 * kDay;
    s.validTo = addPeriods(*s.validFrom, "month", 1);
    s.priceMinor = 5000;
    s.currency = sim.tariff.currency;
    s.createdAt = *s.validFrom;
    return s;
  };
  sim.bin.push_back({"subscription", "SUB/2024 017", "AA 123 BB · Arben Dervishi", now - 2 * kDay,
                     std::nullopt, std::nullopt,
                     subscription("SUB/2024 017", "Arben Dervishi", "AA 123 BB", "0004419017"), nullptr});
  {
    // The versions of a plan are a list of their own, filled in after the entry is built. The
    // restore therefore recognises a plan by its kind and not by an optional part.
    BinItem plan{"plan", "plan-weekend 2023", "Weekend pass (2023)", now - 27 * kDay,
                 std::nullopt, std::nullopt, std::nullopt, nullptr};
    plan.planVersions.push_back({"pv-weekend-2023", "plan-weekend 2023", "Weekend pass (2023)", "week", 2500,
                                 sim.tariff.currency, PlanTimeframe{{0, 6}, 0, 0, 0}, now - 600 * kDay, false});
    sim.bin.push_back(std::move(plan));
  }
  // A tariff has no typed part in the entry. Its data is plain JSON in the last field, which the
  // final branch of the restore reads.
  sim.bin.push_back({"tariff", "tariff-v2", "Tariff v2 (2 €/h, 12 € a day)", now - 1 * kDay - 3 * kHour,
                     std::nullopt, std::nullopt, std::nullopt,
                     json{{"versionId", "tariff-v2"}, {"hourlyMinor", 200}, {"dailyMaxMinor", 1200}}});
  // Deleted just now: shows as today.
  sim.bin.push_back({"subscription", "SUB-2025-044", "BB 456 CC · Mira Kola", now - 5 * kMinute,
                     std::nullopt, std::nullopt,
                     subscription("SUB-2025-044", "Mira Kola", "BB 456 CC", "0004425044"), nullptr});
  // The entries above are pushed in no order of time. Sorting by ascending deletion time is what
  // lets the list route give newest first by going backwards.
  std::stable_sort(sim.bin.begin(), sim.bin.end(),
                   [](const BinItem& a, const BinItem& b) { return a.deletedAt < b.deletedAt; });
}

void registerRecycleBinRoutes(Sim& sim) {
  Router& r = sim.router();

  r.add("GET", "/api/recycle-bin", Access::SignedIn, std::string("recyclebin:read"), [&sim](Request&) {
    sim.pruneBin();
    json items = json::array();
    for (auto it = sim.bin.rbegin(); it != sim.bin.rend(); ++it)
      items.push_back({{"kind", it->kind}, {"id", it->id}, {"label", it->label},
                       {"deletedAt", isoTime(it->deletedAt)}});
    return Response::ok({{"items", items}, {"retentionDays", kBinRetentionDays}});
  });

  r.add("POST", "/api/recycle-bin/:kind/:id/restore", Access::SignedIn,
        std::string("recyclebin:update"), [&sim](Request& req) {
    // Everything that can refuse the restore runs before the first change, so a 403, 404 or 409
    // leaves both the bin and the live data as they were.
    auto it = requireItem(sim, req);
    requireContainment(sim, req, *it);
    if (it->user) {
      const User& u = *it->user;
      if (!sim.findRole(u.roleId)) fail(409, "the role of " + u.username + " was deleted; restore the role first");
      if (usernameInUse(sim, u.username)) fail(409, "the username " + u.username + " is taken");
      // The users are keyed by username, so a clash of ids would not show up in the check above
      // and needs its own.
      if (sim.findUserById(u.id)) fail(409, "a user with id " + u.id + " exists");
      // Works on a copy and applies the role again, because its permissions may have changed while
      // the user was in the bin.
      User back = u;
      sim.applyRole(back);
      // std::move is just a cast here: the key is read before the assignment moves the user's
      // strings away.
      sim.users[back.username] = std::move(back);
    } else if (it->role) {
      if (sim.findRoleByName(it->role->name)) fail(409, "a role named " + it->role->name + " exists already");
      if (sim.findRole(it->role->id)) fail(409, "a role with id " + it->role->id + " exists");
      sim.roles.push_back(*it->role);
    } else if (it->subscription) {
      const Subscription& back = *it->subscription;
      if (sim.subs.find(back.id)) fail(409, "a subscription " + back.id + " exists");
      // Credentials and plates identify a subscription at lookup, so one that was given to another
      // subscription meanwhile blocks the whole restore.
      for (const auto& c : back.credentials)
        if (sim.subs.byCredential(c.value)) fail(409, "the credential " + c.value + " now belongs to another subscription");
      for (const auto& p : back.plates)
        if (sim.subs.byPlate(p)) fail(409, "the plate " + p + " is now bound to another subscription");
      sim.subs.subscriptions.push_back(back);
    } else if (it->kind == "plan") {
      if (sim.subs.planExists(it->id)) fail(409, "a plan " + it->id + " exists");
      // Every version is checked before any is inserted, so a plan never comes back with some of
      // its versions.
      for (const auto& v : it->planVersions)
        if (sim.subs.version(v.id)) fail(409, "a plan version " + v.id + " exists");
      sim.subs.plans.insert(sim.subs.plans.end(), it->planVersions.begin(), it->planVersions.end());
    } else {
      // Tariffs go to restoredRecords and leave the active sim.tariff alone. The duplicate check
      // compares the kind and id that are stamped on each record below.
      for (const auto& rec : sim.restoredRecords)
        if (rec.value("kind", "") == it->kind && rec.value("id", "") == it->id)
          fail(409, "a " + it->kind + " " + it->id + " exists");
      json rec = it->record;
      rec["kind"] = it->kind;
      rec["id"] = it->id;
      sim.restoredRecords.push_back(std::move(rec));
    }
    // Logged while the iterator is still valid, and after the checks, so that a refused restore
    // leaves no such log entry.
    sim.logAction(req, "recyclebin.restore", it->kind + " " + it->id);
    sim.bin.erase(it);
    return Response::ok({{"ok", true}});
  });

  r.add("DELETE", "/api/recycle-bin/:kind/:id", Access::SignedIn, std::string("recyclebin:delete"),
        [&sim](Request& req) {
    auto it = requireItem(sim, req);
    requireContainment(sim, req, *it);
    sim.logAction(req, "recyclebin.purge", it->kind + " " + it->id);
    // Overwrites the hash before the entry goes, since freeing a string does not clear its memory.
    if (it->user) sodium_memzero(it->user->passwordHash.data(), it->user->passwordHash.size());
    sim.bin.erase(it);
    return Response::ok({{"ok", true}});
  });
}

}  // namespace sim
