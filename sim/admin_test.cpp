// Users, roles and the recycle bin as an administrator's terminal uses them: what may be
// created, changed, restored or removed by whom, what a partial change leaves alone, and what
// a password change or a deletion does to sign-ins.
#include <gtest/gtest.h>
#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "sim/sim.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

namespace sim::testing {
namespace {

// Compares whole JSON values, so only a string element can match. A null list has no elements and
// gives false.
bool contains(const json& list, const std::string& value) {
  return std::find(list.begin(), list.end(), json(value)) != list.end();
}

// Returns a copy of the first match, or JSON null when there is none, so callers test is_null().
// An element without the field counts as having an empty string there.
json findBy(const json& list, const std::string& field, const std::string& value) {
  for (const auto& x : list)
    if (x.value(field, "") == value) return x;
  return nullptr;
}

// Joins the entries into one searchable text, "a; b; " for two of them, and gives an empty string
// when the body is not an object or has no problems. The contains() check comes first because
// operator[] on a const object needs the key to exist.
std::string problemsOf(const HttpResult& r) {
  std::string out;
  if (r.body.is_object() && r.body.contains("problems"))
    for (const auto& p : r.body["problems"]) out += p.get<std::string>() + "; ";
  return out;
}

// Gives each test its own site with two callers on it: the seeded administrator and a manager
// whose twelve permissions cover accounts, roles and the bin. The 403 tests depend on what that
// list leaves out, such as session:create, validation:create, site:update and log:read; adding one
// of these to the manager's role changes their outcome.
class AdminTest : public ::testing::Test {
 protected:
  void SetUp() override {
    admin = signedIn(host.port(), "admin");
    // A staff manager: may manage accounts and roles, holds no booth work itself.
    HttpResult role = admin->post("/api/roles", {{"name", "Staff manager"},
                                                 {"permissions", {"user:read", "user:create", "user:update",
                                                                  "user:delete", "role:read", "role:create",
                                                                  "role:update", "role:delete", "recyclebin:read",
                                                                  "recyclebin:update", "recyclebin:delete",
                                                                  "session:read"}},
                                                 {"jobs", json::array()}});
    // A fatal failure in SetUp keeps the test body from running, so no test goes on with an empty
    // managerRole or without a manager.
    ASSERT_EQ(role.status, 200) << role.raw;
    managerRole = role.body["id"];
    HttpResult user = admin->post("/api/users", {{"username", "manager"},
                                                 {"password", "manager-pass-1"},
                                                 {"roleId", managerRole}});
    ASSERT_EQ(user.status, 200) << user.raw;
    manager = std::make_unique<SimClient>(host.port());
    ASSERT_EQ(manager->signIn("manager", "manager-pass-1").status, 200);
  }

  // Looks the id up through the API on every call, so it follows renames. For an unknown username
  // findBy gives null, and value() on null throws, which fails the test at once instead of
  // building a path with an empty id.
  std::string userId(const std::string& username) {
    return findBy(admin->getField("/api/users", "users"), "username", username).value("id", "");
  }

  HttpResult del(SimClient& c, const std::string& path) { return c.request("DELETE", path); }

