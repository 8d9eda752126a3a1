#include "core/update/release_manifest.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/json_fields.hpp"

namespace core::update {
namespace {

bool printable(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u > 0x20 && u != 0x7f;
  });
}

// After the scheme: a host (and port) of at least one character, then the end or "/", "?", "#".
bool hasHost(std::string_view rest) {
  const auto end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  return !authority.empty() && authority.find('@') == std::string_view::npos;
}

}  // namespace

bool AddressPolicy::allows(std::string_view url) const {
  if (url.size() > 8192 || !printable(url)) return false;
  constexpr std::string_view https = "https://";
  if (url.substr(0, https.size()) == https) return hasHost(url.substr(https.size()));
  constexpr std::string_view loopback = "http://127.0.0.1:";
  if (!allowLoopbackHttp || url.substr(0, loopback.size()) != loopback) return false;
  const std::string_view rest = url.substr(loopback.size());
  const auto end = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view port = rest.substr(0, end);
  return !port.empty() && port.size() <= 5 &&
         std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
}

ManifestReading readManifest(std::string_view body, const AddressPolicy& policy) {
  if (body.size() > kManifestLimit) return {std::nullopt, "the manifest is larger than 1 MiB"};
  const auto json = nlohmann::json::parse(body, nullptr, false);
  if (json.is_discarded() || !json.is_object()) return {std::nullopt, "the manifest is not a JSON object"};
  const auto versionText = fields::text(json, "version");
  if (!versionText) return {std::nullopt, "the manifest has no version"};
  auto version = parseSemVer(*versionText);
  if (!version) return {std::nullopt, "the manifest's version is not a semantic version"};
  const auto* platforms = fields::object(json, "platforms");
  const auto* platform = platforms ? fields::object(*platforms, "linux-x86_64") : nullptr;
  if (!platform) return {std::nullopt, "the manifest has no linux-x86_64 release"};
  const auto url = fields::text(*platform, "url");
  if (!url || !policy.allows(*url)) return {std::nullopt, "the release's address is not an https address"};
  const auto signature = fields::text(*platform, "signature");
  if (!signature || signature->empty()) return {std::nullopt, "the release has no signature"};
  ReleaseManifest m;
  m.version = std::move(*version);
  m.notes = fields::text(json, "notes").value_or("");
  m.date = fields::text(json, "pub_date").value_or("");
  m.url = *url;
  m.signature = *signature;
  return {std::move(m), {}};
}

}  // namespace core::update
