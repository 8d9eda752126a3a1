/*
 * Turns the server's JSON into program and user records, and programs back into JSON for saving.
 * Reading does not reject a whole answer over one bad part: a field that cannot be used becomes
 * empty, and an entry without a usable id is dropped. That id is then the key by which find and
 * put search the list.
 */
#include "validation/program_records.hpp"

#include <algorithm>

#include "core/json_fields.hpp"

namespace validation {

namespace fields = core::fields;
using json = nlohmann::json;

ValidationProgram ValidationProgram::fromJson(const json& j) {
  ValidationProgram p;
  p.id = fields::textOrInteger(j, "id").value_or("");
  p.name = fields::text(j, "name").value_or("");
  p.mode = fields::text(j, "mode").value_or("");
  p.minutes = fields::integer(j, "minutes");
  p.percent = fields::integer(j, "percent");
  p.maxAmountMinor = fields::integer(j, "maxAmountMinor");
  p.maxPerDay = fields::integer(j, "maxPerDay");
  p.active = fields::isTrue(j, "active");
  if (const json* ids = fields::list(j, "userIds")) {
    // Ids become text whichever way they were sent, so "u1", 7, null gives "u1" and "7".
    for (const auto& id : *ids) {
      if (id.is_string()) p.userIds.push_back(id.get<std::string>());
      else if (auto n = core::jsonInteger(id)) p.userIds.push_back(std::to_string(*n));
    }
  }
  return p;
}

ValidationProgram ValidationProgram::fresh(std::string id, std::string name) {
  ValidationProgram p;
  p.id = std::move(id);
  p.name = std::move(name);
  p.mode = "comp";
  p.active = true;
  return p;
}

json toJson(const ValidationProgram& p) {
  // An empty optional is written as null, so the key stays in the body.
  auto number = [](const std::optional<std::int64_t>& v) { return v ? json(*v) : json(nullptr); };
  return {{"id", p.id},
          {"name", p.name},
          {"mode", p.mode},
          {"minutes", number(p.minutes)},
          {"percent", number(p.percent)},
          {"maxAmountMinor", number(p.maxAmountMinor)},
          {"maxPerDay", number(p.maxPerDay)},
          {"active", p.active},
          {"userIds", p.userIds}};
}

ProgramList ProgramList::fromJson(const json& answer) {
  ProgramList list;
  const json* programs = fields::list(answer, "programs");
  if (!programs) return list;
  for (const auto& entry : *programs) {
    if (!entry.is_object()) continue;
    ValidationProgram p = ValidationProgram::fromJson(entry);
    // The empty id set by ValidationProgram::fromJson marks an entry without one; an id sent as 42
    // arrives here as "42" and is kept.
    if (!p.id.empty()) list.programs.push_back(std::move(p));
  }
  return list;
}

// The pointer leads into `programs`: a later put may append and move the elements, which leaves it
// dangling.
const ValidationProgram* ProgramList::find(const std::string& id) const {
  auto it = std::find_if(programs.begin(), programs.end(), [&](const auto& p) { return p.id == id; });
  return it == programs.end() ? nullptr : &*it;
}

void ProgramList::put(const ValidationProgram& program) {
  // fromJson does not merge duplicate ids; with two equal ones the first is replaced, the same one
  // find returns.
  auto it = std::find_if(programs.begin(), programs.end(), [&](const auto& p) { return p.id == program.id; });
  if (it == programs.end()) programs.push_back(program);
  else *it = program;
}

std::vector<ValidatingUser> readValidatingUsers(const json& answer) {
  std::vector<ValidatingUser> users;
  const json* list = answer.is_array() ? &answer : fields::list(answer, "users");
  if (!list) return users;
  for (const auto& entry : *list) {
    auto id = fields::textOrInteger(entry, "id");
    auto username = fields::nonEmptyText(entry, "username");
    // An id can be present yet an empty text, hence the second check; for the username
    // nonEmptyText covers that.
    if (!id || id->empty() || !username) continue;
    users.push_back({*id, *username, fields::text(entry, "fullName").value_or("")});
  }
  return users;
}

}  // namespace validation