  // Declared before the clients, so it is constructed before them and destroyed after them.
  SimHost host;
  std::unique_ptr<SimClient> admin, manager;
  std::string managerRole;
};

TEST_F(AdminTest, RolesAndUsersAreSeededAsRecordsWithIds) {
  const HttpResult r = admin->get("/api/roles");
  ASSERT_EQ(r.status, 200);
  const json roles = r.body["roles"];
  const json catalog = r.body["catalog"];
  EXPECT_TRUE(contains(catalog, "backup:update"));

  const json adminRole = findBy(roles, "name", "Administrator");
  EXPECT_EQ(adminRole["builtin"], true);
  // The built-in role is compared with the whole catalog, order included, so a permission added to
  // the catalog must reach this role too.
  EXPECT_EQ(adminRole["permissions"], catalog);
  EXPECT_EQ(adminRole["userCount"], 1);
  for (const char* job : {"booth-operator", "booth-supervisor", "merchant", "wash-operator"}) {
    const json role = findBy(roles, "id", std::string("role-") + job);
    ASSERT_FALSE(role.is_null()) << job;
    EXPECT_EQ(role["builtin"], false);
    // The job templates were seeded into roles of their own, each named "role-" plus the job and
    // remembering that one job.
    EXPECT_EQ(role["jobs"], json({job}));
  }
  // The same two holders are what later makes deleting this role fail with "held by 2 users".
  EXPECT_EQ(findBy(roles, "id", "role-booth-operator")["userCount"], 2);
  // One role lags behind its job: built before the job took device:read.
  const json behind = findBy(roles, "name", "Night shift (2023)");
  EXPECT_EQ(behind["jobs"], json({"booth-operator"}));
  EXPECT_FALSE(contains(behind["permissions"], "device:read"));
  EXPECT_TRUE(contains(behind["permissions"], "shift:create"));

  const json op = findBy(admin->getField("/api/users", "users"), "username", "operator1");
  EXPECT_EQ(op["roleId"], "role-booth-operator");
  EXPECT_EQ(op["roleName"], "Booth operator");
  EXPECT_EQ(op["fullName"], "Elira Shehu");
  // The contact fields must be present as strings even when nothing was entered; null or a missing
  // key would fail here.
  for (const char* f : {"id", "phone", "email", "address"}) EXPECT_TRUE(op[f].is_string()) << f;
  EXPECT_FALSE(op.contains("password"));
  EXPECT_FALSE(op.contains("passwordHash"));
}

// Runs a table of requests that must all be refused, then compares the full user and role lists
// with copies taken beforehand. Since no case may change anything, the cases do not depend on each
// other's order; one that slipped through would show in its own status and again in the final
// comparison.
TEST_F(AdminTest, RefusedChangesSayWhyAndChangeNothing) {
  auto op = signedIn(host.port(), "operator1");
  const std::string adminId = userId("admin");
  const std::string op1 = userId("operator1");
  const json usersBefore = admin->getField("/api/users", "users");
  const json rolesBefore = admin->getField("/api/roles", "roles");

  enum Who { Admin, Manager, Operator };
  struct Case {
    const char* name;
    Who who;
    const char* method;
    std::string path;
    // An empty optional sends no body at all, which is what {} means in the table; it is not an
    // empty JSON object.
    std::optional<std::string> body;  // sent as is
    int status;
    const char* says;  // in the error or the problems
  };
  // Turns a JSON value into the text to send. The malformed case passes its own string instead,
  // since a json value could not hold it.
  auto j = [](const json& v) { return std::optional<std::string>(v.dump()); };
  // One byte over the limit of 1024.
  const std::string tooLong(1025, 'p');
  // Some cases turn on how input is normalised or measured. " OPERATOR1 " collides with operator1
  // only after trimming and ignoring case, and "booth operator" collides with "Booth operator" in
  // the same way. The password of six ASCII letters and one two-byte letter is 7 characters in 8
  // bytes, so counting bytes would wrongly accept it.
  const Case cases[] = {
      // route permissions
      {"operator lists users", Operator, "GET", "/api/users", {}, 403, "user:read"},
      {"operator makes a role", Operator, "POST", "/api/roles", j({{"name", "x"}}), 403, "role:create"},
      {"manager purges without the right", Manager, "GET", "/api/logs", {}, 403, "log:read"},
      // nobody hands out or touches more than they hold
      {"manager makes a role with site:update", Manager, "POST", "/api/roles",
       j({{"name", "Site keeper"}, {"permissions", {"site:update"}}}), 403, "site:update"},
      {"manager makes an administrator", Manager, "POST", "/api/users",
       j({{"username", "boss2"}, {"password", "long-enough-1"}, {"roleId", "role-admin"}}), 403, "which you do not hold"},
      {"manager edits the administrator", Manager, "PUT", "/api/users/" + adminId,
       j({{"fullName", "Someone"}}), 403, "which you do not hold"},
      {"manager gives a cashier's role", Manager, "PUT", "/api/users/" + userId("manager"),
       j({{"roleId", "role-booth-operator"}}), 403, "session:create"},
      {"manager resets a cashier's password", Manager, "PUT", "/api/users/" + op1 + "/password",
       j({{"password", "long-enough-1"}}), 403, "which you do not hold"},
      {"manager deletes a cashier", Manager, "DELETE", "/api/users/" + op1, {}, 403, "which you do not hold"},
      {"manager edits a job role", Manager, "PUT", "/api/roles/role-merchant", j({{"name", "Bar"}}), 403,
       "validation:create"},
      {"built-in role edited", Admin, "PUT", "/api/roles/role-admin", j({{"name", "Root"}}), 403, "built-in"},
      {"built-in role deleted", Admin, "DELETE", "/api/roles/role-admin", {}, 403, "built-in"},
      // conflicts
      {"role in use", Admin, "DELETE", "/api/roles/role-booth-operator", {}, 409, "held by 2 users"},
      {"own account deleted", Admin, "DELETE", "/api/users/" + adminId, {}, 409, "own account"},
      {"own role changed", Admin, "PUT", "/api/users/" + adminId, j({{"roleId", "role-booth-operator"}}), 409,
       "own account"},
      {"own password reset here", Admin, "PUT", "/api/users/" + adminId + "/password",
       j({{"password", "long-enough-1"}}), 409, "own password"},
      {"username taken", Admin, "POST", "/api/users",
       j({{"username", " OPERATOR1 "}, {"password", "long-enough-1"}, {"roleId", "role-merchant"}}), 409, "taken"},
      {"username taken by a rename", Admin, "PUT", "/api/users/" + op1, j({{"username", "operator2"}}), 409,
       "taken"},
      {"role name taken", Admin, "POST", "/api/roles", j({{"name", "booth operator"}}), 409, "exists"},
      {"role renamed onto another", Admin, "PUT", "/api/roles/role-night-shift", j({{"name", "Wash operator"}}),
       409, "exists"},
      // bodies
      {"7 characters in 8 bytes", Admin, "POST", "/api/users",
       j({{"username", "short"}, {"password", "abcdef\xc3\xab"}, {"roleId", "role-merchant"}}), 400,
       "at least 8 characters"},
      {"password over 1 KB", Admin, "POST", "/api/users",
       j({{"username", "long"}, {"password", tooLong}, {"roleId", "role-merchant"}}), 400, "at most 1024"},
      {"reset to a short one", Admin, "PUT", "/api/users/" + op1 + "/password", j({{"password", "1234567"}}), 400,
       "at least 8"},
      {"password through the edit", Admin, "PUT", "/api/users/" + op1, j({{"password", "long-enough-1"}}), 400,
       "password"},
      {"unknown role", Admin, "POST", "/api/users",
       j({{"username", "x1"}, {"password", "long-enough-1"}, {"roleId", "role-nope"}}), 400, "roleId"},
      {"blank username", Admin, "POST", "/api/users",
       j({{"username", "   "}, {"password", "long-enough-1"}, {"roleId", "role-merchant"}}), 400, "username"},
      {"unknown permission", Admin, "POST", "/api/roles", j({{"name", "Odd"}, {"permissions", {"shift:fly"}}}), 400,
       "unknown permission shift:fly"},
      {"permissions not a list", Admin, "POST", "/api/roles", j({{"name", "Odd"}, {"permissions", "user:read"}}),
       400, "permissions"},
      {"blank role name", Admin, "PUT", "/api/roles/role-night-shift", j({{"name", " "}}), 400, "name"},
      {"not JSON", Admin, "POST", "/api/users", std::string("{\"username\":"), 400, "malformed"},
      {"a list for a body", Admin, "POST", "/api/roles", std::string("[]"), 400, "object"},
      // unknown records
      {"no such user", Admin, "PUT", "/api/users/user-999", j({{"phone", "1"}}), 404, "user-999"},
      {"no such role", Admin, "DELETE", "/api/roles/role-999", {}, 404, "role-999"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    SimClient& c = tc.who == Admin ? *admin : tc.who == Manager ? *manager : *op;
    const HttpResult r = c.request(tc.method, tc.path, tc.body);
    EXPECT_EQ(r.status, tc.status) << r.raw;
    // The expected words may stand in the error line or in the list of problems, so both are
    // searched as one text.
    const std::string said = r.error() + " | " + problemsOf(r);
    EXPECT_NE(said.find(tc.says), std::string::npos) << said;
    // Field errors must come with a non-empty list of problems. A body that does not parse or is
    // not an object has no fields to report on, so those two cases are exempt. The std::string
    // wrappers make this compare text; two char pointers would compare addresses.
    if (tc.status == 400 && std::string(tc.says) != "malformed" && std::string(tc.says) != "object")
      EXPECT_TRUE(r.body["problems"].is_array() && !r.body["problems"].empty()) << r.raw;
  }
  // Comparing the whole lists also catches side effects on records that the refused request did
  // not name.
  EXPECT_EQ(admin->getField("/api/users", "users"), usersBefore);
  EXPECT_EQ(admin->getField("/api/roles", "roles"), rolesBefore);
}

TEST_F(AdminTest, WhatTheCallerHoldsMayBeHandedOn) {
  // The same manager may make a role and an account within what it holds.
  HttpResult role = manager->post("/api/roles", {{"name", "Reader"}, {"permissions", {"user:read", "user:read"}}});
  ASSERT_EQ(role.status, 200) << role.raw;
  // The permission was sent twice and is kept once.
  EXPECT_EQ(role.body["permissions"], json({"user:read"}));
  // No jobs were sent, and the answer still carries an empty list rather than null or no field.
  EXPECT_EQ(role.body["jobs"], json::array());
  // Eight characters, sixteen bytes.
  HttpResult user = manager->post("/api/users", {{"username", "  reader1 "},
                                                 {"password", "\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab"},
                                                 {"roleId", role.body["id"]},
                                                 {"email", "r@example.org"}});
  ASSERT_EQ(user.status, 200) << user.raw;
  // The blanks around the name are trimmed before it is stored, so the sign-in below uses the bare
  // name.
  EXPECT_EQ(user.body["username"], "reader1");
  EXPECT_EQ(user.body["roleName"], "Reader");
  SimClient reader(host.port());
  const HttpResult in = reader.signIn("reader1", "\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab\xc3\xab");
  ASSERT_EQ(in.status, 200);
  EXPECT_EQ(in.body["permissions"], json({"user:read"}));
  // These two requests belong together: the one permission opens the user list, and the role list
  // stays shut because role:read was not given.
  EXPECT_EQ(reader.get("/api/users").status, 200);
  EXPECT_EQ(reader.get("/api/roles").status, 403);
}

TEST_F(AdminTest, APutChangesOnlyTheFieldsSent) {
  const std::string op2 = userId("operator2");
  const json before = findBy(admin->getField("/api/users", "users"), "id", op2);
  // Signed in before any change, so this client later shows whether changes reach a sign-in that
  // already exists.
  auto op = signedIn(host.port(), "operator2");

  struct Case {
    json body;
    // Lists what must differ in the answer, including values the server derives: sending roleId
    // alone also changes roleName.
    std::map<std::string, std::string> changed;
  };
  const Case cases[] = {
      {{{"phone", "+355 69 111 2222"}}, {{"phone", "+355 69 111 2222"}}},
      {{{"address", "  Rruga e Durrësit 5  "}, {"email", "dritan@example.org"}},
       {{"address", "Rruga e Durrësit 5"}, {"email", "dritan@example.org"}}},
      {{{"roleId", "role-booth-supervisor"}}, {{"roleId", "role-booth-supervisor"}, {"roleName", "Booth supervisor"}}},
  };
  // Carried from case to case, so each answer must also still hold the changes of the cases before
  // it. After the second case the phone from the first one is still expected.
  json expected = before;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.body.dump());
    const HttpResult r = admin->put("/api/users/" + op2, tc.body);
    ASSERT_EQ(r.status, 200) << r.raw;
    for (const auto& [field, value] : tc.changed) expected[field] = value;
    // The whole record is compared, so a field that was reset or dropped without being sent fails
    // here.
    EXPECT_EQ(r.body, expected);
    // Read again from the list, to tell a stored change from one that was merely echoed in the
    // answer.
    EXPECT_EQ(findBy(admin->getField("/api/users", "users"), "id", op2), expected);
  }
  // The new role's permissions hold at once, in the sign-in the user already has.
  const json me = op->get("/api/auth/me").body;
  EXPECT_EQ(me["roleName"], "Booth supervisor");
  EXPECT_TRUE(contains(me["permissions"], "event:void"));

