/*
 * Reads the recycle bin, and restores or purges single items in it. recycleBinQuery pairs the
 * request with RecycleBin::fromJson for the cache, while the two changing requests address an item
 * by its kind and id. Neither of them touches the cache, so invalidateAfterBinChange is a separate
 * step for the caller once a change is done.
 */
#include "admin/recycle_bin_queries.hpp"

#include "admin/role_requests.hpp"
#include "admin/user_requests.hpp"

#include <algorithm>

#include "core/cache_keys.hpp"
#include "core/json_fields.hpp"

namespace admin {

namespace fields = core::fields;

BinKind binKindOf(const std::string& kind) {
  if (kind == "user") return BinKind::User;
  if (kind == "role") return BinKind::Role;
  if (kind == "subscription") return BinKind::Subscription;
  if (kind == "plan") return BinKind::Plan;
  if (kind == "tariff") return BinKind::Tariff;
  return BinKind::Unknown;
}

// The reverse of binKindOf for the known kinds. Unknown gives an empty text, so the name as sent
// has to be taken from the item's own kind field.
const char* binKindName(BinKind kind) {
  switch (kind) {
    case BinKind::User: return "user";
    case BinKind::Role: return "role";
    case BinKind::Subscription: return "subscription";
    case BinKind::Plan: return "plan";
    case BinKind::Tariff: return "tariff";
    case BinKind::Unknown: break;
  }
  return "";
}

RecycleBin RecycleBin::fromJson(const nlohmann::json& answer) {
  RecycleBin bin;
  // A missing or negative number of days becomes 0.
  bin.retentionDays = std::max<std::int64_t>(0, fields::integer(answer, "retentionDays").value_or(0));
  if (const nlohmann::json* items = fields::list(answer, "items")) {
    for (const auto& j : *items) {
      if (!j.is_object()) continue;
      RecycleBinItem item;
      item.kind = fields::text(j, "kind").value_or("");
      item.knownKind = binKindOf(item.kind);
      item.id = fields::textOrInteger(j, "id");
      // An empty id is treated like a missing one, since it could not name an item in a path.
      if (item.id && item.id->empty()) item.id.reset();
      item.label = fields::text(j, "label").value_or("");
      item.deletedAt = fields::text(j, "deletedAt").value_or("");
      bin.items.push_back(std::move(item));
    }
  }
  return bin;
}

std::string recycleBinItemPath(const std::string& kind, const std::string& id) {
  // Kind and id are encoded separately, so the slashes between the parts stay separators.
  return "/api/recycle-bin/" + core::urlEncode(kind) + "/" + core::urlEncode(id);
}

core::RequestId fetchRecycleBin(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/recycle-bin", std::move(done));
}

core::RequestId restoreBinItem(core::ApiClient& api, const std::string& kind, const std::string& id, core::ApiCallback done) {
  return api.send("POST", recycleBinItemPath(kind, id) + "/restore", nullptr, std::move(done));
}

core::RequestId purgeBinItem(core::ApiClient& api, const std::string& kind, const std::string& id, core::ApiCallback done) {
  return api.send("DELETE", recycleBinItemPath(kind, id), nullptr, std::move(done));
}

core::QuerySpec<RecycleBin> recycleBinQuery(core::ApiClient& api) {
  return {core::keys::recycleBin(), [&api](core::ApiCallback done) { return fetchRecycleBin(api, std::move(done)); },
          RecycleBin::fromJson};
}

void invalidateAfterBinChange(core::ServerCache& cache) {
  // A restored item returns to the list of its kind, so the bin and the lists of all five kinds
  // are invalidated together, whichever kind was changed. A new kind needs its key added here.
  cache.invalidate(core::keys::recycleBin());
  cache.invalidate(usersKey());
  cache.invalidate(rolesKey());
  cache.invalidate(core::keys::subscriptions());
  cache.invalidate(core::keys::subscriptionPlans());
  cache.invalidate(core::keys::tariff());
}

}  // namespace admin
