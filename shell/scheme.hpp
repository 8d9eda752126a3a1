// The terminal's private origin: varnell://localhost/... answered from the assets compiled into
// the executable, every answer carrying the terminal's content security policy.
#pragma once

#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace shell {

inline constexpr const char* kScheme = "varnell";
inline constexpr const char* kHost = "localhost";
inline constexpr const char* kEntryUri = "varnell://localhost/index.html";
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; connect-src 'self'";

// What the scheme answers for one request: the asset's bytes and type, or not found.
struct SchemeAnswer {
  bool found = false;
  std::string contentType;
  std::string body;
  std::string error;  // why nothing was found
};

// Looks an address of the private origin up in the asset table (host must be localhost).
SchemeAnswer answerFor(std::string_view uri);

// Registers the scheme on the context and marks it secure and CORS-enabled, so that the entry
// document may load its scripts as modules.
void registerAssetScheme(WebKitWebContext* context);

}  // namespace shell
