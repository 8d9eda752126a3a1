// The cache keys that more than one subsystem reads or makes stale. A feature's own keys (and
// the requests and decoders behind them) live in its key header; these are the shared prefixes
// they build on, so no view spells a key itself.
#pragma once

#include <string>

#include "core/server_cache.hpp"

namespace core::keys {

inline CacheKey me() { return {"me"}; }
inline CacheKey occupancy() { return {"occupancy"}; }
// Every list of ledger events (the booth's shift feed, the drawer's activity) lies under it.
inline CacheKey events() { return {"events"}; }
inline CacheKey activeSessions() { return {"active-sessions"}; }
inline CacheKey siteConfig() { return {"site-config"}; }
// Every shift read (current shift per till, tills, X reports) lies under it.
inline CacheKey shift() { return {"shift"}; }
inline CacheKey shifts() { return {"shifts"}; }  // the shift history
inline CacheKey drawer() { return {"drawer"}; }
inline CacheKey deviceStatus() { return {"device-status"}; }
inline CacheKey report(const std::string& start, const std::string& end, const std::string& bucket) {
  return {"report", start, end, bucket};
}
inline CacheKey recycleBin() { return {"recycle-bin"}; }
// What a restore from the recycle bin brings back besides users and roles.
inline CacheKey subscriptions() { return {"subscriptions"}; }
inline CacheKey subscriptionPlans() { return {"subscription-plans"}; }
inline CacheKey tariff() { return {"tariff"}; }
// The server's build identity, fetched once and kept for the run.
inline CacheKey version() { return {"version"}; }

}  // namespace core::keys
