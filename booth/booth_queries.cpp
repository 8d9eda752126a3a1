/*
 * Ties each cache key to the request that fills it and the function that decodes its answer, and
 * names the keys to refresh after an action or a live message. A panel takes a QuerySpec from
 * here, and the cache runs its fetch and decoder. The booth's own actions invalidate keys
 * directly, while live messages go through the pacer because they can come in bursts. The fetch
 * functions hold the ApiClient by reference, so it must outlive every spec and whatever keeps one.
 */
#include "booth/booth_queries.hpp"

#include "booth/events.hpp"
#include "core/cache_keys.hpp"
#include "core/json_fields.hpp"

namespace booth {

using json = nlohmann::json;

// There is no way to report an unreadable answer here: the result is always a SiteSettings, unlike
// occupancyQuery, whose value can be nothing.
SiteSettings SiteSettings::fromJson(const json& answer) {
  SiteSettings s;
  s.bypassPresenceRadar = core::fields::isTrue(answer, "bypassPresenceRadar");
  s.bypassPresenceCamera = core::fields::isTrue(answer, "bypassPresenceCamera");
  s.exitVoucherDefault = core::fields::isTrue(answer, "exitVoucherDefault");
  return s;
}

core::QuerySpec<std::vector<ActiveSession>> activeSessionsQuery(core::ApiClient& api) {
  core::CacheOptions options;
  options.pollMs = ActiveSessionsPanel::kPollMs;
  return {core::keys::activeSessions(), [&api](core::ApiCallback done) { return fetchActiveSessions(api, std::move(done)); },
          activeSessionsOf, options};
}

core::QuerySpec<std::optional<core::Occupancy>> occupancyQuery(core::ApiClient& api) {
  return {core::keys::occupancy(), [&api](core::ApiCallback done) { return fetchOccupancy(api, std::move(done)); },
          [](const json& answer) { return core::Occupancy::fromJson(answer); }};
}

core::QuerySpec<std::vector<core::DeviceReadiness>> deviceReadinessQuery(core::ApiClient& api) {
  return {core::keys::deviceStatus(),
          [&api](core::ApiCallback done) { return fetchDeviceReadiness(api, std::move(done)); },
          [](const json& answer) {
            const json* list = core::fields::member(answer, "devices");
            // A missing `devices` and a list that cannot be read both become an empty list, so a
            // reader cannot tell them from a site without devices.
            if (!list) return std::vector<core::DeviceReadiness>{};
            return core::DeviceReadiness::listFromJson(*list).value_or(std::vector<core::DeviceReadiness>{});
          }};
}

// The key does not include the two intervals, so callers with different timings still share one
// cached value.
core::QuerySpec<SiteSettings> siteSettingsQuery(core::ApiClient& api, std::int64_t freshMs, std::int64_t pollMs) {
  core::CacheOptions options;
  options.freshMs = freshMs;
  options.pollMs = pollMs;
  return {core::keys::siteConfig(), [&api](core::ApiCallback done) { return fetchSiteConfig(api, std::move(done)); },
          SiteSettings::fromJson, options};
}

core::QuerySpec<EventList> shiftEventsQuery(core::ApiClient& api, const std::string& since) {
  core::CacheKey key = core::keys::events();
  key.push_back(since);
  // The query is copied into the fetch function, because `since` is only a reference and the
  // request is repeated later. As `since` also ends the key, a new shift start gets its own entry.
  EventsQuery query{.limit = kFeedFetchLimit, .since = since, .till = std::string("booth")};
  return {key, [&api, query](core::ApiCallback done) { return fetchEvents(api, query, std::move(done)); },
          nullptr, {}, eventListOf};
}

namespace {
// Shared by the quote's query and invalidateAfterWindowPayment, which must build the same key or
// the quote would stay stale. The identity goes in unencoded; lookupSession encodes it for the
// path.
core::CacheKey sessionKey(const std::string& identity) { return {"session", identity}; }
}  // namespace

core::QuerySpec<SessionQuote> sessionQuoteQuery(core::ApiClient& api, const std::string& identity) {
  return {sessionKey(identity),
          [&api, identity](core::ApiCallback done) { return lookupSession(api, identity, std::move(done)); },
          SessionQuote::fromJson};
}

// The vehicles inside are not refreshed from here; their list follows with its poll or a ledger
// message.
void invalidateAfterTicketMove(core::ServerCache& cache) {
  cache.invalidate(core::keys::events());
  cache.invalidate(core::keys::occupancy());
}

void invalidateAfterWindowPayment(core::ServerCache& cache, const std::string& identity) {
  cache.invalidate(sessionKey(identity));
  cache.invalidate(core::keys::events());
}

void invalidateAfterBarrierReopen(core::ServerCache& cache) {
  cache.invalidate(core::keys::events());
  cache.invalidate(core::keys::activeSessions());
}

void invalidateAfterVoid(core::ServerCache& cache) {
  cache.invalidate(core::keys::events());
  cache.invalidate(core::keys::occupancy());
  cache.invalidate(core::keys::activeSessions());
}

void addLiveRoutes(core::LiveWiring& wiring) {
  // The handlers capture the pacer itself, not `wiring`, so the pacer must live as long as the
  // routes.
  core::InvalidationPacer& refetch = wiring.refetch;
  wiring.routes.on("ledger", [&refetch](const json& message) {
    if (!core::ledgerEventOf(message)) return;
    refetch.request(core::keys::events());
    refetch.request(core::keys::occupancy());
    refetch.request(core::keys::activeSessions());
  });
  wiring.routes.on("plate-recognized", [&refetch](const json& message) {
    const json* plate = core::fields::member(message, "plate");
    // The message only triggers a new read; its plate is not written into the list. `plate` is
    // tested first because the other checks dereference it.
    if (!plate || !core::fields::nonEmptyText(*plate, "identity") || !core::fields::nonEmptyText(*plate, "plate")) return;
    refetch.request(core::keys::activeSessions());
  });
}

}  // namespace booth
