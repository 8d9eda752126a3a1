// Staff accounts and roles. A user holds one role and takes its permissions from it. Nobody
// hands out, changes or removes more than they hold themselves: a role or user carrying a
// permission the caller lacks is refused (403), and so is any change to a built-in role.
// Passwords are hashed at once and the typed text wiped; they are never logged or answered.
#include <glib.h>
#include <sodium.h>

#include <algorithm>
#include <set>

#include "sim/admin_common.hpp"
#include "sim/catalog.hpp"
#include "sim/sim.hpp"

namespace sim {

// Counts characters, not bytes, by skipping UTF-8 continuation bytes (10xxxxxx). An "é" is C3 A9:
// C3 counts, A9 masks to 0x80 and does not, so the length is 1. The encoding itself is not
// checked.
std::size_t utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 1 : 0;
  return n;
}

// The loop variable has to be unsigned: as a signed char, a byte of 0x80 or more would be
// negative, hence below 0x20, and accented text would be refused. Tabs and newlines count as
// control characters.
bool hasControl(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f) return true;
  return false;
}

// Throws 403 at the first permission the caller lacks; an empty list passes. Needs req.user to be
// set, which is why it is used behind signed-in routes. The text in what opens the message, as in
// "the new role holds ...".
void requireHolds(const Request& req, const std::vector<std::string>& permissions,
                  const std::string& what) {
  for (const auto& p : permissions)
    if (!req.user->can(p))
      fail(403, "forbidden: " + what + " holds " + p + ", which you do not hold");
}

// An id that matches no role yields an empty list, so requireHolds asks nothing extra of the
// caller for a user without a role.
std::vector<std::string> rolePermissions(Sim& sim, const std::string& roleId) {
  const Role* r = sim.findRole(roleId);
  return r ? r->permissions : std::vector<std::string>{};
}

// Takes the password by non-const reference because it overwrites the caller's own string with
// zeros. After the call the string keeps its length but not its text, so it cannot be hashed a
// second time.
std::string hashPassword(std::string& password) {
  char hash[crypto_pwhash_STRBYTES];
  const int rc = crypto_pwhash_str(hash, password.data(), password.size(),
                                   crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN);
  // Comes before the result is tested, so that a failed hash leaves no typed text behind either.
  sodium_memzero(password.data(), password.size());
  if (rc != 0) fail(500, "could not store the password");
  return hash;
}

// The raw body keeps its length but holds only zero bytes afterwards, so handlers must first copy
// whatever they need out of the request.
void wipeRequest(Request& req, const char* field) {
  if (!req.body.empty()) sodium_memzero(req.body.data(), req.body.size());
  req.wipeField(field);
}

json roleJson(const Sim& sim, const Role& r) {
  return {{"id", r.id},
          {"name", r.name},
          {"builtin", r.builtin},
          {"permissions", r.permissions},
          {"jobs", r.jobs},
          {"userCount", sim.userCount(r.id)}};
}

// Leaves out passwordHash on purpose: this is what the routes answer with, so a field added here
// becomes visible to callers.
json userJson(const User& u) {
  return {{"id", u.id},
          {"username", u.username},
          {"fullName", u.fullName},
          {"roleId", u.roleId},
          {"roleName", u.roleName},
          {"phone", u.phone},
          {"email", u.email},
          {"address", u.address}};
}

