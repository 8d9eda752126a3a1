/*
 * Pins down the fixed tables of ModuleCatalog and the rules worked out from them: which jobs,
 * tills and feed permissions follow from a list of enabled modules, and which text follows from an
 * event payload. The first test checks that the tables agree with each other, and the later ones
 * rely on those names and their order. Most rules are tested with rows run through one loop, where
 * the failure message carries the inputs or the row's name. A user's rights go in as a predicate
 * built by holding(), so no user or role object is needed. The tests share no state and can run in
 * any order.
 */
#include "core/module_catalog.hpp"

#include <map>
#include <set>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace core {
namespace {

using nlohmann::json;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Strings = std::vector<std::string>;

// The permissions are copied into a set owned by the returned predicate, so it stays valid after
// the caller's temporary list is gone. Matching is by the exact whole string: holding
// "carwash:cash" says nothing about "carwash:read".
PermissionTest holding(Strings perms) {
  return [set = std::set<std::string>(perms.begin(), perms.end())](const std::string& p) { return set.count(p) > 0; };
}

// ---- Tables hold together -------------------------------------------------------------------

TEST(ModuleCatalog, TablesReferOnlyToKnownNames) {
  // The permission list is the reference here: a guard, feed or job permission missing from it
  // could not be matched by a role built from that list. A new permission therefore has to be
  // entered there before a module or job names it.
  const auto& perms = ModuleCatalog::permissions();
  auto known = [&](const std::string& p) { return std::find(perms.begin(), perms.end(), p) != perms.end(); };
  ASSERT_EQ(ModuleCatalog::modules().size(), 3u);
  for (const auto& m : ModuleCatalog::modules()) {
    SCOPED_TRACE(m.id);
    // A till and its guards come as a pair. A module with a till but no guards would leave its
    // till without a permission to check, and guards without a till would never be asked for.
    EXPECT_EQ(m.till.has_value(), m.tillGuards.has_value());
    if (m.tillGuards) {
      EXPECT_TRUE(known(m.tillGuards->read)) << m.tillGuards->read;
      EXPECT_TRUE(known(m.tillGuards->shift)) << m.tillGuards->shift;
      EXPECT_TRUE(known(m.tillGuards->cash)) << m.tillGuards->cash;
    }
    if (m.feedPermission) {
      EXPECT_TRUE(known(*m.feedPermission));
    }
    // A dependency has to be the id of a module in the same table. The id is streamed into the
    // message because the trace above names only the module that holds the list.
    for (const auto& dep : m.dependsOn) EXPECT_NE(ModuleCatalog::findModule(dep), nullptr) << dep;
    for (const auto& j : m.jobs) {
      for (const auto& p : j.permissions) EXPECT_TRUE(known(p)) << j.id << ": " << p;
    }
  }
  EXPECT_EQ(ModuleCatalog::reasonCodes().size(), 25u);
  // The size of the list alone would not show a doubled code. A set drops duplicates, so 25
  // entries in both the list and the set mean 25 different codes. The permissions are compared in
  // the same way below, without a fixed count.
  EXPECT_EQ(std::set<std::string>(ModuleCatalog::reasonCodes().begin(), ModuleCatalog::reasonCodes().end()).size(), 25u);
  EXPECT_EQ(std::set<std::string>(perms.begin(), perms.end()).size(), perms.size());
}

// ElementsAre compares position by position, so moving an entry in a table fails here even when
// its content is unchanged. Later results, such as the order of tills and jobs, depend on these
// orders.
TEST(ModuleCatalog, ModulesJobsAndVocabulariesInTheirOrder) {
  Strings ids;
  for (const auto& m : ModuleCatalog::modules()) ids.push_back(m.id);
  EXPECT_THAT(ids, ElementsAre("parking", "validation", "carwash"));
  EXPECT_TRUE(ModuleCatalog::findModule("parking")->required);
  EXPECT_FALSE(ModuleCatalog::findModule("carwash")->required);
  EXPECT_THAT(ModuleCatalog::findModule("carwash")->dependsOn, ElementsAre("parking"));
  EXPECT_EQ(ModuleCatalog::findModule("carwash")->nameKey(), "modules.name.carwash");
  // An unknown id gives a null pointer and no exception, so callers have to test the result before
  // they use it.
  EXPECT_EQ(ModuleCatalog::findModule("bar"), nullptr);

  EXPECT_THAT(ModuleCatalog::tills(), ElementsAre("booth", "carwash"));
  EXPECT_EQ(ModuleCatalog::defaultTill(), "booth");
  EXPECT_THAT(ModuleCatalog::merchantValidationModes(), ElementsAre("comp", "timeCredit", "fixed", "percent"));
  EXPECT_THAT(ModuleCatalog::carwashValidationModes(), ElementsAre("comp", "doneTolerance", "washPrice", "timeCredit"));
  EXPECT_THAT(ModuleCatalog::carwashPayPlaces(), ElementsAre("booth", "bay"));
  EXPECT_THAT(ModuleCatalog::vehicleClasses(), ElementsAre("car", "sedan", "hatchback", "suv", "minivan", "pickup",
                                                           "van", "truck", "bus", "motorcycle"));
  // Ranks are numbers that grow with severity, so levels can be compared with < and >. The names
  // are matched in their exact case: "info" gives 30, while "INFO" gives no rank at all instead of
  // a default.
  EXPECT_EQ(ModuleCatalog::logLevelRank("trace"), 10);
  EXPECT_EQ(ModuleCatalog::logLevelRank("info"), 30);
  EXPECT_EQ(ModuleCatalog::logLevelRank("fatal"), 60);
  EXPECT_EQ(ModuleCatalog::logLevelRank("INFO"), std::nullopt);
}

TEST(ModuleCatalog, JobsAndTheirPermissions) {
  auto op = ModuleCatalog::findJob("booth-operator");
  auto sup = ModuleCatalog::findJob("booth-supervisor");
  // Both lookups are dereferenced from here on, so a missing job has to end the test at this
  // point. The two size checks below are ASSERTs for a similar reason: the prefix comparison reads
  // nine entries from both lists, and index 9 must exist.
  ASSERT_TRUE(op && sup);
  EXPECT_EQ(op->moduleId, "parking");
  EXPECT_EQ(op->job.textKey(), "jobs.booth-operator");
  ASSERT_EQ(op->job.permissions.size(), 9u);
  ASSERT_EQ(sup->job.permissions.size(), 18u);
  // The supervisor holds the nine of the operator first, then its own.
  EXPECT_TRUE(std::equal(op->job.permissions.begin(), op->job.permissions.end(), sup->job.permissions.begin()));
  // Indexes 0 to 8 are the operator's nine permissions, so index 9 is the first one that belongs
  // to the supervisor alone. Inserting a permission into the operator's job without the same
  // change in the supervisor's breaks this prefix.
  EXPECT_EQ(sup->job.permissions[9], "event:void");
  EXPECT_EQ(sup->job.permissions.back(), "validation:read");

  auto merchant = ModuleCatalog::findJob("merchant");
  ASSERT_TRUE(merchant);
  EXPECT_EQ(merchant->moduleId, "validation");
  EXPECT_THAT(merchant->job.permissions, ElementsAre("validation:create"));
  auto wash = ModuleCatalog::findJob("wash-operator");
  ASSERT_TRUE(wash);
  EXPECT_EQ(wash->moduleId, "carwash");
  EXPECT_THAT(wash->job.permissions, ElementsAre("carwash:read", "carwash:create", "carwash:update", "carwash:cash"));
  // Unknown and empty job ids give an empty result, which is what lets a role with an outdated job
  // id be read without an error.
  EXPECT_FALSE(ModuleCatalog::findJob("cleaner"));
  EXPECT_FALSE(ModuleCatalog::findJob(""));

  // Joins module and job id into one string, so a single comparison covers the order of the
  // entries and the module each job is assigned to.
  auto jobIds = [](const std::vector<JobEntry>& entries) {
    Strings out;
    for (const auto& e : entries) out.push_back(e.moduleId + "/" + e.job.id);
    return out;
  };
  EXPECT_THAT(jobIds(ModuleCatalog::jobsOf({"parking"})), ElementsAre("parking/booth-operator", "parking/booth-supervisor"));
  // Two rules show in this call. The parking jobs appear though parking is not in the list,
  // because that module is required. The validation job comes before the car wash job though
  // carwash was given first, because the result follows the order of the module table.
  EXPECT_THAT(jobIds(ModuleCatalog::jobsOf({"carwash", "validation"})),
              ElementsAre("parking/booth-operator", "parking/booth-supervisor", "validation/merchant",
                          "carwash/wash-operator"));
}

// ---- Tills ------------------------------------------------------------------------------------

TEST(ModuleCatalog, TillGuardsOfEachTill) {
  // The booth has a separate permission for each of its three guards. The car wash uses
  // "carwash:cash" for both shift and cash, so one permission opens both there, while reading
  // still needs "carwash:read".
  const auto& booth = ModuleCatalog::tillGuardsOf("booth");
  EXPECT_EQ(booth.read, "shift:read");
  EXPECT_EQ(booth.shift, "shift:create");
  EXPECT_EQ(booth.cash, "drawer:create");
  const auto& wash = ModuleCatalog::tillGuardsOf("carwash");
  EXPECT_EQ(wash.read, "carwash:read");
  EXPECT_EQ(wash.shift, "carwash:cash");
  EXPECT_EQ(wash.cash, "carwash:cash");

  // The three names cover a pay place that is not a till, an empty name and a wrong letter case.
  // All are refused with an exception, since a fallback to some guard would let the wrong
  // permission decide.
  for (std::string till : {"bay", "", "Booth"}) {
    try {
      ModuleCatalog::tillGuardsOf(till);
      // Without this line a call that returns normally would leave the try block and the test
      // would pass without having checked anything.
      ADD_FAILURE() << "no failure for '" << till << "'";
    } catch (const std::logic_error& e) {
      EXPECT_EQ(std::string(e.what()), "till without guards: " + till);
    }
  }
}

TEST(ModuleCatalog, AvailableTillsFollowTheEnabledModules) {
  struct Case {
    Strings modules;
    Strings tills;
  };
  // The booth is in every row, even for an empty list, because its module is required. The car
  // wash till appears exactly when "carwash" is in the list, spelled in that letter case.
  const Case cases[] = {
      {{}, {"booth"}},
      {{"parking"}, {"booth"}},
      {{"parking", "validation"}, {"booth"}},
      {{"validation"}, {"booth"}},
      {{"parking", "carwash"}, {"booth", "carwash"}},
      {{"carwash", "parking"}, {"booth", "carwash"}},  // till order, not the order given
      {{"carwash"}, {"booth", "carwash"}},
      {{"parking", "wash", "Carwash"}, {"booth"}},     // unknown ids add nothing
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModuleCatalog::availableTills(c.modules), c.tills) << ::testing::PrintToString(c.modules);
  }
}

