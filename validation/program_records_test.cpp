/*
 * Checks the record readers and the program writer against literal JSON. The samples mix good
 * entries with wrong types and missing keys, so each expectation shows what is kept, converted or
 * dropped.
 */
#include "validation/program_records.hpp"

#include <gtest/gtest.h>

namespace validation {
namespace {

using json = nlohmann::json;

TEST(ProgramRecords, ReadsWhatIsThereAndNothingElse) {
  const json answer = json::parse(R"({"programs": [
    {"id": "bar", "name": "Bar <b>Lira</b>", "mode": "fixed", "minutes": null, "percent": 12.5,
     "maxAmountMinor": 500, "maxPerDay": "3", "active": true, "userIds": ["u1", 7, null, {"x": 1}]},
    {"id": 42, "active": "yes", "userIds": "u1"},
    {"name": "no id"},
    "bar",
    null
  ]})");
  const ProgramList list = ProgramList::fromJson(answer);
  ASSERT_EQ(list.programs.size(), 2u);
  const ValidationProgram& bar = list.programs[0];
  EXPECT_EQ(bar.name, "Bar <b>Lira</b>");
  EXPECT_EQ(bar.mode, "fixed");
  EXPECT_EQ(bar.minutes, std::nullopt);
  EXPECT_EQ(bar.percent, std::nullopt);  // 12.5 is not a whole number
  EXPECT_EQ(bar.maxAmountMinor, 500);
  EXPECT_EQ(bar.maxPerDay, std::nullopt);  // a text is not a number
  EXPECT_TRUE(bar.active);
  EXPECT_EQ(bar.userIds, (std::vector<std::string>{"u1", "7"}));
  // The second entry survives on its id alone: 42 becomes "42", the text "yes" does not count as
  // true, and a userIds that is no list binds nobody.
  EXPECT_EQ(list.programs[1].id, "42");
  EXPECT_FALSE(list.programs[1].active);
  EXPECT_TRUE(list.programs[1].userIds.empty());

  // Wrong shapes around the list must give an empty list rather than throw; the streamed text
  // names the sample that failed.
  for (const char* text : {R"({"programs": {"bar": {}}})", "[]", "null", R"({"programs": null})", "17"})
    EXPECT_TRUE(ProgramList::fromJson(json::parse(text)).programs.empty()) << text;
}

TEST(ProgramRecords, TheBodyCarriesEveryStoredMemberAndPutReplacesById) {
  ValidationProgram p = ValidationProgram::fresh("bar", "Bar");
  EXPECT_EQ(toJson(p), json::parse(R"({"id": "bar", "name": "Bar", "mode": "comp", "minutes": null,
    "percent": null, "maxAmountMinor": null, "maxPerDay": null, "active": true, "userIds": []})"));

  ProgramList list;
  list.put(p);
  // The list holds its own copy, so this change reaches it through the second put. Two puts of
  // "bar" and one of "carwash" must leave two entries, which proves that put replaced the first.
  p.active = false;
  list.put(p);
  list.put(ValidationProgram::fresh("carwash", "Wash"));
  ASSERT_EQ(list.programs.size(), 2u);
  EXPECT_FALSE(list.find("bar")->active);
  EXPECT_EQ(list.find("nope"), nullptr);
}

TEST(ProgramRecords, ValidatingUsersNeedAnIdAndAUsername) {
  const auto users = readValidatingUsers(json::parse(R"({"users": [
    {"id": "u1", "username": "merchant", "fullName": "Bar Kafe Lira"},
    {"id": 2, "username": "ana", "fullName": null},
    {"id": "u3"}, {"username": "x"}, {"id": "", "username": "y"}, 5]})"));
  // Of six entries two remain: the others lack a username, lack an id, have an empty id, or are no
  // object. The number 2 turns into "2", and a null fullName into an empty text.
  EXPECT_EQ(users, (std::vector<ValidatingUser>{{"u1", "merchant", "Bar Kafe Lira"}, {"2", "ana", ""}}));
  EXPECT_EQ(readValidatingUsers(json::parse(R"([{"id": "a", "username": "b"}])")).size(), 1u);
  EXPECT_TRUE(readValidatingUsers(json::parse(R"({"users": "none"})")).empty());
}

}  // namespace
}  // namespace validation