namespace {

// A password as typed: 8 characters at least (not bytes), 1 KB at most.
void checkPassword(const std::string& password, std::vector<std::string>& problems) {
  if (utf8Length(password) < 8) problems.push_back("password must be at least 8 characters");
  if (password.size() > 1024) problems.push_back("password must be at most 1024 bytes");
}

// Returns the trimmed name even when it is bad; the caller must pass problems to done() before
// using it. The checks are chained, so one field adds one problem at most, and the length is
// measured after trimming.
std::string checkName(const char* field, const std::string& raw, std::size_t max,
                      std::vector<std::string>& problems) {
  const std::string v = trim(raw);
  if (v.empty()) problems.push_back(std::string(field) + " must not be empty");
  else if (utf8Length(v) > max)
    problems.push_back(std::string(field) + " must be at most " + std::to_string(max) + " characters");
  else if (hasControl(v))
    problems.push_back(std::string(field) + " must not hold control characters");
  return v;
}

// The optional details of an account, each cut to 200 characters' worth of checking.
void checkDetail(const char* field, const std::string& v, std::vector<std::string>& problems) {
  // A longer value is reported, not shortened.
  if (utf8Length(v) > 200) problems.push_back(std::string(field) + " must be at most 200 characters");
  if (hasControl(v)) problems.push_back(std::string(field) + " must not hold control characters");
  // The string_view makes this compare text; two const char pointers would compare addresses. An
  // empty e-mail is allowed, "a@b" passes, "@b" and "a@" do not.
  if (std::string_view(field) == "email" && !v.empty() &&
      (v.find('@') == std::string::npos || v.front() == '@' || v.back() == '@' ||
       v.find(' ') != std::string::npos))
    problems.push_back("email is not an e-mail address");
}

// Keeps the order of first appearance and drops repeats, so a, b, a becomes a, b. Unknown names
// are reported one by one and left out of the result.
std::vector<std::string> checkPermissions(const std::vector<std::string>& list,
                                          std::vector<std::string>& problems) {
  const auto& known = allPermissions();
  std::vector<std::string> out;
  for (const auto& p : list) {
    if (std::find(known.begin(), known.end(), p) == known.end()) {
      problems.push_back("unknown permission " + p);
      continue;
    }
    if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
  }
  return out;
}

// Job ids are kept even when this release does not know them (a newer terminal may).
std::vector<std::string> checkJobs(const std::vector<std::string>& list,
                                   std::vector<std::string>& problems) {
  std::vector<std::string> out;
  if (list.size() > 50) problems.push_back("jobs must hold at most 50 entries");
  for (const auto& j : list) {
    if (trim(j).empty() || j.size() > 64 || hasControl(j)) {
      problems.push_back("jobs must be names of 1 to 64 characters");
      // The message does not name the entry, so one report is enough. The shortened list is never
      // stored, because done() throws on the problem.
      break;
    }
    if (std::find(out.begin(), out.end(), j) == out.end()) out.push_back(j);
  }
  return out;
}

// Ends the validation phase: the checks above collect problems, and this throws them as a single
// 400 with the first in the message and the full list attached.
void done(const std::vector<std::string>& problems) {
  if (!problems.empty()) throw HttpError{400, "invalid request: " + problems.front(), problems};
}

// The reference points at the stored account, so writing through it changes the account, and it
// dies when that entry is erased from sim.users.
User& requireUserById(Sim& sim, const std::string& id) {
  User* u = sim.findUserById(id);
  if (!u) fail(404, "no user " + id);
  return *u;
}

Role& requireRole(Sim& sim, const std::string& id) {
  Role* r = sim.findRole(id);
  if (!r) fail(404, "no role " + id);
  return *r;
}

// Compares without regard to ASCII letter case, so "Anna" clashes with "anna". Since sim.users is
// keyed by the exact name, a key lookup would not do and the users are walked. exceptId lets an
// account keep its own name.
bool usernameTaken(const Sim& sim, const std::string& name, const std::string& exceptId) {
  for (const auto& [key, u] : sim.users)
    if (u.id != exceptId && g_ascii_strcasecmp(u.username.c_str(), name.c_str()) == 0) return true;
  return false;
}

}  // namespace

bool usernameInUse(const Sim& sim, const std::string& name) { return usernameTaken(sim, name, ""); }

// Seeds one built-in role holding the whole permission catalog, then one editable role per known
// job. A job missing from the name table shows its id as its name.
void seedRoles(Sim& sim) {
  Role admin{"role-admin", "Administrator", true, allPermissions(), {}};
  sim.roles.push_back(admin);
  for (const auto& j : jobs()) {
    std::string name;
    for (const auto& d : std::vector<std::pair<const char*, const char*>>{
             {"booth-operator", "Booth operator"},
             {"booth-supervisor", "Booth supervisor"},
             {"merchant", "Merchant (validation)"},
             {"wash-operator", "Wash operator"}})
      if (j.id == d.first) name = d.second;
    sim.roles.push_back({"role-" + j.id, name.empty() ? j.id : name, false, j.permissions, {j.id}});
  }
  // Built from the booth operator job before the job took `device:read`: behind its job.
  std::vector<std::string> older;
  for (const auto& p : jobPermissions("booth-operator"))
    if (p != "device:read") older.push_back(p);
  sim.roles.push_back({"role-night-shift", "Night shift (2023)", false, older, {"booth-operator"}});
}

