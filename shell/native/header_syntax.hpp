// What may stand in a request header, checked before a header reaches the network: a name is an
// HTTP token, a value holds no line break and no NUL (which would start another header).
#pragma once

#include <glib.h>

#include <cstring>
#include <string_view>

namespace shell {

inline bool isHeaderToken(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    const bool ok = g_ascii_isalnum(c) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
    if (!ok) return false;
  }
  return true;
}

inline bool isHeaderValue(std::string_view s) {
  for (unsigned char c : s) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
  }
  return true;
}

}  // namespace shell
