// The recycle bin: what was deleted (users, roles, subscriptions, plans, tariffs), its requests,
// its cached read and what a restore or a purge makes stale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "core/server_cache.hpp"

namespace admin {

// The kinds of things the bin holds; anything else the server names reads as Unknown.
enum class BinKind { User, Role, Subscription, Plan, Tariff, Unknown };
BinKind binKindOf(const std::string& kind);
// "user", "role", ...; empty for Unknown.
const char* binKindName(BinKind kind);

struct RecycleBinItem {
  std::string kind;               // as the server wrote it
  BinKind knownKind = BinKind::Unknown;
  std::optional<std::string> id;  // nothing when the entry has none (it cannot be acted on)
  std::string label;
  std::string deletedAt;
  bool operator==(const RecycleBinItem&) const = default;
};

struct RecycleBin {
  std::vector<RecycleBinItem> items;  // in the server's order
  std::int64_t retentionDays = 0;     // 0: not reported
  bool operator==(const RecycleBin&) const = default;

  // Tolerant: `items` that is not a list reads as none, entries that are not objects are left out.
  static RecycleBin fromJson(const nlohmann::json& answer);
};

// "/api/recycle-bin/<kind>/<id>" with both segments percent-encoded.
std::string recycleBinItemPath(const std::string& kind, const std::string& id);

// GET /api/recycle-bin
core::RequestId fetchRecycleBin(core::ApiClient& api, core::ApiCallback done);
// POST /api/recycle-bin/<kind>/<id>/restore
core::RequestId restoreBinItem(core::ApiClient& api, const std::string& kind, const std::string& id, core::ApiCallback done);
// DELETE /api/recycle-bin/<kind>/<id>
core::RequestId purgeBinItem(core::ApiClient& api, const std::string& kind, const std::string& id, core::ApiCallback done);

// ['recycle-bin']
core::QuerySpec<RecycleBin> recycleBinQuery(core::ApiClient& api);

// After a restore or a purge: the bin and every list an item can return to or leave for good
// (users, roles, subscriptions, subscription plans, the tariff).
void invalidateAfterBinChange(core::ServerCache& cache);

}  // namespace admin
