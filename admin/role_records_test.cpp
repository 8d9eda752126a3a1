/*
 * Checks the parsing of roles answers and the role editor's rules against the real module
 * catalogue, not a mock. Expected lists are compared in full and in order in most places, so a
 * change to a catalogue job's permissions or their order shows up here. The helpers look up jobs
 * by id and build drafts directly from ticked permissions and chosen jobs, which allows
 * combinations that pressing jobs alone would not produce.
 */
#include "admin/role_records.hpp"

#include <gtest/gtest.h>

namespace admin {
namespace {

using json = nlohmann::json;
using Values = std::vector<std::pair<std::string, std::string>>;

}  // namespace

// GoogleTest finds PrintTo through the namespace of its argument's type. It has to stand in admin
// itself, because that lookup does not reach into an unnamed namespace.
void PrintTo(const RoleLint& lint, std::ostream* os) {
  *os << lint.key;
  for (const auto& [k, v] : lint.values) *os << " " << k << "=" << v;
}

namespace {

const std::vector<std::string> kAll{"parking", "validation", "carwash"};

const core::Job& job(const std::string& id) {
  // Built at the first call and not changed afterwards, so the returned references stay valid
  // until the program ends. A mistyped id throws below and fails the test instead of passing with
  // an empty job.
  static std::vector<core::JobEntry> all = offeredJobs(kAll);
  for (const auto& e : all) {
    if (e.job.id == id) return e.job;
  }
  throw std::logic_error("no job " + id);
}

RoleDraft draftWith(std::vector<std::string> ticked, std::vector<std::string> jobs = {}) {
  // The name is fixed because none of the rules tested here reads it.
  return RoleDraft{"R", std::move(ticked), std::move(jobs)};
}

// Covers everything booth-operator needs: the reapply test adds nothing to it. The order matters
// there too, as the result is compared with this same list.
const std::vector<std::string> kOperator{"session:read", "session:create", "payment:read", "payment:create", "event:read",
                                         "shift:read",   "shift:create",   "drawer:create", "device:read"};

TEST(RolesAnswer, WrongShapesReadAsNothingUsable) {
  struct Case {
    const char* name;
    json answer;
    std::size_t roles;
    std::size_t catalog;
  } cases[] = {
      {"not an object", json::array({1, 2}), 0, 0},
      {"roles null, catalog an object", {{"roles", nullptr}, {"catalog", {{"a", 1}}}}, 0, 0},
      {"entries that are not objects", {{"roles", {nullptr, 3, "x", json::object()}}, {"catalog", {"a:b", 7, nullptr}}}, 1, 1},
  };
  // In the last case null, 3 and "x" are skipped while the empty object still makes a role, giving
  // 1; of the catalogue only "a:b" is a text, giving 1.
  for (const auto& c : cases) {
    const auto a = RolesAnswer::fromJson(c.answer);
    EXPECT_EQ(a.roles.size(), c.roles) << c.name;
    EXPECT_EQ(a.catalog.size(), c.catalog) << c.name;
  }
  // An entry without an id, or with a blank one, has none (it offers no action); a number is kept
  // as the server wrote it.
  const auto a = RolesAnswer::fromJson({{"roles",
                                         {{{"name", "no id"}, {"permissions", "shift:read"}, {"userCount", -4}},
                                          {{"id", ""}, {"name", "blank"}},
                                          {{"id", 7}, {"name", "seven"}, {"jobs", {"booth-operator", 3, "booth-operator"}}}}}});
  // ASSERT stops the test here on a wrong size, since the lines below index into the vector.
  ASSERT_EQ(a.roles.size(), 3u);
  EXPECT_FALSE(a.roles[0].id);
  // The permissions came as a single text, not as a list, so nothing is read from them.
  EXPECT_TRUE(a.roles[0].permissions.empty());
  EXPECT_EQ(a.roles[0].userCount, 0);
  EXPECT_FALSE(a.roles[1].id);
  EXPECT_EQ(a.roles[2].id, "7");
  EXPECT_EQ(a.roles[2].idValue, json(7));
  // The number 3 is dropped for its type and the second "booth-operator" as a duplicate.
  EXPECT_EQ(a.roles[2].jobs, (std::vector<std::string>{"booth-operator"}));
}

TEST(RoleRules, ReapplyAppendsWhatTheJobsAddEachOnce) {
  RoleRecord role;
  role.permissions = {"report:read", "session:read", "shift:read"};
  // The unknown job in the middle adds nothing and does not stop the job after it from being read.
  role.jobs = {"booth-operator", "unknown-job", "booth-supervisor"};
  // The role's own three permissions keep their places, seven come from booth-operator and eight
  // more from booth-supervisor, 18 in all. The permissions both jobs lack appear once, at the
  // place of the first job.
  EXPECT_EQ(reappliedPermissions(role),
            (std::vector<std::string>{"report:read", "session:read", "shift:read", "session:create", "payment:read",
                                      "payment:create", "event:read", "shift:create", "drawer:create", "device:read",
                                      "event:void", "shift:cash", "drawer:review", "subscription:read",
                                      "subscription:create", "subscription:update", "tariff:read", "validation:read"}));
  role.permissions = kOperator;
  role.jobs = {"booth-operator"};
  EXPECT_EQ(reappliedPermissions(role), kOperator);
}

TEST(RoleRules, PermissionGroupsFollowTheCataloguesOrder) {
  // "odd" has no colon and forms a group of its own; "user:a:b" is cut at its first colon and
  // joins position 1 under "user".
  EXPECT_EQ(permissionGroups({"shift:read", "user:read", "shift:create", "odd", "user:a:b"}),
            (std::vector<PermissionGroup>{{"shift", {0, 2}}, {"user", {1, 4}}, {"odd", {3}}}));
  EXPECT_EQ(actionOf("user:a:b"), "a:b");
  EXPECT_EQ(actionOf("odd"), "odd");
}

TEST(RoleRules, JobChipsTickAndUntickTheirPermissions) {
  // Ticking every permission by hand turns the job on.
  RoleDraft d = draftWith({});
  for (const auto& p : job("wash-operator").permissions) d.tick(p, true);
  EXPECT_TRUE(d.jobIsOn(job("wash-operator")));
  // Ticking does not choose the job. It is on only through its permissions, and savedJobs still
  // sends it.
  EXPECT_TRUE(d.chosenJobs.empty());
  EXPECT_EQ(d.savedJobs(offeredJobs(kAll)), (std::vector<std::string>{"wash-operator"}));

  // Two chosen jobs share nine permissions: turning one off unticks the shared ones too, and the
  // other job is then behind.
  d = draftWith({});
  d.pressJob(job("booth-operator"));
  d.pressJob(job("booth-supervisor"));
  // Nine permissions of the operator's job and nine more of the supervisor's; ticking the shared
  // nine a second time adds no copies.
  EXPECT_EQ(d.ticked.size(), 18u);
  d.pressJob(job("booth-operator"));
  EXPECT_EQ(d.chosenJobs, (std::vector<std::string>{"booth-supervisor"}));
  EXPECT_FALSE(d.isTicked("session:read"));
  // Belongs to the supervisor's job only, so turning the operator's job off leaves it ticked.
  EXPECT_TRUE(d.isTicked("event:void"));
  const auto lints = roleLints(d, offeredJobs(kAll), kAll);
  ASSERT_FALSE(lints.empty());
  // Only the first warning is compared: those about chosen jobs come before the others, whatever
  // else this draft gives rise to.
  EXPECT_EQ(lints[0], (RoleLint{"roles.lintJobBehind",
                                {{"job", "booth-supervisor"},
                                 {"missing",
                                  "session:read, session:create, payment:read, payment:create, event:read, shift:read, "
                                  "shift:create, drawer:create, device:read"}}}));
  // A chosen job that is on is pressed off even when a permission is missing.
  d.pressJob(job("booth-supervisor"));
  EXPECT_TRUE(d.chosenJobs.empty());
  EXPECT_TRUE(d.ticked.empty());
}

TEST(RoleRules, SavedJobsKeepWhatThisTerminalDoesNotOfferAfterTheOffered) {
  // validation:create is there to turn merchant on without choosing it. The chosen jobs stand in
  // another order than the catalogue's, so the expectations show which part of the result gets
  // reordered.
  RoleDraft d = draftWith({"carwash:read", "carwash:create", "carwash:update", "carwash:cash", "validation:create"},
                          {"retired-job", "wash-operator", "booth-operator"});
  // Parking only: the wash job is not offered, nor the unknown one; booth-operator is chosen.
  EXPECT_EQ(d.savedJobs(offeredJobs({"parking"})),
            (std::vector<std::string>{"booth-operator", "retired-job", "wash-operator"}));
  // Everything offered: merchant is on by its permission, in offered order.
  EXPECT_EQ(d.savedJobs(offeredJobs(kAll)),
            (std::vector<std::string>{"booth-operator", "merchant", "wash-operator", "retired-job"}));
  // No module in force: nothing is offered.
  EXPECT_TRUE(offeredJobs({}).empty());
  // A ticked permission alone names no job: with nothing offered and nothing chosen the result is
  // empty.
  EXPECT_TRUE(draftWith({"shift:read"}).savedJobs(offeredJobs({})).empty());
}

// The mixed tills cases tick shift:create and carwash:cash but neither till's read guard, so no
// partial job is reported beside them. Under "all three" wash-operator appears twice, once because
// it is chosen and behind, once because carwash:read is ticked while two of its permissions are
// not. In the last case merchant is reported although parking alone is on, as that check reads the
// chosen jobs and not the offered ones; "nobody-knows" yields nothing.
TEST(RoleRules, LintsInTheirOrder) {
  struct Case {
    const char* name;
    RoleDraft draft;
    std::vector<std::string> modules;
    std::vector<RoleLint> lints;
  } cases[] = {
      {"nothing ticked", draftWith({}), kAll, {}},
      // The supervisor's job shares the booth's guard: holding the operator's job is part of it.
      {"the whole operator job",
       draftWith(kOperator, {"booth-operator"}),
       kAll,
       {{"roles.lintPartialJob",
         {{"job", "booth-supervisor"},
          {"missing", "subscription:read, subscription:create, subscription:update, tariff:read"}}}}},
      {"shift on both tills with the wash on",
       draftWith({"shift:create", "carwash:cash"}),
       kAll,
       {{"roles.lintMixedTills", {{"tills", "booth, carwash"}}}}},
      {"shift on both tills with the wash off", draftWith({"shift:create", "carwash:cash"}), {"parking"}, {}},
      {"the booth guard without acting",
       draftWith({"shift:read", "session:read"}),
       {"parking"},
       {{"roles.lintPartialJob", {{"job", "booth-operator"}, {"missing", "session:create, payment:read, payment:create"}}},
        {"roles.lintPartialJob",
         {{"job", "booth-supervisor"},
          {"missing",
           "session:create, payment:read, payment:create, subscription:read, subscription:create, "
           "subscription:update, tariff:read"}}}}},
      {"all three, behind first",
       draftWith({"shift:read", "shift:create", "carwash:cash", "carwash:read"}, {"wash-operator"}),
       kAll,
       {{"roles.lintJobBehind", {{"job", "wash-operator"}, {"missing", "carwash:create, carwash:update"}}},
        {"roles.lintMixedTills", {{"tills", "booth, carwash"}}},
        {"roles.lintPartialJob",
         {{"job", "booth-operator"}, {"missing", "session:read, session:create, payment:read, payment:create"}}},
        {"roles.lintPartialJob",
         {{"job", "booth-supervisor"},
          {"missing",
           "session:read, session:create, payment:read, payment:create, subscription:read, subscription:create, "
           "subscription:update, tariff:read"}}},
        {"roles.lintPartialJob", {{"job", "wash-operator"}, {"missing", "carwash:create, carwash:update"}}}}},
      {"a chosen job of a module that is off is still behind",
       draftWith({}, {"merchant", "nobody-knows"}),
       {"parking"},
       {{"roles.lintJobBehind", {{"job", "merchant"}, {"missing", "validation:create"}}}}},
  };
  for (const auto& c : cases) {
    // The whole list is compared, so a surplus warning fails as well. The offer is built from the
    // same modules that are passed on, which keeps the two arguments in step.
    EXPECT_EQ(roleLints(c.draft, offeredJobs(c.modules), c.modules), c.lints) << c.name;
  }
}

}  // namespace
}  // namespace admin
