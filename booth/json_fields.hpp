// Tolerant readers for fields of the server's JSON answers, shared by the booth's records. A field
// that is missing, null or of the wrong type reads as absent; nothing here throws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/live_records.hpp"

namespace booth::fields {

// The field when it is a JSON string (possibly empty).
inline std::optional<std::string> text(const nlohmann::json& j, const char* field) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(field);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The field when it is a JSON string with at least one character.
inline std::optional<std::string> nonEmptyText(const nlohmann::json& j, const char* field) {
  auto v = text(j, field);
  if (v && v->empty()) return std::nullopt;
  return v;
}

// Only a JSON true counts.
inline bool isTrue(const nlohmann::json& j, const char* field) {
  if (!j.is_object()) return false;
  auto it = j.find(field);
  return it != j.end() && it->is_boolean() && it->get<bool>();
}

// The field when it is a number with an integral value.
inline std::optional<std::int64_t> integer(const nlohmann::json& j, const char* field) {
  if (!j.is_object()) return std::nullopt;
  auto it = j.find(field);
  if (it == j.end()) return std::nullopt;
  return core::jsonInteger(*it);
}

}  // namespace booth::fields