TEST(ModuleCatalog, TillsWithGuardPassTheirOwnPermission) {
  struct Case {
    Strings modules;
    Strings perms;
    TillGuard guard;
    Strings tills;
  };
  const Strings both{"parking", "carwash"};
  // A till is listed when its module is enabled and the user holds that till's own permission for
  // the guard asked. With only "carwash:cash", Read gives no till, since cash does not imply read,
  // but Shift gives the wash till. With only "shift:create", Cash gives none, because the booth
  // asks for "drawer:create" there.
  const Case cases[] = {
      {both, {"shift:read", "carwash:read"}, TillGuard::Read, {"booth", "carwash"}},
      {both, {"shift:read"}, TillGuard::Read, {"booth"}},
      {both, {"carwash:read"}, TillGuard::Read, {"carwash"}},
      {both, {"carwash:cash"}, TillGuard::Read, {}},
      {both, {"carwash:cash"}, TillGuard::Shift, {"carwash"}},
      {both, {"carwash:cash", "shift:create"}, TillGuard::Shift, {"booth", "carwash"}},
      {both, {"shift:create"}, TillGuard::Cash, {}},
      {both, {"drawer:create", "carwash:cash"}, TillGuard::Cash, {"booth", "carwash"}},
      // The wash till needs its module, whatever the user holds.
      {{"parking"}, {"carwash:read", "carwash:cash"}, TillGuard::Read, {}},
      {{"parking"}, {"shift:read", "carwash:read"}, TillGuard::Read, {"booth"}},
      {both, {}, TillGuard::Read, {}},
  };
  for (const auto& c : cases) {
    // The guard is an enum class, which does not print as a number by itself, so the message casts
    // it to an integer.
    EXPECT_EQ(ModuleCatalog::tillsWithGuard(c.modules, holding(c.perms), c.guard), c.tills)
        << ::testing::PrintToString(c.modules) << " " << ::testing::PrintToString(c.perms) << " guard "
        << static_cast<int>(c.guard);
  }
  // The default guard is the read guard.
  EXPECT_THAT(ModuleCatalog::tillsWithGuard(both, holding({"carwash:read"})), ElementsAre("carwash"));
}

