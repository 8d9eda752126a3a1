/*
 * Reads single fields out of parsed JSON, and finds an object inside a JSON text with its member
 * order kept. The field readers go through member(), and whole numbers pass through jsonInteger(),
 * so an unusable value comes back as an absent one. The search parses the text again with
 * exceptions turned off and walks the tree depth first.
 */
#include "core/json_fields.hpp"

#include <cmath>
#include <limits>

namespace core {

using json = nlohmann::json;

std::optional<std::int64_t> jsonInteger(const json& j) {
  if (j.is_number_integer()) {
    // Above 2^63 - 1 the conversion below would wrap to a negative number.
    if (j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return j.get<std::int64_t>();
  }
  if (j.is_number_float()) {
    const double d = j.get<double>();
    // Checked before the cast, which is undefined for a double outside int64; 9.0e15 lies just
    // under 2^53, up to which doubles hold every integer exactly.
    if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) > 9.0e15) return std::nullopt;
    return static_cast<std::int64_t>(d);
  }
  return std::nullopt;
}

namespace fields {

std::optional<double> number(const json& j, const char* field) {
  const json* m = member(j, field);
  if (!m || !m->is_number()) return std::nullopt;
  const double d = m->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<std::string> textOrInteger(const json& j, const char* field) {
  const json* m = member(j, field);
  if (!m) return std::nullopt;
  if (m->is_string()) return m->get<std::string>();
  if (auto n = jsonInteger(*m)) return std::to_string(*n);
  return std::nullopt;
}

}  // namespace fields
namespace {

const nlohmann::ordered_json* findIn(const nlohmann::ordered_json& j,
                                     const std::function<bool(const nlohmann::ordered_json&)>& match, int depth) {
  // Bounds the recursion; an object nested more than 64 levels down is not found.
  if (depth > 64) return nullptr;
  if (j.is_object() && match(j)) return &j;
  if (!j.is_structured()) return nullptr;
  for (const auto& child : j) {
    if (const auto* found = findIn(child, match, depth + 1)) return found;
  }
  return nullptr;
}

}  // namespace

std::optional<nlohmann::ordered_json> findObjectInOrder(std::string_view text,
                                                        const std::function<bool(const nlohmann::ordered_json&)>& match) {
  if (text.empty()) return std::nullopt;
  auto doc = nlohmann::ordered_json::parse(text, nullptr, false);
  if (doc.is_discarded()) return std::nullopt;
  // Returned as a copy, since found points into doc, which ends with this function.
  if (const auto* found = findIn(doc, match, 0)) return *found;
  return std::nullopt;
}

}  // namespace core
