/*
 * Builds the JSON bodies for tariff versions and drafts and sends them, with the plain readings,
 * through the ApiClient. Each call hands back a RequestId at once, and the outcome comes later
 * through the callback that is moved into the client. Currency and name are normalised only in
 * versionBody and draftBody; the sending functions pass their body on unchanged, so callers build
 * it there first.
 */
#include "tariff/tariff_requests.hpp"

#include "core/text.hpp"

namespace tariff {

using json = nlohmann::json;

namespace {
std::string draftPath(const std::string& id) { return "/api/tariff/drafts/" + core::urlEncode(id); }
}  // namespace

core::RequestId fetchTariff(core::ApiClient& api, core::ApiCallback done) { return api.get("/api/tariff", std::move(done)); }

json versionBody(std::string_view currency, const TariffStructure& structure, std::string_view name) {
  json body = {{"currency", currencyCode(currency)}, {"structure", structure}};
  const std::string trimmed = core::trimSpace(name);
  if (!trimmed.empty()) body["name"] = trimmed;
  return body;
}

core::RequestId publishVersion(core::ApiClient& api, const json& body, core::ApiCallback done) {
  return api.send("POST", "/api/tariff/versions", body, std::move(done));
}

core::RequestId fetchDrafts(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/tariff/drafts", std::move(done));
}

// Unlike versionBody, a blank name is kept: three spaces go out as an empty "name" and the key is
// still present.
json draftBody(std::string_view name, std::string_view currency, const TariffStructure& structure) {
  return {{"name", core::trimSpace(name)}, {"currency", currencyCode(currency)}, {"structure", structure}};
}

core::RequestId createDraft(core::ApiClient& api, const json& body, core::ApiCallback done) {
  return api.send("POST", "/api/tariff/drafts", body, std::move(done));
}

core::RequestId updateDraft(core::ApiClient& api, const std::string& id, const json& body, core::ApiCallback done) {
  return api.send("PUT", draftPath(id), body, std::move(done));
}

core::RequestId deleteDraft(core::ApiClient& api, const std::string& id, core::ApiCallback done) {
  return api.send("DELETE", draftPath(id), nullptr, std::move(done));
}

}  // namespace tariff
