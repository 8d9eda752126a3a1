// The booth's live feed: the ledger events of the booth till since the current booth shift
// started, from the live channel merged with the events the server lists for the shift, with a
// search and type and source switches.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cash/shift_records.hpp"
#include "core/api_client.hpp"
#include "core/live_records.hpp"
#include "core/server_cache.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"

namespace booth {

// ---- the lists --------------------------------------------------------------------------------------

constexpr std::size_t kFeedLimit = 200;
constexpr long long kFeedFetchLimit = 100;

// The live feed (newest first), then the fetched events that are not in it (in the server's
// order), cut to the first 200.
std::vector<core::LedgerEvent> mergeFeed(const std::deque<core::LedgerEvent>& live,
                                         const std::vector<core::LedgerEvent>& fetched);

// The merged events of the booth till that happened at or after the shift's start (no bound when
// the start is unknown).
std::vector<core::LedgerEvent> shiftEvents(std::vector<core::LedgerEvent> merged,
                                           const std::optional<std::string>& startedAt);

enum class FeedType { All, Entry, Exit, Pay, Void, Anomaly };
enum class FeedSource { All, Booth, Reader };

// Whether the switches and the search text (trimmed, any case; identity, subscriber and plate)
// keep an event. With a type chosen, types outside the switch are hidden.
bool feedMatches(const core::LedgerEvent& e, FeedType type, FeedSource source, const std::string& search);

// ---- the panel ----------------------------------------------------------------------------------------

class LiveFeedPanel {
 public:
  // `onOpen` receives a clicked event.
  LiveFeedPanel(frame::Env& env, std::function<void(const core::LedgerEvent&)> onOpen);

  // Follows the booth shift: loads the shift's events while one is open and its start is known.
  void sync(const cash::TillShiftState& shift);
  ui::Element render(const cash::TillShiftState& shift);

 private:
  frame::Env& env_;
  std::function<void(const core::LedgerEvent&)> onOpen_;
  core::ServerCache::Subscription sub_;
  void open(const std::string& id);

  std::string search_;
  std::vector<core::LedgerEvent> list_;  // the shift's events as last shown
  FeedType type_ = FeedType::All;
  FeedSource source_ = FeedSource::All;
};

}  // namespace booth
