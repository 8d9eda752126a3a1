// The release manifest (latest.json) the updater reads, and which addresses it may fetch.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/update/semver.hpp"

namespace core::update {

// A manifest larger than this is refused unread.
constexpr std::size_t kManifestLimit = 1 << 20;

struct ReleaseManifest {
  SemVer version;
  std::string notes;      // optional: empty
  std::string date;       // `pub_date`, optional: empty
  std::string url;        // platforms.linux-x86_64.url
  std::string signature;  // platforms.linux-x86_64.signature (base64 of the .minisig, or its text)
};

// Which addresses the updater fetches: https only (the manifest, the package and every redirect).
// The test build alone also allows plain http to the loopback address 127.0.0.1 with a port.
struct AddressPolicy {
  bool allowLoopbackHttp = false;
  bool allows(std::string_view url) const;
};

struct ManifestReading {
  std::optional<ReleaseManifest> manifest;
  std::string error;  // why there is none
};

// Reads a manifest answer: JSON of at most kManifestLimit bytes whose `version` is a semantic
// version and whose `platforms.linux-x86_64` holds a `url` the policy allows and a `signature`.
ManifestReading readManifest(std::string_view body, const AddressPolicy& policy);

}  // namespace core::update
