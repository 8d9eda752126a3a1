// What the terminal knows of tills and shifts: the records the server sends, the five shift
// requests, their cache keys, and the derived state of one till's shift that the booth, the wash
// view and the drawer read. Shared by several subsystems; it holds no view.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "core/live_routes.hpp"
#include "core/server_cache.hpp"

namespace cash {

inline constexpr const char* kBoothTill = "booth";
inline constexpr const char* kWashTill = "carwash";

// One entry of the tills list.
struct TillState {
  std::string till;
  bool open = false;     // a shift is open on the till
  bool canWork = false;  // the signed-in user may open and close shifts on it
  bool isMine = false;   // the open shift is the signed-in user's

  // The `tills` list of an answer, in the server's order; entries without a till are skipped.
  static std::vector<TillState> listFromAnswer(const nlohmann::json* answer);
  bool operator==(const TillState&) const = default;
};

// The current shift of one till.
struct ShiftStatus {
  bool open = false;
  std::optional<std::string> operatorName;  // open.operator
  std::optional<std::string> startedAt;     // open.startedAt (ISO 8601)
  bool isMine = false;
  bool canWork = false;
  std::optional<std::int64_t> drawerMinor;
  std::optional<std::string> currency;

  // Tolerant: wrong types count as missing.
  static ShiftStatus fromJson(const nlohmann::json& j);
  bool operator==(const ShiftStatus&) const = default;
};

// The shift of one till as views read it.
struct TillShiftState {
  std::optional<ShiftStatus> status;  // absent while loading (or when the answer is not an object)
  bool isOpen = false;
  bool isMine = false;
  bool blockedByOther = false;  // open and not mine
  bool canWork = false;         // status.canWork, false when absent
  std::optional<std::string> startedAt;
  std::optional<std::string> heldBy;
  bool loading = false;  // no answer yet

  static TillShiftState fromAnswer(const nlohmann::json* answer, bool loading);
  // The state of a status as read (nothing: not read yet, or not an object).
  static TillShiftState of(const std::optional<ShiftStatus>& status, bool loading);
  bool operator==(const TillShiftState&) const = default;
};

// The X report of an open shift, or the Z report that closing answers. Amounts are minor units of
// `currency`; a missing or mistyped figure is absent.
struct ShiftReport {
  std::optional<std::string> till;
  std::optional<std::string> operatorName;
  std::optional<std::string> startedAt;
  std::optional<std::string> asOf;
  std::optional<std::string> currency;  // absent when missing or empty
  std::optional<std::int64_t> paymentCount;
  std::optional<std::int64_t> cashTotalMinor;
  std::optional<std::int64_t> cardTotalMinor;
  std::optional<std::int64_t> ticketTotalMinor;
  std::optional<std::int64_t> subscriptionTotalMinor;
  std::optional<std::int64_t> subscriptionSalesMinor;
  std::optional<std::int64_t> subscriptionWindowMinor;
  // Charges of other modules collected on a parking ticket, by module id, in the map's order; a
  // value that is not an integer counts as 0.
  std::vector<std::pair<std::string, std::int64_t>> chargesByModuleMinor;
  std::optional<std::int64_t> openingFloatMinor;
  std::optional<std::int64_t> cashAddedMinor;
  std::optional<std::int64_t> cashRemovedMinor;
  std::optional<std::int64_t> expectedDrawerMinor;
  bool printed = false;  // Z report: the server printed it

  // Null, an empty answer or anything that is not an object: no report (no shift open).
  // With the answer's text, the module charges keep the order the server wrote them in.
  static std::optional<ShiftReport> fromAnswer(const nlohmann::json* answer, const core::SourceText& text = {});
  // The module charges greater than 0, in order: one report row each.
  std::vector<std::pair<std::string, std::int64_t>> moduleChargeRows() const;
  bool operator==(const ShiftReport&) const = default;
};

// ---- requests (the till goes in the query string only when it is not the booth) ----------------

// GET /api/shift/tills
core::RequestId fetchTills(core::ApiClient& api, core::ApiCallback done);
// GET /api/shift/current[?till=<till>]
core::RequestId fetchShiftStatus(core::ApiClient& api, const std::string& till, core::ApiCallback done);
// POST /api/shift/open {till}
core::RequestId openShift(core::ApiClient& api, const std::string& till, core::ApiCallback done);
// POST /api/shift/close {till}; answers the Z report.
core::RequestId closeShift(core::ApiClient& api, const std::string& till, core::ApiCallback done);
// GET /api/shift/report[?till=<till>]; 204 or null: no shift open.
core::RequestId fetchShiftReport(core::ApiClient& api, const std::string& till, core::ApiCallback done);

// ---- what is cached (every key under {"shift"}) ----------------------------------------------------

core::CacheKey shiftTillsKey();                                             // shift/tills
core::CacheKey shiftCurrentKey(const std::string& till);                    // shift/current/<till>
core::CacheKey xReportKey(const std::string& till);                         // shift/xreport/<till>
core::CacheKey xReportKey(const std::string& purpose, const std::string& till);  // shift/xreport/<purpose>/<till>
core::CacheKey xReportHubKey(const std::vector<std::string>& tills);        // shift/xreport/hub/<a,b>

// The tills list.
core::QuerySpec<std::vector<TillState>> tillsQuery(core::ApiClient& api);
// One till's current shift; nothing when the answer is not an object.
core::QuerySpec<std::optional<ShiftStatus>> shiftStatusQuery(core::ApiClient& api, const std::string& till);
// The X report of a till's open shift under `key` (one of the xReportKey forms); nothing when no
// shift is open.
core::QuerySpec<std::optional<ShiftReport>> xReportQuery(core::ApiClient& api, const core::CacheKey& key,
                                                         const std::string& till);

// After a shift was opened or closed: every shift read, the shift history, the drawer, the
// events and the occupancy are refetched.
void invalidateAfterShiftChange(core::ServerCache& cache);

// Ledger event types whose arrival makes cached shift answers stale.
bool touchesShift(std::string_view eventType);
// A `ledger` message of such a type makes every shift read stale (paced, core/live_routes.hpp).
void addLiveRoutes(core::LiveWiring& wiring);

// A view's hold on one till's shift status (cache key shift/current/<till>).
class TillShiftWatch {
 public:
  // Subscribes (again only when the till changed or the hold was released).
  void start(core::ServerCache& cache, core::ApiClient& api, const std::string& till = kBoothTill);
  void stop() { query_.reset(); }
  bool active() const { return query_.active(); }
  // Nothing subscribed: loading, no status.
  TillShiftState state() const;
  const std::string& till() const { return till_; }

 private:
  core::Query<std::optional<ShiftStatus>> query_;
  std::string till_;
};

}  // namespace cash
