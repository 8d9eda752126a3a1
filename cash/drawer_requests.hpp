// Every request of the cash drawer, one function per endpoint. The till goes into the query
// string only when it is not the booth, except where the line says otherwise.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/api_client.hpp"
#include "core/clock.hpp"

namespace cash {

// GET /api/drawer/balance[?till=<till>]
core::RequestId fetchDrawerBalance(core::ApiClient& api, const std::string& till, core::ApiCallback done);

// POST /api/drawer/movement {type, amountMinor, reason, till}; answers voucherNo and balanceMinor.
core::RequestId recordMovement(core::ApiClient& api, const std::string& type, std::int64_t amountMinor,
                               const std::string& reason, const std::string& till, core::ApiCallback done);

// GET /api/drawer/movements[?status=<status>]&till=<till> (the till always, the booth included).
core::RequestId fetchMovements(core::ApiClient& api, const std::optional<std::string>& status, const std::string& till,
                               core::ApiCallback done);

// POST /api/drawer/review {refId, decision, note (left out when empty)}
core::RequestId reviewMovement(core::ApiClient& api, const std::string& refId, const std::string& decision,
                               const std::string& note, core::ApiCallback done);

// The till's closed shifts: fetchShiftHistory with only the till (cash/shift_history.hpp).

// Today's events of a till: GET /api/events?limit=1000&since=<local midnight>&till=<till>, and
// while a page comes back full, the next page ending at its oldest event (`until`), repeated ids
// dropped, until a page brings nothing new. Answers {"events": [...]} with every page's events.
inline constexpr long long kTodayPageSize = 1000;
core::RequestId fetchTodayEvents(core::ApiClient& api, const core::Clock& clock, const std::string& till,
                                 core::ApiCallback done);

}  // namespace cash