  // A rename keeps the account's sign-ins.
  ASSERT_EQ(admin->put("/api/users/" + op2, {{"username", "dritan"}}).status, 200);
  // The old sign-in still works under the new name, so it is tied to the account and not to the
  // username. The id in `op2` stays valid for the same reason.
  EXPECT_EQ(op->get("/api/auth/me").body["username"], "dritan");

  // A role's permissions sent alone keep its name and jobs, and reach its users at once.
  const json night = findBy(admin->getField("/api/roles", "roles"), "id", "role-night-shift");
  // Starts from the role's present permissions, because the list sent replaces the old one rather
  // than adding to it.
  json perms = night["permissions"];
  perms.push_back("device:read");
  const HttpResult r = admin->put("/api/roles/role-night-shift", {{"permissions", perms}});
  ASSERT_EQ(r.status, 200) << r.raw;
  EXPECT_EQ(r.body["name"], night["name"]);
  EXPECT_EQ(r.body["jobs"], night["jobs"]);
  EXPECT_EQ(r.body["permissions"], perms);
  // The user has to hold this role before its permissions are cut down; otherwise the checks on
  // `op` below would say nothing about a role change reaching its users.
  ASSERT_EQ(admin->put("/api/users/" + op2, {{"roleId", "role-night-shift"}}).status, 200);
  ASSERT_EQ(admin->put("/api/roles/role-night-shift", {{"permissions", {"device:read"}}}).status, 200);
  // Only device:read is left, which shows both that the list was replaced and that the existing
  // sign-in sees it without signing in again.
  EXPECT_EQ(op->get("/api/auth/me").body["permissions"], json({"device:read"}));
  EXPECT_EQ(op->get("/api/auth/me").body["roleName"], "Night shift (2023)");
  // Jobs this release does not know are kept.
  const HttpResult jobs = admin->put("/api/roles/role-night-shift", {{"jobs", {"booth-operator", "valet-2030"}}});
  EXPECT_EQ(jobs.body["jobs"], json({"booth-operator", "valet-2030"}));
}

// Follows one account through a password reset, deletion, restore and purge. The steps build on
// each other: each one checks the sign-ins left by the step before it.
TEST_F(AdminTest, AResetEndsTheUsersSignInsAndTheNewPasswordSignsIn) {
  HttpResult made = admin->post("/api/users", {{"username", "nightcashier"},
                                               {"password", "first-pass-1"},
                                               {"roleId", "role-booth-operator"},
                                               {"fullName", "Nata Kasiere"}});
  ASSERT_EQ(made.status, 200) << made.raw;
  const std::string id = made.body["id"];
  EXPECT_EQ(made.body["roleName"], "Booth operator");

  // Two separate sign-ins of the same user, so the test can tell ending all of them from ending
  // one.
  SimClient first(host.port()), second(host.port());
  ASSERT_EQ(first.signIn("nightcashier", "first-pass-1").status, 200);
  ASSERT_EQ(second.signIn("nightcashier", "first-pass-1").status, 200);
  // Shows that the sign-in works before the reset, so the 401 afterwards can be put down to the
  // reset.
  ASSERT_EQ(first.get("/api/sessions/active").status, 200);

  ASSERT_EQ(admin->put("/api/users/" + id + "/password", {{"password", "second-pass-2"}}).status, 200);
  EXPECT_EQ(first.get("/api/auth/me").status, 401);
  EXPECT_EQ(second.get("/api/auth/me").status, 401);
  EXPECT_EQ(admin->get("/api/auth/me").status, 200);  // the administrator's own sign-in stays
  SimClient again(host.port());
  // The old password must fail and the new one succeed; either check alone would miss a reset that
  // kept both or lost both.
  EXPECT_EQ(again.signIn("nightcashier", "first-pass-1").status, 401);
  EXPECT_EQ(again.signIn("nightcashier", "second-pass-2").status, 200);

  // Deleted: its sign-ins end and it cannot sign in; restored: it can; purged: never again.
  ASSERT_EQ(del(*admin, "/api/users/" + id).status, 200);
  EXPECT_EQ(again.get("/api/auth/me").status, 401);
  EXPECT_TRUE(findBy(admin->getField("/api/users", "users"), "id", id).is_null());
  SimClient after(host.port());
  EXPECT_EQ(after.signIn("nightcashier", "second-pass-2").status, 401);
  const json item = findBy(admin->getField("/api/recycle-bin", "items"), "id", id);
  EXPECT_EQ(item["kind"], "user");
  // The label is the username followed by the full name in brackets.
  EXPECT_EQ(item["label"], "nightcashier (Nata Kasiere)");

  ASSERT_EQ(admin->post("/api/recycle-bin/user/" + id + "/restore", json::object()).status, 200);
  // The account comes back with the password it had when deleted, the one set by the reset.
  EXPECT_EQ(after.signIn("nightcashier", "second-pass-2").status, 200);
  ASSERT_EQ(del(*admin, "/api/users/" + id).status, 200);
  // A purge works on the bin, so the account has to be deleted a second time before it can be
  // purged.
  ASSERT_EQ(del(*admin, "/api/recycle-bin/user/" + id).status, 200);
  SimClient last(host.port());
  EXPECT_EQ(last.signIn("nightcashier", "second-pass-2").status, 401);
  // After the purge there is nothing left to restore, hence 404 and not a conflict.
  EXPECT_EQ(admin->post("/api/recycle-bin/user/" + id + "/restore", json::object()).status, 404);
}

TEST_F(AdminTest, TheBinHoldsEveryKindForThirtyDaysNewestFirst) {
  const HttpResult r = admin->get("/api/recycle-bin");
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body["retentionDays"], 30);
  const json items = r.body["items"];
  std::set<std::string> kinds;
  for (const auto& i : items) kinds.insert(i["kind"].get<std::string>());
  // Comparing sets ignores how many items of each kind were seeded, but fails on a missing kind
  // and on an unexpected one.
  EXPECT_EQ(kinds, (std::set<std::string>{"user", "role", "subscription", "plan", "tariff"}));
  // Neighbours are compared as text, which orders them by time as long as the timestamps share one
  // fixed format. Equal times are allowed, and starting at 1 keeps an empty list out of the loop.
  for (std::size_t i = 1; i < items.size(); ++i)
    EXPECT_GE(items[i - 1]["deletedAt"].get<std::string>(), items[i]["deletedAt"].get<std::string>());
  EXPECT_FALSE(findBy(items, "id", "SUB/2024 017").is_null());

