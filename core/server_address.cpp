/*
 * Cleans up a typed server address, keeps it in the settings and asks a server whether it is the
 * right one. Saving, loading and probing share the same slash rule, so the address that was tested
 * is the one used later. Probing does not save anything: the caller decides after the result.
 */
#include "core/server_address.hpp"

#include "core/json_fields.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <cctype>

#include <nlohmann/json.hpp>

namespace core {
namespace {

bool startsWithNoCase(const std::string& s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // The prefix must be given in lower case, since only the text is lowered. The cast is needed
    // because tolower is undefined for negative char values.
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string normalizeServerAddress(const std::string& text) {
  std::string t = trimSpace(text);
  if (t.empty()) return {};
  if (startsWithNoCase(t, "http://") || startsWithNoCase(t, "https://")) return t;
  return "http://" + t;
}

std::string stripOneTrailingSlash(std::string address) {
  if (!address.empty() && address.back() == '/') address.pop_back();
  return address;
}

std::optional<std::string> ServerAddressStore::loadBackendUrl() const {
  auto v = settings_.get(kKey);
  if (!v || !v->is_string()) return std::nullopt;
  std::string s = v->get<std::string>();
  if (s.empty()) return std::nullopt;
  return stripOneTrailingSlash(std::move(s));
}

void ServerAddressStore::saveBackendUrl(const std::string& address) {
  settings_.set(kKey, stripOneTrailingSlash(address));
  settings_.save();
}

void ServerAddressStore::clearBackendUrl() {
  settings_.remove(kKey);
  settings_.save();
}

RequestId ServerAddressStore::testBackendUrl(const std::string& address, std::function<void(ServerTestResult)> done) {
  HttpRequest req;
  req.method = "GET";
  req.url = stripOneTrailingSlash(address) + "/health";
  req.headers.emplace_back("Accept", "application/json");
  req.timeoutMs = kProbeTimeoutMs;
  // The callback holds only done, not the store, so an answer does not depend on the store still
  // existing.
  return http_.send(std::move(req), [done = std::move(done)](HttpResult result) {
    ServerTestResult r;
    if (auto* err = std::get_if<TransportError>(&result)) {
      r.reason = "unreachable";
      r.detail = err->message;
    } else {
      const auto& resp = std::get<HttpResponse>(result);
      if (resp.status < 200 || resp.status > 299) {
        r.reason = "bad_response";
        r.detail = "HTTP " + std::to_string(resp.status);
      } else {
        // Parsing without exceptions: a body that is not JSON becomes a discarded value and ends
        // as "unexpected /health body".
        auto body = nlohmann::json::parse(resp.body, nullptr, false);
        if (fields::text(body, "app") == std::optional<std::string>("varnell")) {
          r.ok = true;
        } else {
          r.reason = "bad_response";
          r.detail = "unexpected /health body";
        }
      }
    }
    done(r);
  });
}

}  // namespace core
