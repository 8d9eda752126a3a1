// The tariff's requests: the published versions and the lab tariffs (drafts). The tariff views read
// these directly, when they open and after their own changes; nothing here is cached.
#pragma once

#include <optional>
#include <string>

#include "core/api_client.hpp"
#include "tariff/tariff_records.hpp"

namespace tariff {

// GET /api/tariff — `active` and `versions` (TariffOverview::fromJson).
core::RequestId fetchTariff(core::ApiClient& api, core::ApiCallback done);

// The body of a publication: `currency` (trimmed, upper-cased), `structure`, and `name` trimmed,
// left out when blank.
nlohmann::json versionBody(std::string_view currency, const TariffStructure& structure, std::string_view name);
// POST /api/tariff/versions {currency, structure, name?}
core::RequestId publishVersion(core::ApiClient& api, const nlohmann::json& body, core::ApiCallback done);

// GET /api/tariff/drafts — `drafts` (draftsFromJson).
core::RequestId fetchDrafts(core::ApiClient& api, core::ApiCallback done);

// The body of a saved draft: `name` (trimmed), `currency` (trimmed, upper-cased), `structure`.
nlohmann::json draftBody(std::string_view name, std::string_view currency, const TariffStructure& structure);
// POST /api/tariff/drafts {name, currency, structure} — the created draft's `id`.
core::RequestId createDraft(core::ApiClient& api, const nlohmann::json& body, core::ApiCallback done);
// PUT /api/tariff/drafts/<id> {name, currency, structure} — the saved draft's `id`.
core::RequestId updateDraft(core::ApiClient& api, const std::string& id, const nlohmann::json& body, core::ApiCallback done);
// DELETE /api/tariff/drafts/<id>
core::RequestId deleteDraft(core::ApiClient& api, const std::string& id, core::ApiCallback done);

}  // namespace tariff