  // Four weeks on, the items deleted more than 30 days before are gone; the rest stay.
  host.run([](Sim& s) { s.clock().advance(4 * 7 * kDay); });
  const json later = admin->getField("/api/recycle-bin", "items");
  // 27 + 28 = 55 days in the bin, and 20 + 28 = 48 for the role below; both are past 30. The
  // subscription reaches 2 + 28 = 30 and is not over the limit.
  EXPECT_TRUE(findBy(later, "id", "plan-weekend 2023").is_null());  // deleted 27 days before
  EXPECT_TRUE(findBy(later, "id", "role-old-cashier").is_null());   // 20
  EXPECT_FALSE(findBy(later, "id", "SUB/2024 017").is_null());      // 2
}

// Ids may contain slashes and blanks, so a path has to carry them as %2F and %20 to stay one
// segment. The table is run in order on one site: the "already gone" case needs the purge before
// it, and the conflict at the end needs the tariff restored by the last case.
TEST_F(AdminTest, RestoreAndPurgeTakeIdsPercentEncoded) {
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    int status;
    // Left empty for the refused cases, which skips the look into the bin.
    std::string goneId;  // no longer in the bin afterwards
  };
  const Case cases[] = {
      {"slash and blank, restored", "POST", "/api/recycle-bin/subscription/SUB%2F2024%20017/restore", 200,
       "SUB/2024 017"},
      {"blank, purged", "DELETE", "/api/recycle-bin/plan/plan-weekend%202023", 200, "plan-weekend 2023"},
      {"already gone", "DELETE", "/api/recycle-bin/plan/plan-weekend%202023", 404, ""},
      {"unencoded slash is another path", "POST", "/api/recycle-bin/subscription/SUB/2024 017/restore", 404, ""},
      {"unknown kind", "POST", "/api/recycle-bin/device/x/restore", 400, ""},
      {"tariff restored", "POST", "/api/recycle-bin/tariff/tariff-v2/restore", 200, "tariff-v2"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // A POST gets an empty JSON object as its body and a DELETE gets none. Wrapping "POST" in
    // std::string makes the comparison one of text.
    const HttpResult r = admin->request(tc.method, tc.path, tc.method == std::string("POST")
                                                                ? std::optional<std::string>("{}")
                                                                : std::nullopt);
    EXPECT_EQ(r.status, tc.status) << r.raw;
    if (!tc.goneId.empty())
      EXPECT_TRUE(findBy(admin->getField("/api/recycle-bin", "items"), "id", tc.goneId).is_null());
  }
  // Looks at the site's own state to see that the subscription returned with its plates, not just
  // that it left the bin. The lambda hands back a bool, so no pointer into the site's data leaves
  // it.
  const bool back = host.run([](Sim& s) {
    const Subscription* back = s.subs.find("SUB/2024 017");
    return back && back->plates == std::vector<std::string>{"AA 123 BB"};
  });
  EXPECT_TRUE(back);
  // A restored record cannot come back twice.
  host.run([](Sim& s) {
    // Puts a second bin entry under the id of the tariff restored above, dated now so that it has
    // not expired. With the live record already there, restoring this entry must end in 409.
    s.bin.push_back({"tariff", "tariff-v2", "again", s.now(), std::nullopt, std::nullopt, std::nullopt, json::object()});
  });
  EXPECT_EQ(admin->post("/api/recycle-bin/tariff/tariff-v2/restore", json::object()).status, 409);
}

