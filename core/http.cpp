/*
 * Finds a response header by a linear, case-blind scan; the first duplicate wins.
 */
#include "core/http.hpp"

#include <strings.h>

namespace core {

const std::string* HttpResponse::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return &v;
  }
  return nullptr;
}

}  // namespace core
