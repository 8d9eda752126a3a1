// The address of the one server this booth talks to: kept in the settings file, probed before it
// is accepted.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/http.hpp"
#include "core/settings_file.hpp"

namespace core {

struct ServerTestResult {
  bool ok = false;
  std::string reason;  // "unreachable" or "bad_response" when not ok
  std::string detail;  // transport message, "HTTP <status>" or "unexpected /health body"
};

// Trims blanks; keeps an address that starts with http:// or https:// (any letter case) as it is;
// puts http:// in front of anything else. An empty result stays empty.
std::string normalizeServerAddress(const std::string& text);

// Removes one trailing "/".
std::string stripOneTrailingSlash(std::string address);

class ServerAddressStore {
 public:
  static constexpr const char* kKey = "backendUrl";
  static constexpr int kProbeTimeoutMs = 5000;

  ServerAddressStore(SettingsFile& settings, HttpTransport& http) : settings_(settings), http_(http) {}

  std::optional<std::string> loadBackendUrl() const;
  // Throws when the file cannot be written.
  void saveBackendUrl(const std::string& address);
  void clearBackendUrl();
  // GET <address>/health within 5 s; the answer decides the result. Never throws.
  RequestId testBackendUrl(const std::string& address, std::function<void(ServerTestResult)> done);
  void cancelTest(RequestId id) { http_.cancel(id); }

 private:
  SettingsFile& settings_;
  HttpTransport& http_;
};

}  // namespace core
