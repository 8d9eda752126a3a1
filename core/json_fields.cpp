#include "core/json_fields.hpp"

#include <cmath>
#include <limits>

namespace core {

using json = nlohmann::json;

std::optional<std::int64_t> jsonInteger(const json& j) {
  if (j.is_number_integer()) {
    if (j.is_number_unsigned() && j.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
      return std::nullopt;
    }
    return j.get<std::int64_t>();
  }
  if (j.is_number_float()) {
    const double d = j.get<double>();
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
}  // namespace core
