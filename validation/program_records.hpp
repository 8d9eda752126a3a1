// Validation programs as the server stores them: the rule under which a partner (the bar, the car
// wash) grants a parking discount that the booth applies when the customer pays. Read tolerantly;
// the site view's switch and card, the car wash settings and the merchant desk read the same record.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace validation {

// The parking site's one merchant program and the car wash's program.
inline constexpr const char* kBarProgramId = "bar";
inline constexpr const char* kCarwashProgramId = "carwash";

struct ValidationProgram {
  std::string id;  // a text or an integral number as text; empty when missing
  std::string name;
  // comp, timeCredit, fixed, percent (parking); comp, doneTolerance, washPrice, timeCredit (car
  // wash). Kept as sent when it is another text; empty when missing.
  std::string mode;
  std::optional<std::int64_t> minutes;         // whole numbers only
  std::optional<std::int64_t> percent;         // whole numbers only
  std::optional<std::int64_t> maxAmountMinor;  // whole minor units only
  std::optional<std::int64_t> maxPerDay;       // whole numbers only
  bool active = false;                         // only a JSON true
  std::vector<std::string> userIds;            // texts or integral numbers as text; others dropped
  bool operator==(const ValidationProgram&) const = default;

  static ValidationProgram fromJson(const nlohmann::json& j);
  // A program as it starts before its first save: `name` the label, mode comp, no numbers, active,
  // nobody bound.
  static ValidationProgram fresh(std::string id, std::string name);
};

// The PUT body: every member the server stores, `id` included (null numbers as null).
nlohmann::json toJson(const ValidationProgram& program);

// The answer of GET /api/validation/programs and /api/validation/mine: the programs in the
// server's order. Anything but an object with a list `programs` gives none; entries that are not
// objects, or have no `id`, are skipped.
struct ProgramList {
  std::vector<ValidationProgram> programs;
  bool operator==(const ProgramList&) const = default;
  static ProgramList fromJson(const nlohmann::json& answer);

  const ValidationProgram* find(const std::string& id) const;
  // Replaces the program with the same id, or appends it.
  void put(const ValidationProgram& program);
};

// A user who may be bound to a program, as GET /api/users sends them.
struct ValidatingUser {
  std::string id;
  std::string username;
  std::string fullName;  // empty when missing
  bool operator==(const ValidatingUser&) const = default;
};

// The users of an answer of GET /api/users (`users` list, or the answer itself when it is a list);
// entries without `id` or `username` are skipped.
std::vector<ValidatingUser> readValidatingUsers(const nlohmann::json& answer);

}  // namespace validation
