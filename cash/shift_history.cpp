/*
 * Turns server answers about shifts into records and describes the cached reads that fetch them.
 * Ended shifts come from one filtered history request, whose from and to values timeframeOf()
 * works out from a preset. Open shifts have no history record: openTillReportsQuery() collects the
 * X report of each open till, and currentShiftsOf() shapes those reports into the same
 * ShiftRecord. Either kind can then go to shiftActivityQuery(), which reads the events of that
 * shift and uses its open flag to decide on an end time and on polling.
 */
#include "cash/shift_history.hpp"

#include <memory>

#include "core/cache_keys.hpp"
#include "core/client_log.hpp"
#include "core/json_fields.hpp"
#include "frame/format.hpp"

namespace cash {

using json = nlohmann::json;

// Takes what it can read and never rejects the whole answer: an item that is no report is skipped,
// and a missing list leaves its vector empty.
ShiftHistory ShiftHistory::fromAnswer(const json& answer) {
  ShiftHistory h;
  h.everyone = core::fields::text(answer, "scope").value_or("") == "all";
  if (const json* list = core::fields::list(answer, "shifts")) {
    for (const auto& item : *list) {
      auto figures = ShiftReport::fromAnswer(&item);
      if (!figures) continue;
      ShiftRecord r;
      r.id = core::fields::textOrInteger(item, "id").value_or("");
      r.till = figures->till.value_or(kBoothTill);
      r.endedAt = core::fields::text(item, "endedAt");
      // Moved last, because the till above is still read from figures.
      r.figures = std::move(*figures);
      h.shifts.push_back(std::move(r));
    }
  }
  if (const json* list = core::fields::list(answer, "operators")) {
    // Drops empty names and values that aren't strings: ["ana", "", 5] leaves just ana.
    for (const auto& name : *list)
      if (name.is_string() && !name.get_ref<const std::string&>().empty()) h.operators.push_back(name.get<std::string>());
  }
  return h;
}

const char* presetName(ShiftPreset preset) {
  switch (preset) {
    case ShiftPreset::Yesterday: return "yesterday";
    case ShiftPreset::Week: return "week";
    case ShiftPreset::Month: return "month";
    case ShiftPreset::All: return "all";
    case ShiftPreset::Custom: return "custom";
  }
  // Reached only by a value that is none of the enumerators.
  return "week";
}

namespace {

// A date field's day ("YYYY-MM-DD") at a local wall-clock time.
std::optional<std::int64_t> dateAt(const std::string& date, const char* time) {
  // An empty or half-typed field has another length and gives no time, which leaves that side of
  // the range open. A full one is joined as in "2024-03-05T23:59:59".
  if (date.size() != 10) return std::nullopt;
  return frame::parseInstant(date + "T" + time);
}

std::string iso(std::optional<std::int64_t> ms) {
  if (!ms) return {};
  std::string text = core::isoUtc(*ms);  // "…T00:00:00.000Z": whole seconds are written without the fraction
  // Cuts the last five characters and puts the Z back: "2024-03-05T00:00:00.000Z" becomes
  // "2024-03-05T00:00:00Z". Any other fraction is kept.
  if (text.size() > 5 && text.compare(text.size() - 5, 5, ".000Z") == 0) text = text.substr(0, text.size() - 5) + "Z";
  return text;
}

}  // namespace

// Days begin and end by the local clock, but the result is written in UTC. An empty string means
// no limit on that side.
std::pair<std::string, std::string> timeframeOf(ShiftPreset preset, std::int64_t nowMs, const std::string& customFrom,
                                                const std::string& customTo) {
  switch (preset) {
    case ShiftPreset::Yesterday:
      return {iso(frame::localDayTime(nowMs, -1, 0, 0, 0)), iso(frame::localDayTime(nowMs, -1, 23, 59, 59))};
    case ShiftPreset::Week:
      // Counts back seven days and includes today: on 15 December it runs from the 8th at 00:00:00
      // to the 15th at 23:59:59, eight calendar days.
      return {iso(frame::localDayTime(nowMs, -7, 0, 0, 0)), iso(frame::localDayTime(nowMs, 0, 23, 59, 59))};
    case ShiftPreset::Month:
      return {iso(frame::localDayTime(nowMs, -30, 0, 0, 0)), iso(frame::localDayTime(nowMs, 0, 23, 59, 59))};
    case ShiftPreset::All: return {};
    case ShiftPreset::Custom: return {iso(dateAt(customFrom, "00:00:00")), iso(dateAt(customTo, "23:59:59"))};
  }
  return {};
}

// Keeps the order of tills. An open till whose report is missing or empty gives no record, so
// every record returned has figures.
std::vector<ShiftRecord> currentShiftsOf(const std::vector<TillState>& tills,
                                         const std::map<std::string, std::optional<ShiftReport>>& reports) {
  std::vector<ShiftRecord> out;
  for (const auto& t : tills) {
    if (!t.open) continue;
    auto it = reports.find(t.till);
    if (it == reports.end() || !it->second) continue;
    ShiftRecord r;
    // The prefix plus the till, as in "__current__booth", gives each open shift an id of its own,
    // since the server's report supplies none here.
    r.id = "__current__" + t.till;
    r.till = it->second->till.value_or(t.till);
    // For an open shift this is the time of the figures, not an end. Code that reads endedAt must
    // look at open first, as shiftActivityQuery() does.
    r.endedAt = it->second->asOf;
    r.open = true;
    r.isMine = t.isMine;
    r.figures = *it->second;
    out.push_back(std::move(r));
  }
  return out;
}

core::RequestId fetchShiftHistory(core::ApiClient& api, const ShiftFilter& filter, core::ApiCallback done) {
  return api.get("/api/shifts" + core::queryString({core::param("operator", filter.operatorName),
                                                    core::param("from", filter.from), core::param("to", filter.to),
                                                    core::param("till", filter.till)}),
                 std::move(done));
}

core::QuerySpec<ShiftHistory> shiftHistoryQuery(core::ApiClient& api, const ShiftFilter& filter) {
  core::CacheKey key = core::keys::shifts();
  // All four filter fields are part of the key, so two different filters never share a cached
  // answer.
  key.insert(key.end(), {filter.operatorName, filter.from, filter.to, filter.till});
  // The filter is captured by value because the fetch runs after this function has returned; api
  // is held by reference and must outlive the query.
  return {key, [&api, filter](core::ApiCallback done) { return fetchShiftHistory(api, filter, std::move(done)); },
          ShiftHistory::fromAnswer};
}

namespace {

// The X reports of several tills, asked at once and answered together.
struct ReportsTogether {
  json reports = json::object();
  std::size_t waiting = 0;
  std::optional<core::ApiError> failure;
  core::ApiCallback done;
};

}  // namespace

core::QuerySpec<std::map<std::string, std::optional<ShiftReport>>> openTillReportsQuery(
    core::ApiClient& api, const std::vector<std::string>& openTills) {
  auto fetch = [&api, openTills](core::ApiCallback done) -> core::RequestId {
    // Shared by all the callbacks, so it lives until the last answer has come in.
    auto together = std::make_shared<ReportsTogether>();
    // The full count is set before the first request goes out, so an early answer can't bring it
    // to zero while others are still to be sent.
    together->waiting = openTills.size();
    together->done = std::move(done);
    core::RequestId first = 0;
    // With no open till no callback would ever run, so the empty answer is given here.
    if (openTills.empty()) {
      together->done(core::ApiResult{json{{"reports", json::object()}}, std::nullopt});
      return first;
    }
    for (const auto& till : openTills) {
      const core::RequestId id = fetchShiftReport(api, till, [together, till](core::ApiResult r) {
        // One failed till fails the whole read, and the first error is the one kept. With three
        // tills, waiting goes 3, 2, 1, 0, and done runs once, at zero, whatever the order of the
        // answers.
        if (r.ok()) together->reports[till] = r.value;
        else if (!together->failure) together->failure = r.error;
        if (--together->waiting > 0) return;
        if (together->failure) together->done(core::ApiResult{json(), together->failure});
        else together->done(core::ApiResult{json{{"reports", together->reports}}, std::nullopt});
      });
      if (!first) first = id;
    }
    return first;
  };
  auto decode = [](const json& answer) {
    std::map<std::string, std::optional<ShiftReport>> out;
    if (const json* reports = core::fields::object(answer, "reports")) {
      // A report that can't be read keeps its till in the map with an empty value, which
      // currentShiftsOf() then skips.
      for (auto it = reports->begin(); it != reports->end(); ++it) out[it.key()] = ShiftReport::fromAnswer(&it.value());
    }
    return out;
  };
  return {xReportHubKey(openTills), std::move(fetch), std::move(decode)};
}

core::QuerySpec<booth::EventList> shiftActivityQuery(core::ApiClient& api, const ShiftRecord& shift) {
  // An open shift gets no upper limit: its endedAt is only the time of its figures, and using it
  // would cut off later events.
  booth::EventsQuery query{.limit = 1000,
                           .since = shift.figures.startedAt,
                           .until = shift.open ? std::nullopt : shift.endedAt,
                           .till = shift.till};
  core::CacheOptions options;
  // An open shift still gains events, so it is read again every five seconds. An ended one keeps
  // the default options.
  if (shift.open) options.pollMs = 5'000;
  return {{"shift-events", shift.id, shift.endedAt.value_or(""), shift.till},
          [&api, query](core::ApiCallback done) { return booth::fetchEvents(api, query, std::move(done)); },
          nullptr,
          options,
          booth::eventListOf};
}

}  // namespace cash