// Prepares three deleted records that each lost something they need, a free name or an existing
// role, and checks that the restore is refused with the reason. The last part removes one of the
// obstacles and shows that the same restore then works.
TEST_F(AdminTest, RestoresThatWouldClashAreRefused) {
  // A role deleted, then its name taken again.
  HttpResult made = admin->post("/api/roles", {{"name", "Valet"}, {"permissions", {"session:read"}}});
  const std::string valet = made.body["id"];
  ASSERT_EQ(del(*admin, "/api/roles/" + valet).status, 200);
  // Differs from the deleted role's name only in case, which is enough to clash.
  ASSERT_EQ(admin->post("/api/roles", {{"name", "VALET"}}).status, 200);
  // A user whose role went after it.
  HttpResult role = admin->post("/api/roles", {{"name", "Temp"}, {"permissions", {"session:read"}}});
  HttpResult user = admin->post("/api/users", {{"username", "temp1"}, {"password", "temp-pass-1"},
                                               {"roleId", role.body["id"]}});
  // The user goes first, because a role that somebody still holds cannot be deleted.
  ASSERT_EQ(del(*admin, "/api/users/" + user.body["id"].get<std::string>()).status, 200);
  ASSERT_EQ(del(*admin, "/api/roles/" + role.body["id"].get<std::string>()).status, 200);
  // A user whose name was taken meanwhile.
  HttpResult u2 = admin->post("/api/users", {{"username", "temp2"}, {"password", "temp-pass-2"},
                                             {"roleId", "role-merchant"}});
  ASSERT_EQ(del(*admin, "/api/users/" + u2.body["id"].get<std::string>()).status, 200);
  // Again the same name in different case, now held by a live account.
  ASSERT_EQ(admin->post("/api/users", {{"username", "Temp2"}, {"password", "temp-pass-3"},
                                       {"roleId", "role-merchant"}}).status, 200);

  struct Case {
    const char* name;
    // Borrowed from the fixture, which keeps both clients alive until the test has ended.
    SimClient* who;
    std::string path;
    int status;
    const char* says;
  };
  const Case cases[] = {
      {"role name taken", admin.get(), "/api/recycle-bin/role/" + valet + "/restore", 409, "exists"},
      {"role gone", admin.get(), "/api/recycle-bin/user/" + user.body["id"].get<std::string>() + "/restore", 409,
       "restore the role first"},
      {"username taken", admin.get(), "/api/recycle-bin/user/" + u2.body["id"].get<std::string>() + "/restore",
       409, "taken"},
      // The seeded old cashier holds booth work the manager does not.
      {"more than the caller holds", manager.get(), "/api/recycle-bin/role/role-old-cashier/restore", 403,
       "which you do not hold"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const HttpResult r = tc.who->post(tc.path, json::object());
    EXPECT_EQ(r.status, tc.status) << r.raw;
    EXPECT_NE(r.error().find(tc.says), std::string::npos) << r.error();
  }
  // Purging is held to the same rule as restoring: recyclebin:delete is not enough for a role that
  // carries more than the caller holds.
  EXPECT_EQ(del(*manager, "/api/recycle-bin/role/role-old-cashier").status, 403);
  // The role restored first, then its user comes back.
  ASSERT_EQ(admin->post("/api/recycle-bin/role/" + role.body["id"].get<std::string>() + "/restore",
                        json::object()).status, 200);
  // This user was refused with "restore the role first" a moment ago. That it succeeds now also
  // shows that the refusal left the item in the bin.
  EXPECT_EQ(admin->post("/api/recycle-bin/user/" + user.body["id"].get<std::string>() + "/restore",
                        json::object()).status, 200);
  SimClient back(host.port());
  // The password from before the deletion still signs in.
  EXPECT_EQ(back.signIn("temp1", "temp-pass-1").status, 200);
}

// ---- the program as a whole: a password it was sent is in nothing it says ----

struct Program {
  GPid pid = 0;
  // Read ends of the child's standard output and error; -1 until the spawn fills them in.
  int out = -1, err = -1;
  int port = 0;
  // Output read while waiting for the port. It has left the pipe by then, so it must be kept for
  // the final scan.
  std::string text;
};

// Reads until end of file or an error. It blocks while a process still has the write end open, so
// it is called only after the child has exited.
std::string drain(int fd) {
  std::string s;
  char buf[4096];
  for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) s.append(buf, std::size_t(n));
  return s;
}