TEST(ModuleCatalog, TillOfRecordAndOfEvent) {
  // The two expected columns differ in what they may look at. A record is judged by its payload
  // alone and falls back to the booth. An event also has its type, so "carwash_payment" without a
  // usable till in the payload goes to the car wash till.
  struct Case {
    std::string type;
    json payload;
    std::string record;  // tillOfRecord
    std::string event;   // tillOfEvent
  };
  // The order of decision is payload first, then the module that lists the type, then the booth.
  // So {"till": "booth"} keeps a "carwash_payment" at the booth, while a till of 2, null or "" is
  // passed over and the type decides. Payloads that are null, an array, a string or a number must
  // not throw.
  const Case cases[] = {
      {"carwash_payment", json::object(), "booth", "carwash"},
      {"carwash_order", nullptr, "booth", "carwash"},
      {"payment", json::object(), "booth", "booth"},
      {"vehicle_exit", {{"identity", "T-1"}}, "booth", "booth"},
      {"validation", json::object(), "booth", "booth"},  // a module without a till
      {"shift_opened", json::object(), "booth", "booth"},  // no module lists it
      {"", json::object(), "booth", "booth"},
      // A till in the payload always wins.
      {"payment", {{"till", "carwash"}}, "carwash", "carwash"},
      {"carwash_payment", {{"till", "booth"}}, "booth", "booth"},
      {"shift_opened", {{"till", "carwash"}}, "carwash", "carwash"},
      // Payloads of the wrong shape count as having no till.
      {"carwash_payment", {{"till", 2}}, "booth", "carwash"},
      {"carwash_payment", {{"till", nullptr}}, "booth", "carwash"},
      {"carwash_payment", {{"till", ""}}, "booth", "carwash"},
      {"carwash_payment", json::array({"till", "booth"}), "booth", "carwash"},
      {"payment", "carwash", "booth", "booth"},
      {"payment", 17, "booth", "booth"},
  };
  for (const auto& c : cases) {
    // Both checks below share this trace, so a failure shows the event type and the payload as
    // JSON whichever of the two functions is wrong.
    SCOPED_TRACE(c.type + " " + c.payload.dump());
    EXPECT_EQ(ModuleCatalog::tillOfRecord(c.payload), c.record);
    EXPECT_EQ(ModuleCatalog::tillOfEvent(c.type, c.payload), c.event);
  }
}