// The handlers capture sim by reference, so it must outlive its router. The changing routes finish
// their refusals before they touch stored data: body problems first (400), then lookups, held
// permissions and conflicts.
void registerUserRoutes(Sim& sim) {
  Router& r = sim.router();

  // ---- roles ----

  r.add("GET", "/api/roles", Access::SignedIn, std::string("role:read"), [&sim](Request&) {
    json list = json::array();
    for (const auto& role : sim.roles) list.push_back(roleJson(sim, role));
    return Response::ok({{"roles", list}, {"catalog", allPermissions()}});
  });

  r.add("POST", "/api/roles", Access::SignedIn, std::string("role:create"), [&sim](Request& req) {
    Fields f(req.jsonBody());
    const std::string rawName = f.string("name", true);
    const auto perms = f.optStringList("permissions");
    const auto jobList = f.optStringList("jobs");
    f.done();
    std::vector<std::string> problems;
    Role role;
    role.name = checkName("name", rawName, 100, problems);
    role.permissions = checkPermissions(perms.value_or(std::vector<std::string>{}), problems);
    role.jobs = checkJobs(jobList.value_or(std::vector<std::string>{}), problems);
    done(problems);
    // Runs after done(), so the list holds known permissions only. The id is drawn further down,
    // so a refused request uses none up.
    requireHolds(req, role.permissions, "the role");
    if (sim.findRoleByName(role.name)) fail(409, "a role named " + role.name + " exists already");
    role.id = sim.nextId("role");
    sim.roles.push_back(role);
    sim.logAction(req, "role.create", role.id + " " + role.name);
    return Response::ok(roleJson(sim, sim.roles.back()));
  });

  r.add("PUT", "/api/roles/:id", Access::SignedIn, std::string("role:update"), [&sim](Request& req) {
    Fields f(req.jsonBody());
    const auto rawName = f.optString("name");
    const auto perms = f.optStringList("permissions");
    const auto jobList = f.optStringList("jobs");
    f.done();
    std::vector<std::string> problems;
    // An unset optional means the field was not sent and stays as it is. An empty list that was
    // sent is a value: it clears the permissions or jobs.
    std::optional<std::string> name;
    std::optional<std::vector<std::string>> nextPerms, nextJobs;
    if (rawName) name = checkName("name", *rawName, 100, problems);
    if (perms) nextPerms = checkPermissions(*perms, problems);
    if (jobList) nextJobs = checkJobs(*jobList, problems);
    done(problems);
    Role& role = requireRole(sim, req.param("id"));
    if (role.builtin) fail(403, "forbidden: the built-in role " + role.name + " cannot be changed");
    // Both sides are checked: what the role holds now and what it would hold. With only the second
    // check, a caller could strip permissions from a role stronger than their own.
    requireHolds(req, role.permissions, "the role");
    if (nextPerms) requireHolds(req, *nextPerms, "the role");
    if (name) {
      // Finding the role itself is no conflict, so a form that sends the unchanged name back goes
      // through. This is the last refusal; from here on the role is altered.
      const Role* other = sim.findRoleByName(*name);
      if (other && other->id != role.id) fail(409, "a role named " + *name + " exists already");
      role.name = *name;
    }
    if (nextPerms) role.permissions = *nextPerms;
    if (nextJobs) role.jobs = *nextJobs;
    // Users carry data taken from their role, such as roleName, so each holder goes through
    // applyRole again. The loop needs a reference, or it would update copies.
    for (auto& [key, u] : sim.users)
      if (u.roleId == role.id) sim.applyRole(u);
    sim.logAction(req, "role.update", role.id + " " + role.name);
    return Response::ok(roleJson(sim, role));
  });

  r.add("DELETE", "/api/roles/:id", Access::SignedIn, std::string("role:delete"), [&sim](Request& req) {
    Role& role = requireRole(sim, req.param("id"));
    if (role.builtin) fail(403, "forbidden: the built-in role " + role.name + " cannot be deleted");
    requireHolds(req, role.permissions, "the role");
    // A role in use stays, so no user is left pointing at a deleted one. The count picks the
    // wording: 1 gives "1 user", 3 gives "3 users".
    if (const int n = sim.userCount(role.id))
      fail(409, "the role " + role.name + " is held by " + std::to_string(n) +
                    (n == 1 ? " user" : " users"));
    // Copies the role while it still exists. The log line also comes before the erase, since role
    // refers to an element of sim.roles and must not be used after it.
    BinItem item{"role", role.id, role.name, sim.now(), std::nullopt, role, std::nullopt, nullptr};
    sim.logAction(req, "role.delete", role.id + " " + role.name);
    sim.roles.erase(std::find_if(sim.roles.begin(), sim.roles.end(),
                                 [&](const Role& x) { return x.id == item.id; }));
    sim.bin.push_back(std::move(item));
    return Response::ok({{"ok", true}});
  });

  // ---- users ----

  r.add("GET", "/api/users", Access::SignedIn, std::string("user:read"), [&sim](Request&) {
    std::vector<const User*> list;
    for (const auto& [key, u] : sim.users) list.push_back(&u);
    json out = json::array();
    for (const User* u : list) out.push_back(userJson(*u));
    return Response::ok({{"users", out}});
  });

  r.add("POST", "/api/users", Access::SignedIn, std::string("user:create"), [&sim](Request& req) {
    Fields f(req.jsonBody());
    const std::string rawName = f.string("username", true);
    std::string password = f.string("password", true);
    const std::string roleId = f.string("roleId");
    User u;
    for (auto [field, slot] : {std::pair{"fullName", &u.fullName}, {"phone", &u.phone},
                               {"email", &u.email}, {"address", &u.address}})
      *slot = trim(f.optString(field).value_or(""));
    // All fields are in locals by now, so the body can be wiped before the checks below get a
    // chance to throw.
    wipeRequest(req, "password");
    std::vector<std::string> problems;
    // The exception is caught so that its problems join those found below and the caller gets them
    // in one answer. It also keeps the handler from leaving with the password still in memory.
    try {
      f.done();
    } catch (const HttpError& e) {
      problems = e.problems;
    }
    u.username = checkName("username", rawName, 64, problems);
    checkPassword(password, problems);
    for (auto [field, v] : {std::pair{"fullName", &u.fullName}, {"phone", &u.phone},
                            {"email", &u.email}, {"address", &u.address}})
      checkDetail(field, *v, problems);
    if (!roleId.empty() && !sim.findRole(roleId)) problems.push_back("roleId names no role");
    // done() leaves by exception when there are problems, so the local copy is wiped first.
    // Without problems it is still needed for hashing.
    if (!problems.empty()) sodium_memzero(password.data(), password.size());
    done(problems);
    // Either refusal leaves by exception; the password is wiped on the way out and the same error
    // goes on. Past this block hashPassword does the wiping.
    try {
      requireHolds(req, rolePermissions(sim, roleId), "the user's role");
      if (usernameTaken(sim, u.username, "")) fail(409, "the username " + u.username + " is taken");
    } catch (...) {
      sodium_memzero(password.data(), password.size());
      throw;
    }
    u.passwordHash = hashPassword(password);
    u.id = sim.nextId("user");
    u.roleId = roleId;
    sim.applyRole(u);
    sim.logAction(req, "user.create", u.id + " " + u.username);
    // Built before the move below empties u.
    const json answer = userJson(u);
    sim.users[u.username] = std::move(u);
    return Response::ok(answer);
  });

  r.add("PUT", "/api/users/:id", Access::SignedIn, std::string("user:update"), [&sim](Request& req) {
    Fields f(req.jsonBody());
    // Refused by name and wiped here, so that a password sent to the wrong route does not stay in
    // the request.
    if (req.jsonBody().contains("password")) {
      wipeRequest(req, "password");
      throw HttpError{400, "invalid request: a password is set through /api/users/{id}/password",
                      {"password is not changed here"}};
    }
    const auto rawName = f.optString("username");
    const auto roleId = f.optString("roleId");
    // Three cases per detail: no value means not sent and left alone, an empty string clears the
    // field, other text replaces it.
    std::map<std::string, std::optional<std::string>> details;
    for (const char* field : {"fullName", "phone", "email", "address"}) details[field] = f.optString(field);
    f.done();
    std::vector<std::string> problems;
    std::optional<std::string> username;
    if (rawName) username = checkName("username", *rawName, 64, problems);
    for (auto& [field, v] : details)
      if (v) {
        v = trim(*v);
        checkDetail(field.c_str(), *v, problems);
      }
    if (roleId && !sim.findRole(*roleId)) problems.push_back("roleId names no role");
    done(problems);

    User& target = requireUserById(sim, req.param("id"));
    requireHolds(req, rolePermissions(sim, target.roleId), "the user's role");
    // Sending the present role back is not a change, so users may save their own account with
    // roleId included. A real change needs the permissions of the old and the new role.
    if (roleId && *roleId != target.roleId) {
      requireHolds(req, rolePermissions(sim, *roleId), "the new role");
      if (target.id == req.user->id) fail(409, "you cannot change the role of your own account");
    }
    if (username && usernameTaken(sim, *username, target.id))
      fail(409, "the username " + *username + " is taken");

    // Edits go into a copy, and the stored account stays as it was until the end.
    User next = target;
    if (username) next.username = *username;
    if (roleId) next.roleId = *roleId;
    if (details["fullName"]) next.fullName = *details["fullName"];
    if (details["phone"]) next.phone = *details["phone"];
    if (details["email"]) next.email = *details["email"];
    if (details["address"]) next.address = *details["address"];
    sim.applyRole(next);
    // Name and self test are taken now because a rename erases the entry behind target, after
    // which the reference is dead.
    const std::string oldName = target.username;
    const bool self = req.user == &target;
    sim.logAction(req, "user.update", next.id + " " + next.username);
    const json answer = userJson(next);
    // The map is keyed by username, so a rename means a new entry. Changing only the case, "anna"
    // to "Anna", passes the taken check through target.id and still lands here.
    if (next.username != oldName) {
      // Sign-ins follow the account to its new name.
      for (auto& [sid, s] : sim.authSessions)
        if (s.username == oldName) s.username = next.username;
      sim.users.erase(oldName);
      sim.users[next.username] = std::move(next);
      // req.user pointed into the erased entry and must be set to the new one. The name comes from
      // answer because next has been moved from.
      if (self) req.user = &sim.users[answer["username"].get<std::string>()];
    } else {
      target = std::move(next);
    }
    return Response::ok(answer);
  });

  r.add("PUT", "/api/users/:id/password", Access::SignedIn, std::string("user:update"),
        [&sim](Request& req) {
    Fields f(req.jsonBody());
    std::string password = f.string("password", true);
    wipeRequest(req, "password");
    std::vector<std::string> problems;
    try {
      f.done();
    } catch (const HttpError& e) {
      problems = e.problems;
    }
    checkPassword(password, problems);
    // Validation, lookup and permission checks share one block, so whichever of them throws, the
    // password is wiped before the error goes on.
    try {
      done(problems);
      User& target = requireUserById(sim, req.param("id"));
      requireHolds(req, rolePermissions(sim, target.roleId), "the user's role");
      if (target.id == req.user->id)
        fail(409, "your own password is changed under your profile, with the current one");
    } catch (...) {
      sodium_memzero(password.data(), password.size());
      throw;
    }
    // The earlier reference ended with the try block. The id was found there, so this lookup can
    // be dereferenced without a test.
    User& target = *sim.findUserById(req.param("id"));
    target.passwordHash = hashPassword(password);
    // Follows the new hash: if hashing fails, the exception leaves the old password and the open
    // sign-ins in place.
    sim.endSignIns(target.username);
    sim.logAction(req, "user.password", target.id + " " + target.username);
    return Response::ok({{"ok", true}});
  });

  r.add("DELETE", "/api/users/:id", Access::SignedIn, std::string("user:delete"), [&sim](Request& req) {
    User& target = requireUserById(sim, req.param("id"));
    requireHolds(req, rolePermissions(sim, target.roleId), "the user's role");
    if (target.id == req.user->id) fail(409, "you cannot delete your own account");
    // The label shown for the bin entry, for example "anna (Anna Berg)", or just "anna" without a
    // full name.
    std::string label = target.username;
    if (!target.fullName.empty()) label += " (" + target.fullName + ")";
    sim.logAction(req, "user.delete", target.id + " " + target.username);
    BinItem item{"user", target.id, label, sim.now(), target, std::nullopt, std::nullopt, nullptr};
    // A copy, because target.username lives inside the entry about to be erased. The bin item
    // likewise holds its own copy of the account.
    const std::string name = target.username;
    sim.endSignIns(name);
    sim.users.erase(name);
    sim.bin.push_back(std::move(item));
    return Response::ok({{"ok", true}});
  });
}

}  // namespace sim
