// The shift history: the closed shifts of a period as the server lists them, the current shifts
// built from the open tills' X reports, the timeframe presets, and the requests and cache keys
// behind them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "booth/events.hpp"
#include "cash/shift_records.hpp"
#include "core/api_client.hpp"
#include "core/server_cache.hpp"

namespace cash {

// What the history request sends; an empty member is left out.
struct ShiftFilter {
  std::string operatorName;
  std::string from;  // ISO 8601 UTC
  std::string to;
  std::string till;
  bool operator==(const ShiftFilter&) const = default;
};

// One shift of the list: a closed one from the history, or a current one from its X report.
struct ShiftRecord {
  std::string id;  // a current shift: "__current__" and its till
  std::string till;
  std::optional<std::string> endedAt;  // a current shift: its X report's asOf
  bool open = false;
  bool isMine = false;
  ShiftReport figures;  // operator, startedAt, currency and every figure

  bool operator==(const ShiftRecord&) const = default;
};

// GET /api/shifts
struct ShiftHistory {
  bool everyone = false;  // scope "all"
  std::vector<ShiftRecord> shifts;
  std::vector<std::string> operators;

  static ShiftHistory fromAnswer(const nlohmann::json& answer);
  bool operator==(const ShiftHistory&) const = default;
};

enum class ShiftPreset { Yesterday, Week, Month, All, Custom };
inline constexpr ShiftPreset kShiftPresets[] = {ShiftPreset::Yesterday, ShiftPreset::Week, ShiftPreset::Month,
                                                ShiftPreset::All, ShiftPreset::Custom};
const char* presetName(ShiftPreset preset);  // yesterday, week, ...

// The bounds of a timeframe as sent: local midnight of the from date and 23:59:59 of the to
// date, as ISO 8601 UTC; custom dates are "YYYY-MM-DD" (empty or unreadable: no bound).
std::pair<std::string, std::string> timeframeOf(ShiftPreset preset, std::int64_t nowMs, const std::string& customFrom,
                                                const std::string& customTo);

// The current shifts: one per till of the list whose X report is not null, in the list's order.
std::vector<ShiftRecord> currentShiftsOf(const std::vector<TillState>& tills,
                                         const std::map<std::string, std::optional<ShiftReport>>& reports);

// GET /api/shifts?operator=&from=&to=&till= (each only when set, in that order)
core::RequestId fetchShiftHistory(core::ApiClient& api, const ShiftFilter& filter, core::ApiCallback done);

// shifts/<operator>/<from>/<to>/<till>
core::QuerySpec<ShiftHistory> shiftHistoryQuery(core::ApiClient& api, const ShiftFilter& filter);
// The X reports of the open tills, read all at once: shift/xreport/hub/<tills joined by ",">.
core::QuerySpec<std::map<std::string, std::optional<ShiftReport>>> openTillReportsQuery(
    core::ApiClient& api, const std::vector<std::string>& openTills);
// A shift's activity: shift-events/<id>/<endedAt>/<till>; read every 5 s while the shift is current.
core::QuerySpec<booth::EventList> shiftActivityQuery(core::ApiClient& api, const ShiftRecord& shift);

}  // namespace cash
