// Every request of the booth, one function per endpoint: the reads behind its panels (occupancy,
// the cars inside, device readiness, site settings, ledger events, camera pictures, a ticket's
// quote) and the actions on a ticket (taking payment, recording the exit, which opens the exit
// barrier, printing receipts and exit vouchers, cancelling a ticket, re-opening the barrier,
// issuing an entry ticket by hand). Each is one request; a failure arrives as the ApiError of the
// answer. What the booth caches and under which keys is in booth_queries.hpp.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "booth/events.hpp"
#include "core/api_client.hpp"

namespace booth {

// ---- reading ------------------------------------------------------------------------------------

// GET /api/occupancy
core::RequestId fetchOccupancy(core::ApiClient& api, core::ApiCallback done);
// GET /api/sessions/active
core::RequestId fetchActiveSessions(core::ApiClient& api, core::ApiCallback done);
// GET /api/devices/status
core::RequestId fetchDeviceReadiness(core::ApiClient& api, core::ApiCallback done);
// GET /api/site-config
core::RequestId fetchSiteConfig(core::ApiClient& api, core::ApiCallback done);
// Camera pictures of a session: fetchSnapshots and snapshotsQuery (booth/snapshots.hpp).

// Ledger events: EventsQuery and fetchEvents (booth/events.hpp).

// GET /api/session/<identity> (identity URL-encoded); answers the session's quote.
core::RequestId lookupSession(core::ApiClient& api, const std::string& identity, core::ApiCallback done);

// ---- acting on a ticket -----------------------------------------------------------------------------

// POST /api/pay {identity, tender}, plus overrideMinor only when given.
core::RequestId payTicket(core::ApiClient& api, const std::string& identity, const std::string& tender,
                          std::optional<std::int64_t> overrideMinor, core::ApiCallback done);

// The other ticket under which the plate read at the exit is already inside.
struct SwapSuspicion {
  std::string plate;
  std::string otherIdentity;
  std::optional<std::string> otherEnteredAt;
};

// What recording an exit gave.
struct ExitOutcome {
  bool ok = false;       // the exit was recorded
  bool opened = false;   // the exit barrier opened
  std::optional<std::string> reason;  // why it did not open (or the refusal's text)
  bool swapSuspected = false;         // refused: the server suspects a ticket swap
  SwapSuspicion swap;                 // set with swapSuspected
};

// The exit's outcome, or a failure that is not a swap refusal.
struct ExitResult {
  std::optional<ExitOutcome> outcome;
  std::optional<core::ApiError> error;
};

// Reads an answer of POST /api/exit: a success is a recorded exit; a failure whose body says
// `status: swap_suspected` is a refusal with the suspicion; any other failure stays a failure.
ExitResult exitResultOf(const core::ApiResult& result);

// POST /api/exit {identity}, plus override: true only when asked.
core::RequestId exitTicket(core::ApiClient& api, const std::string& identity, bool override,
                           std::function<void(ExitResult)> done);

// POST /api/receipt {identity}; the answer names the printer (`printedBy`).
core::RequestId printReceipt(core::ApiClient& api, const std::string& identity, core::ApiCallback done);
// POST /api/voucher {identity}; the answer names the printer (`printedBy`).
core::RequestId printExitVoucher(core::ApiClient& api, const std::string& identity, core::ApiCallback done);
// The printer an answer names ("" when it names none).
std::string printedByOf(const nlohmann::json& answer);

// POST /api/entry/issue with the empty object; the answer carries the ticket's number.
core::RequestId issueEntryTicket(core::ApiClient& api, core::ApiCallback done);
// The issued ticket's number as text ("" when the answer has none).
std::string ticketIdOf(const nlohmann::json& answer);

// POST /api/tickets/void {identity, reason}.
core::RequestId voidTicket(core::ApiClient& api, const std::string& identity, const std::string& reason,
                           core::ApiCallback done);

// POST /api/barrier/reopen {identity}.
core::RequestId reopenBarrier(core::ApiClient& api, const std::string& identity, core::ApiCallback done);
struct BarrierOutcome {
  bool opened = false;
  std::optional<std::string> reason;  // why it did not open
  static BarrierOutcome fromAnswer(const nlohmann::json& answer);
};

}  // namespace booth
