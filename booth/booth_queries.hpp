// What the booth reads through the shared cache: for each key, its request and the value its
// answer decodes to (the one place that spells the booth's keys), the invalidations after the
// booth's actions, and the booth's rows of the live table.
//
// | key                      | value                              | request                      |
// | occupancy                | Occupancy, or nothing if unreadable| GET /api/occupancy           |
// | active-sessions          | the vehicles inside                | GET /api/sessions/active     |
// | device-status            | device readiness                   | GET /api/devices/status      |
// | site-config              | SiteSettings                       | GET /api/site-config         |
// | events/<since>           | the booth till's events since then | GET /api/events?…            |
// | session/<identity>       | SessionQuote                       | GET /api/session/<identity>  |
// | snapshots/<identity>     | SnapshotSet                        | GET /api/snapshots/by-identity/<identity> |
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "booth/active_sessions.hpp"
#include "booth/booth_requests.hpp"
#include "booth/events.hpp"
#include "booth/session_quote.hpp"
#include "booth/snapshots.hpp"
#include "core/live_records.hpp"
#include "core/live_routes.hpp"
#include "core/server_cache.hpp"

namespace booth {

// What the booth reads of the site's settings.
struct SiteSettings {
  bool bypassPresenceRadar = false;   // the entry issues tickets without a radar or loop detection
  bool bypassPresenceCamera = false;  // ... without a camera detection
  bool exitVoucherDefault = false;    // the payment panel's voucher box starts ticked

  static SiteSettings fromJson(const nlohmann::json& answer);
  bool operator==(const SiteSettings&) const = default;
};

constexpr long long kFeedFetchLimit = 100;

// Polled every 15 s while shown.
core::QuerySpec<std::vector<ActiveSession>> activeSessionsQuery(core::ApiClient& api);
// An answer that cannot be read is kept as nothing (the panel counts it as a failed read).
core::QuerySpec<std::optional<core::Occupancy>> occupancyQuery(core::ApiClient& api);
core::QuerySpec<std::vector<core::DeviceReadiness>> deviceReadinessQuery(core::ApiClient& api);
// Fresh for `freshMs`; polled every `pollMs` while shown (0: not polled).
core::QuerySpec<SiteSettings> siteSettingsQuery(core::ApiClient& api, std::int64_t freshMs, std::int64_t pollMs = 0);
// The booth till's events since the shift started (the first kFeedFetchLimit the server lists).
core::QuerySpec<EventList> shiftEventsQuery(core::ApiClient& api, const std::string& since);
core::QuerySpec<SessionQuote> sessionQuoteQuery(core::ApiClient& api, const std::string& identity);

// ---- after the booth's actions ----------------------------------------------------------------------

// A payment, exit, voucher or issued ticket: the events and the occupancy.
void invalidateAfterTicketMove(core::ServerCache& cache);
// A payment that leaves the panel open (a subscriber's window charge): that ticket's quote and
// the events.
void invalidateAfterWindowPayment(core::ServerCache& cache, const std::string& identity);
// The barrier re-opened for a ticket: the events and the vehicles inside.
void invalidateAfterBarrierReopen(core::ServerCache& cache);
// A cancelled ticket: the events, the occupancy and the vehicles inside.
void invalidateAfterVoid(core::ServerCache& cache);

// ---- live messages ------------------------------------------------------------------------------

// A `ledger` message makes the events, the occupancy and the vehicles inside stale; a
// `plate-recognized` message the vehicles inside. The refetches are paced (core/live_routes.hpp).
void addLiveRoutes(core::LiveWiring& wiring);

}  // namespace booth
