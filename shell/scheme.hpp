// The terminal's private origin: varnell://localhost/... answered from the assets compiled into
// the executable, and /snapshot-image/<id> with the lane cameras' pictures fetched from the
// server; every answer carries the terminal's content security policy.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

namespace shell {

class SnapshotImageFetcher;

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

inline constexpr std::string_view kSnapshotImagePath = "/snapshot-image/";

// For an address of the private origin under /snapshot-image/: the picture's id, decoded, when
// it is a plain id (see SnapshotImageFetcher::plainId); an empty string when the address is
// under /snapshot-image/ but names no plain id; nothing for every other address.
std::optional<std::string> snapshotImageId(std::string_view uri);

// Registers the scheme on the context and marks it secure and CORS-enabled, so that the entry
// document may load its scripts as modules. Pictures are fetched with `images`, which must
// outlive the context; without one every picture fails.
void registerAssetScheme(WebKitWebContext* context, SnapshotImageFetcher* images = nullptr);

}  // namespace shell
