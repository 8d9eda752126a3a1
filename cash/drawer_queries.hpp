// What the cash drawer caches: each read's key, request and decoder, and what a movement or a
// review makes stale. Keys: drawer/balance/<till>, drawer/today/<till>,
// drawer/movements/<status or empty>/<till>, shifts/drawer-history/<till>.
#pragma once

#include <optional>
#include <string>

#include "cash/drawer_records.hpp"
#include "cash/shift_history.hpp"
#include "core/api_client.hpp"
#include "core/clock.hpp"
#include "core/server_cache.hpp"

namespace cash {

// The balance, read every 10 s.
core::QuerySpec<DrawerBalance> drawerBalanceQuery(core::ApiClient& api, const std::string& till);
// Today's cash of the till, read every 15 s (local midnight taken at each read).
core::QuerySpec<TodayCash> todayCashQuery(core::ApiClient& api, const core::Clock& clock, const std::string& till);
// The movements a user receives; `status` only for reviewers who filter.
core::QuerySpec<std::vector<DrawerMovement>> movementsQuery(core::ApiClient& api, const std::optional<std::string>& status,
                                                            const std::string& till);
// The till's closed shifts (GET /api/shifts?till=<till>).
core::QuerySpec<ShiftHistory> closedShiftsQuery(core::ApiClient& api, const std::string& till);

// After a movement was recorded or reviewed: everything under drawer and under shift.
void invalidateAfterMovement(core::ServerCache& cache);

}  // namespace cash
