// What each kind of live message does, as a table that the features fill in.
//
// The live channel (core/live_channel.hpp) only keeps the socket up; every text frame it receives
// goes to `LiveRoutes::dispatch`, which parses it once and runs the handlers registered for its
// `kind`, in the order they were added. Core registers the kinds every interface has
// (`addLiveStateRoutes`: the LiveState updates); each feature adds its own rows through the
// composition root (frame/route_views.cpp): which cached answers a message makes stale, and any
// state of its own that a message feeds. Core knows no feature's keys or event types.
//
// Refetches asked for by live messages go through an InvalidationPacer: the first at once, then
// at most one a second per key while messages keep coming, and one after the last, so what is
// shown is never more than a second behind the last message however many arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/live_state.hpp"
#include "core/server_cache.hpp"

namespace core {

class LiveRoutes {
 public:
  // A handler receives the whole message (a JSON object whose `kind` is the handler's).
  using Handler = std::function<void(const nlohmann::json& message)>;

  void on(std::string kind, Handler handler);
  // Parses one text frame and runs the handlers of its kind. A frame that is not a JSON object
  // with a text `kind`, or of a kind nobody handles, changes nothing. A handler that throws does
  // not keep the others from running.
  void dispatch(std::string_view text) const;
  void dispatchMessage(const nlohmann::json& message) const;
  bool handles(std::string_view kind) const;
  // The text of the frame being dispatched (for a handler to keep with what it reads from it);
  // nothing outside `dispatch`.
  SourceText frameText() const;

 private:
  std::unordered_map<std::string, std::vector<Handler>> routes_;
  mutable std::string_view frame_;
  mutable SourceText frameShared_;
};

// The kinds every interface has, each updating the LiveState:
//
// | kind             | effect                                                          |
// | hello            | occupancy, devices (a list), lanes, radar: each set when usable |
// | device-status    | `event` upserted into the devices                               |
// | lane-status      | `lanes` set                                                     |
// | lane-presence    | `radar` set                                                     |
// | plate-recognized | `plate` {identity, plate} patched into the feed                 |
// | ledger           | `occupancy` set when usable; `event` pushed to the feed         |
// | printer-status   | nothing                                                         |
void addLiveStateRoutes(LiveRoutes& routes, LiveState& state);

// The ledger event a `ledger` message carries, when it is readable.
std::optional<LedgerEvent> ledgerEventOf(const nlohmann::json& message);

// Paces the invalidations of one prefix at a time (see above). Each prefix keeps its own pace.
class InvalidationPacer {
 public:
  static constexpr std::int64_t kIntervalMs = 1000;

  InvalidationPacer(ServerCache& cache, Clock& clock, std::int64_t intervalMs = kIntervalMs);
  ~InvalidationPacer();
  InvalidationPacer(const InvalidationPacer&) = delete;
  InvalidationPacer& operator=(const InvalidationPacer&) = delete;

  // Invalidates `prefix` now when it was not invalidated here within the interval; otherwise
  // once when the interval is over, however many requests came meanwhile.
  void request(const CacheKey& prefix);

 private:
  struct Pace {
    std::optional<std::int64_t> lastAt;
    TimerId timer = 0;
    bool pending = false;
  };
  void due(const CacheKey& prefix);

  ServerCache& cache_;
  Clock& clock_;
  std::int64_t intervalMs_;
  std::map<CacheKey, Pace> paces_;
};

// What a feature gets to add its rows to the live table.
struct LiveWiring {
  LiveRoutes& routes;
  LiveState& state;
  InvalidationPacer& refetch;
};

}  // namespace core
