// Tolerant readers for the fields of what the server sends (answers, live messages). A field
// that is missing, null or of the wrong type reads as absent; nothing here throws. Every record
// of the terminal reads the server's JSON through these.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace core {

// A JSON number with an integral value (12 or 12.0) that fits 64 bits, else nothing.
std::optional<std::int64_t> jsonInteger(const nlohmann::json& j);

// The text of an answer or a live frame as the server sent it, shared by what was read from it.
// `nlohmann::json` keeps an object's members sorted by name; where the operator sees members in
// the server's order (a raw payload, a report's charges by module) they are read again from here.
using SourceText = std::shared_ptr<const std::string>;

// The first object of a JSON text (depth first, in the text's order) that `match` accepts, its
// members in the text's order; nothing when the text is not JSON or holds no such object.
std::optional<nlohmann::ordered_json> findObjectInOrder(std::string_view text,
                                                        const std::function<bool(const nlohmann::ordered_json&)>& match);

namespace fields {

// The member of an object, or nothing (not an object, or no such member).
inline const nlohmann::json* member(const nlohmann::json& j, const char* field) {
  if (!j.is_object()) return nullptr;
  auto it = j.find(field);
  return it == j.end() ? nullptr : &*it;
}

// The member when it is present and not null.
inline const nlohmann::json* present(const nlohmann::json& j, const char* field) {
  const nlohmann::json* m = member(j, field);
  return m && !m->is_null() ? m : nullptr;
}

// The field when it is a JSON string (possibly empty).
inline std::optional<std::string> text(const nlohmann::json& j, const char* field) {
  const nlohmann::json* m = member(j, field);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

// The field when it is a JSON string with at least one character.
inline std::optional<std::string> nonEmptyText(const nlohmann::json& j, const char* field) {
  auto v = text(j, field);
  if (v && v->empty()) return std::nullopt;
  return v;
}

// Only a JSON true counts.
inline bool isTrue(const nlohmann::json& j, const char* field) {
  const nlohmann::json* m = member(j, field);
  return m && m->is_boolean() && m->get<bool>();
}

// The field when it is a JSON boolean.
inline std::optional<bool> flag(const nlohmann::json& j, const char* field) {
  const nlohmann::json* m = member(j, field);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

// The field when it is a number with an integral value.
inline std::optional<std::int64_t> integer(const nlohmann::json& j, const char* field) {
  const nlohmann::json* m = member(j, field);
  if (!m) return std::nullopt;
  return jsonInteger(*m);
}

// The field when it is a finite number.
std::optional<double> number(const nlohmann::json& j, const char* field);

// An identity-like field: a text, or an integral number as its decimal text.
std::optional<std::string> textOrInteger(const nlohmann::json& j, const char* field);

// The field when it is a list (an empty list otherwise is not the same: nothing).
inline const nlohmann::json* list(const nlohmann::json& j, const char* field) {
  const nlohmann::json* m = member(j, field);
  return m && m->is_array() ? m : nullptr;
}

// The field when it is an object.
inline const nlohmann::json* object(const nlohmann::json& j, const char* field) {
  const nlohmann::json* m = member(j, field);
  return m && m->is_object() ? m : nullptr;
}

}  // namespace fields
}  // namespace core
