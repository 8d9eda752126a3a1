/*
 * Sends the drawer's requests through the API client and hands the answers to the caller's
 * callback. Balance, movement and review calls are one request each, with the callback passed
 * straight on. Today's events take a chain instead: each page's answer either asks for an older
 * page or ends the chain, and the caller hears once, with all the events joined or with the error
 * that stopped it.
 */
#include "cash/drawer_requests.hpp"

#include <memory>
#include <unordered_set>

#include "booth/events.hpp"
#include "cash/drawer_records.hpp"
#include "cash/shift_records.hpp"
#include "core/client_log.hpp"
#include "core/json_fields.hpp"
#include "frame/format.hpp"

namespace cash {

using json = nlohmann::json;

namespace {

// Both an empty till and the booth give no query at all; another till is URL-encoded.
std::string tillQuery(const std::string& till) {
  return till.empty() || till == kBoothTill ? std::string() : "?till=" + core::urlEncode(till);
}

// One reading of today's events, page after page.
struct TodayPages : std::enable_shared_from_this<TodayPages> {
  core::ApiClient& api;
  std::string till;
  std::string since;
  core::ApiCallback done;
  json events = json::array();
  std::unordered_set<std::string> ids;

  TodayPages(core::ApiClient& a, std::string t, std::string s, core::ApiCallback d)
      : api(a), till(std::move(t)), since(std::move(s)), done(std::move(d)) {}

  core::RequestId ask(std::optional<std::string> until) {
    booth::EventsQuery query{.limit = kTodayPageSize, .since = since, .until = std::move(until), .till = till};
    // The callback's shared pointer keeps the collected pages alive between requests, so the
    // object must already be owned by a shared_ptr when this runs.
    return booth::fetchEvents(api, query, [self = shared_from_this()](core::ApiResult r) { self->take(std::move(r)); });
  }

  void take(core::ApiResult r) {
    if (!r.ok()) {
      // One failed page fails the whole reading: the events gathered so far are not delivered.
      finish(std::move(r));
      return;
    }
    const json* page = core::fields::list(r.value, "events");
    std::size_t size = page ? page->size() : 0;
    bool fresh = false;
    std::optional<std::pair<std::int64_t, std::string>> oldest;
    if (page) {
      for (const auto& e : *page) {
        const auto id = core::fields::textOrInteger(e, "id");
        // The next page ends at the oldest event already held, so it can carry that event again.
        // An event without an id cannot be matched and is kept.
        if (id && !ids.insert(*id).second) continue;
        fresh = true;
        if (auto at = core::fields::text(e, "occurredAt")) {
          if (auto ms = frame::parseInstant(*at); ms && (!oldest || *ms < oldest->first)) oldest = {{*ms, *at}};
        }
        events.push_back(e);
      }
    }
    // A page of 1000 with new events may have older ones behind it. If its ids are all known, or
    // no new event has a readable time, the reading ends, as `until` could not move further back.
    if (size >= static_cast<std::size_t>(kTodayPageSize) && fresh && oldest) {
      ask(oldest->second);
      return;
    }
    finish(core::ApiResult{json{{"events", std::move(events)}}, std::nullopt});
  }

  void finish(core::ApiResult r) {
    if (auto d = std::move(done)) d(std::move(r));
  }
};

}  // namespace

core::RequestId fetchDrawerBalance(core::ApiClient& api, const std::string& till, core::ApiCallback done) {
  return api.get("/api/drawer/balance" + tillQuery(till), std::move(done));
}

core::RequestId recordMovement(core::ApiClient& api, const std::string& type, std::int64_t amountMinor,
                               const std::string& reason, const std::string& till, core::ApiCallback done) {
  return api.send("POST", "/api/drawer/movement",
                  json{{"type", type}, {"amountMinor", amountMinor}, {"reason", reason}, {"till", till}}, std::move(done));
}

core::RequestId fetchMovements(core::ApiClient& api, const std::optional<std::string>& status, const std::string& till,
                               core::ApiCallback done) {
  return api.get("/api/drawer/movements" + core::queryString({core::param("status", status), core::param("till", till)}),
                 std::move(done));
}

core::RequestId reviewMovement(core::ApiClient& api, const std::string& refId, const std::string& decision,
                               const std::string& note, core::ApiCallback done) {
  json body{{"refId", refId}, {"decision", decision}};
  if (!note.empty()) body["note"] = note;
  return api.send("POST", "/api/drawer/review", body, std::move(done));
}

core::RequestId fetchTodayEvents(core::ApiClient& api, const core::Clock& clock, const std::string& till,
                                 core::ApiCallback done) {
  const std::int64_t now = clock.nowMs();
  // If local midnight cannot be worked out, the reading starts at the present moment.
  const std::string since = core::isoUtc(frame::localDayTime(now, 0, 0, 0, 0).value_or(now));
  auto pages = std::make_shared<TodayPages>(api, till, since, std::move(done));
  return pages->ask(std::nullopt);
}

}  // namespace cash