// Starts the built program as a process of its own, sends it passwords on accepted and refused
// paths alike, and then searches both the collected answers and everything it printed. A separate
// process is needed to capture its real standard output and error.
TEST(AdminProgramTest, APasswordSentIsInNothingTheSiteAnswersPrintsOrLogs) {
  const std::string key(64, 'a');  // a backup key: never printed either
  std::string program = VARNELL_SIM_BINARY;
  // Port 0 asks for a free port, which is then read from the program's output. The casts are there
  // because the spawn call takes non-const pointers, and the list must end in null.
  char* argv[] = {program.data(), const_cast<char*>("--port"), const_cast<char*>("0"),
                  const_cast<char*>("--no-traffic"), const_cast<char*>("--seed"), const_cast<char*>("5"),
                  const_cast<char*>("--log-lines"), const_cast<char*>("200"), nullptr};
  // The key goes only into the child's environment. g_environ_setenv takes over the list it is
  // given and returns the one to use and free.
  gchar** envp = g_environ_setenv(g_get_environ(), "VARNELL_SIM_BACKUP_KEY", key.c_str(), TRUE);
  Program p;
  GError* error = nullptr;
  // DO_NOT_REAP_CHILD leaves the exit status to this test; without it the waitpid below would have
  // no child to wait for.
  ASSERT_TRUE(g_spawn_async_with_pipes(nullptr, argv, envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                       &p.pid, nullptr, &p.out, &p.err, &error))
      << (error ? error->message : "");
  g_strfreev(envp);
  char buf[512];
  // Waits for the address and then for a line end, so the port is not read with digits missing.
  // The search comes first in the condition, so back() is never called on an empty text. If the
  // child ends early, read returns 0 and the assertion below shows what it had printed.
  while (p.text.find("listening on http://127.0.0.1:") == std::string::npos || p.text.back() != '\n') {
    const ssize_t n = read(p.out, buf, sizeof buf);
    if (n <= 0) break;
    p.text.append(buf, std::size_t(n));
  }
  const auto at = p.text.find("listening on http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << p.text;
  // The text searched for is 30 characters long, so the port's digits start at `at` + 30.
  p.port = std::atoi(p.text.c_str() + at + 30);

  // Each is distinctive enough that finding it in the output can only mean a leak. The fourth is 7
  // characters in 8 bytes, too short to be accepted, so it travels the path of a rejected
  // password.
  const std::vector<std::string> secrets = {"Tulip-Quartz-7741", "Amber-Falcon-2290", "Cobalt-Heron-5518",
                                            "short7\xc3\xab", "Violet-Ember-0042"};
  std::string seen;  // every answer the site gave
  SimClient admin(p.port);
  ASSERT_EQ(admin.signIn("admin", "admin-demo").status, 200);
  // Records the raw answer and its cookies, then passes the result on so that a status can be
  // checked in the same expression.
  auto keep = [&](const HttpResult& r) {
    seen += r.raw;
    for (const auto& c : r.setCookies) seen += c;
    return r;
  };
  const HttpResult made = keep(admin.post("/api/users", {{"username", "nightcashier"}, {"password", secrets[0]},
                                                         {"roleId", "role-booth-operator"}}));
  ASSERT_EQ(made.status, 200) << made.raw;
  const std::string id = made.body["id"];
  keep(admin.put("/api/users/" + id + "/password", {{"password", secrets[1]}}));
  keep(admin.post("/api/users", {{"username", "nightcashier"}, {"password", secrets[2]},
                                 {"roleId", "role-booth-operator"}}));  // 409: taken
  keep(admin.post("/api/users", {{"username", "other"}, {"password", secrets[3]}, {"roleId", "role-merchant"}}));
  keep(admin.put("/api/users/" + id, {{"password", secrets[4]}}));  // 400: not here
  SimClient cashier(p.port);
  // The first password was replaced by the reset, so this is a failed sign-in with a password that
  // was once right; the next line covers the successful one.
  EXPECT_EQ(keep(cashier.signIn("nightcashier", secrets[0])).status, 401);
  EXPECT_EQ(keep(cashier.signIn("nightcashier", secrets[1])).status, 200);
  SimClient op(p.port);
  ASSERT_EQ(op.signIn("operator1", "operator1-demo").status, 200);
  keep(op.post("/api/users", {{"username", "x"}, {"password", secrets[2]}, {"roleId", "role-admin"}}));  // 403
  // Deleted before the lists are fetched, so the recycle bin's answer includes this account.
  keep(admin.request("DELETE", "/api/users/" + id));
  // Fetched after all the requests above, so the logs and events can already contain their traces,
  // and before the program is stopped.
  for (const char* path : {"/api/users", "/api/roles", "/api/recycle-bin", "/api/logs?limit=500",
                           "/api/events?limit=500", "/api/backup/status", "/api/auth/me"})
    keep(admin.get(path));

  kill(p.pid, SIGTERM);
  int status = 0;
  // Once the child is gone its ends of the pipes are closed, so drain() reaches end of file
  // instead of blocking.
  waitpid(p.pid, &status, 0);
  g_spawn_close_pid(p.pid);
  const std::string printed = p.text + drain(p.out) + drain(p.err);
  close(p.out);
  close(p.err);

  // The refusals and changes were logged, so the logs were part of what was scanned.
  EXPECT_NE(seen.find("POST /api/users \xe2\x86\x92 409"), std::string::npos);
  // A trace of the password change itself must be among the answers; without it, finding no
  // password would prove little.
  EXPECT_NE(seen.find("user.password"), std::string::npos);
  for (const auto& s : secrets) {
    EXPECT_EQ(seen.find(s), std::string::npos) << s;
    EXPECT_EQ(printed.find(s), std::string::npos) << s;
  }
  // The prefix of libsodium's password hashes: a hash must not get out either.
  EXPECT_EQ(seen.find("$argon2"), std::string::npos);
  EXPECT_EQ(printed.find(key), std::string::npos);
  EXPECT_EQ(seen.find(key), std::string::npos);
}

}  // namespace
}  // namespace sim::testing