// ---- Live feed --------------------------------------------------------------------------------

TEST(ModuleCatalog, FeedPermissionsFollowTheModules) {
  // The list is the feed permissions of the enabled modules in module order. Validation adds
  // nothing to it, so the second call gives the same three entries as the first, and carwash
  // appends its one at the end.
  EXPECT_THAT(ModuleCatalog::feedPermissions({"parking"}), ElementsAre("event:read", "session:read", "device:read"));
  EXPECT_THAT(ModuleCatalog::feedPermissions({"parking", "validation"}),
              ElementsAre("event:read", "session:read", "device:read"));
  EXPECT_THAT(ModuleCatalog::feedPermissions({"parking", "carwash"}),
              ElementsAre("event:read", "session:read", "device:read", "carwash:read"));

  struct Case {
    Strings modules;
    Strings perms;
    bool receives;
  };
  // Holding one permission from the list is enough. "carwash:read" alone is refused while only
  // parking is enabled, because it is not in the list then, and accepted once carwash is enabled
  // too. Permissions outside the list, such as "report:read", neither help nor harm.
  const Case cases[] = {
      {{"parking"}, {"carwash:read"}, false},
      {{"parking", "carwash"}, {"carwash:read"}, true},
      {{"parking"}, {"device:read"}, true},
      {{"parking"}, {"session:read", "report:read"}, true},
      {{"parking", "carwash"}, {"carwash:cash", "report:read", "shift:read"}, false},
      {{"parking", "carwash"}, {}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModuleCatalog::mayReceiveFeed(c.modules, holding(c.perms)), c.receives)
        << ::testing::PrintToString(c.modules) << " " << ::testing::PrintToString(c.perms);
  }
  // A missing permission test counts as holding nothing. The result is false, and the empty
  // predicate must not be called.
  EXPECT_FALSE(ModuleCatalog::mayReceiveFeed({"parking"}, nullptr));
}

// The part before the colon decides the module. "tariff:read" belongs to parking although the two
// names differ, "user:read" belongs to no module, and "carwash" without a colon is not taken as a
// permission even though a module has that name.
TEST(ModuleCatalog, PermissionsBelongToTheModuleOfTheirResource) {
  EXPECT_EQ(ModuleCatalog::moduleOfPermission("payment:create"), "parking");
  EXPECT_EQ(ModuleCatalog::moduleOfPermission("tariff:read"), "parking");
  EXPECT_EQ(ModuleCatalog::moduleOfPermission("validation:create"), "validation");
  EXPECT_EQ(ModuleCatalog::moduleOfPermission("carwash:cash"), "carwash");
  EXPECT_EQ(ModuleCatalog::moduleOfPermission("user:read"), std::nullopt);
  EXPECT_EQ(ModuleCatalog::moduleOfPermission("carwash"), std::nullopt);
  EXPECT_EQ(ModuleCatalog::moduleOfPermission(""), std::nullopt);
}

// ---- Roles behind their jobs -----------------------------------------------------------------

TEST(ModuleCatalog, JobsBehindListWhatEachKnownJobMisses) {
  auto op = ModuleCatalog::findJob("booth-operator")->job.permissions;
  auto sup = ModuleCatalog::findJob("booth-supervisor")->job.permissions;
  // A separate copy, because the full list in sup is needed again for the last check of this test.
  Strings supWithoutVoid = sup;
  // The entry must be present: erasing at end() is undefined behaviour. The jobs test above
  // expects it at index 9 of this list.
  supWithoutVoid.erase(std::find(supWithoutVoid.begin(), supWithoutVoid.end(), "event:void"));

  struct Case {
    std::string name;
    Strings jobs;
    Strings perms;
    std::vector<JobGap> behind;
  };
  // A job appears in the result only when something is missing. In the row with two jobs, the wash
  // operator holds read and update of its four permissions, so create and cash are missing. The
  // booth operator holds eight of nine, which leaves "device:read". The gaps come in the order of
  // the role's jobs, and the missing permissions in the order of the job.
  const std::vector<Case> cases = {
      {"up to date", {"booth-operator"}, op, {}},
      {"no jobs", {}, {}, {}},
      {"one missing", {"booth-supervisor"}, supWithoutVoid, {{"booth-supervisor", {"event:void"}}}},
      {"unknown jobs skipped", {"cleaner", "merchant", "night-guard"}, {}, {{"merchant", {"validation:create"}}}},
      {"in the role's order",
       {"wash-operator", "booth-operator"},
       {"carwash:read", "carwash:update", "session:read", "session:create", "payment:read", "payment:create",
        "event:read", "shift:read", "shift:create", "drawer:create"},
       {{"wash-operator", {"carwash:create", "carwash:cash"}}, {"booth-operator", {"device:read"}}}},
      {"a repeated job counts once", {"merchant", "merchant"}, {}, {{"merchant", {"validation:create"}}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModuleCatalog::jobsBehind(c.jobs, holding(c.perms)), c.behind) << c.name;
  }
  // Nothing held at all: every permission of the job is missing, in the job's order.
  auto all = ModuleCatalog::jobsBehind({"booth-supervisor"}, holding({}));
  // Has to stop the test on failure, since the next line reads the first element.
  ASSERT_EQ(all.size(), 1u);
  EXPECT_THAT(all[0].missing, ElementsAreArray(sup));
}

// ---- Reason texts -----------------------------------------------------------------------------

// Records what the catalogue was asked for and answers with the key and the values.
struct FakeTranslate {
  std::string operator()(const std::string& key, const PlaceholderValues& values) const {
    std::string out = key;
    // The pairs are added in the order they arrive, so the expected texts also fix the order of
    // the values. A JSON object of this library sorts its keys by default, which is why "capacity"
    // comes before "count" though the row gives them the other way round.
    for (const auto& [k, v] : values) out += " " + k + "=" + v;
    return out;
  }
};

TEST(ModuleCatalog, ReasonTextFromCodeOrPlainReason) {
  struct Case {
    std::string name;
    json payload;
    std::optional<std::string> text;
  };
  // A known code wins, and its text comes from the translation under "reason." plus the code.
  // Otherwise a plain reason is used if it is a string, even an empty one. Without either there is
  // no text, which is different from an empty text: {"reason": ""} gives "" and {"reason": 12}
  // gives nothing. Parameters of the wrong shape do not spoil a known code, they only leave its
  // placeholders without values.
  const std::vector<Case> cases = {
      {"code without params", {{"reasonCode", "exit.refused.unpaid"}}, "reason.exit.refused.unpaid"},
      {"code with params",
       {{"reasonCode", "entry.refused.full"}, {"reasonParams", {{"count", 170}, {"capacity", 170.0}}}},
       "reason.entry.refused.full capacity=170 count=170"},
      {"code wins over plain reason",
       {{"reasonCode", "void.ticketCancelled"}, {"reasonParams", {{"reason", "wrong plate"}}}, {"reason", "x"}},
       "reason.void.ticketCancelled reason=wrong plate"},
      {"unknown code falls back", {{"reasonCode", "exit.refused.weather"}, {"reason", "Storm"}}, "Storm"},
      {"code of the wrong type", {{"reasonCode", 7}, {"reason", "Plain"}}, "Plain"},
      {"near miss of a code", {{"reasonCode", "reason.exit.refused.unpaid"}, {"reason", "Plain"}}, "Plain"},
      {"unknown code, no reason", {{"reasonCode", "exit.refused.weather"}}, std::nullopt},
      {"reason of the wrong type", {{"reason", 12}}, std::nullopt},
      {"empty plain reason is still a reason", {{"reason", ""}}, ""},
      {"params not an object count as empty",
       {{"reasonCode", "sub.refused.atCapacity"}, {"reasonParams", json::array({1, 2})}},
       "reason.sub.refused.atCapacity"},
      {"params null", {{"reasonCode", "exit.manualOpen"}, {"reasonParams", nullptr}}, "reason.exit.manualOpen"},
      {"empty object", json::object(), std::nullopt},
      {"null payload", nullptr, std::nullopt},
      {"array payload", json::array({{{"reasonCode", "exit.manualOpen"}}}), std::nullopt},
      {"text payload", "exit.manualOpen", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ModuleCatalog::reasonText(c.payload, FakeTranslate{}), c.text) << c.name;
  }
}

TEST(ModuleCatalog, PlaceholderValuesAsTheOperatorReadsThem) {
  // The text is parsed instead of built in code so that the numbers have the types a real message
  // gives them: 170 arrives as an integer and 170.0 as a floating point value, yet both must read
  // "170". The value of "big" does not fit into 32 bits, and "sum" has more digits than are shown.
  json params = json::parse(R"({
    "count": 170, "capacity": 170.0, "amount": 2.5, "big": 12345678901, "neg": -3, "sum": 0.30000000000000004,
    "flag": true, "off": false, "gone": null, "text": "<b>", "list": [1, "a"], "empty": ""
  })");
  auto values = ModuleCatalog::placeholderValues(params);
  // Compared as a map, so this check does not depend on the order of the values. A list or object
  // value is shown as compact JSON, as in [1,"a"], and markup such as <b> passes through
  // unescaped.
  std::map<std::string, std::string> byName(values.begin(), values.end());
  std::map<std::string, std::string> expected{
      {"count", "170"}, {"capacity", "170"}, {"amount", "2.5"}, {"big", "12345678901"}, {"neg", "-3"},
      {"sum", "0.3"},   {"flag", "true"},    {"off", "false"},  {"text", "<b>"},       {"list", "[1,\"a\"]"},
      {"empty", ""}};
  EXPECT_EQ(byName, expected);  // "gone" has no value: its placeholder stays in the text
  // Only an object has names to fill in. An array or a plain string gives an empty list and no
  // exception.
  EXPECT_TRUE(ModuleCatalog::placeholderValues(json::array({1})).empty());
  EXPECT_TRUE(ModuleCatalog::placeholderValues("count").empty());

  // Minus zero loses its sign, and small values switch to an exponent of at least two digits.
  EXPECT_EQ(numberText(-0.0), "0");
  EXPECT_EQ(numberText(1e-7), "1e-07");
  EXPECT_EQ(numberText(1234.5), "1234.5");
}

}  // namespace
}  // namespace core
