// The booth's live feed: the ledger events of the booth till since the current booth shift
// started, from the live channel merged with the events the server lists for the shift, with a
// search and type and source switches.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "cash/shift_records.hpp"
#include "core/api_client.hpp"
#include "booth/events.hpp"
#include "core/live_records.hpp"
#include "core/server_cache.hpp"
#include "ui/memo.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"

namespace booth {

// ---- the lists --------------------------------------------------------------------------------------

constexpr std::size_t kFeedLimit = 200;

// The live feed (newest first), then the fetched events that are not in it (in the server's
// order), cut to the first 200.
std::vector<core::LedgerEventRef> mergeFeed(const std::deque<core::LedgerEventRef>& live,
                                            const std::vector<core::LedgerEventRef>& fetched);

// The merged events of the booth till that happened at or after the shift's start (no bound when
// the start is unknown).
std::vector<core::LedgerEventRef> shiftEvents(std::vector<core::LedgerEventRef> merged,
                                              const std::optional<std::string>& startedAt);

enum class FeedType { All, Entry, Exit, Pay, Void, Anomaly };
enum class FeedSource { All, Booth, Reader };

// Whether the switches and the search text (trimmed, any case; identity, subscriber and plate)
// keep an event. With a type chosen, types outside the switch are hidden.
bool feedMatches(const core::LedgerEvent& e, FeedType type, FeedSource source, const std::string& search);

// ---- the panel ----------------------------------------------------------------------------------------

// The feed's rows are memoised by event: a row is built again only when its event changed (a plate
// read later) or the language did.
class LiveFeedPanel {
 public:
  // `onOpen` receives a clicked event.
  LiveFeedPanel(frame::Env& env, std::function<void(const core::LedgerEvent&)> onOpen);

  // Follows the booth shift: loads the shift's events while one is open and its start is known,
  // and derives the list shown from them, the live feed and the switches.
  void sync(const cash::TillShiftState& shift);
  ui::Element render() const;

 private:
  void open(const std::string& id);

  frame::Env& env_;
  std::function<void(const core::LedgerEvent&)> onOpen_;
  core::Query<EventList> query_;
  std::string querySince_;
  std::string search_;
  FeedType type_ = FeedType::All;
  FeedSource source_ = FeedSource::All;

  // Derived in sync from the shift, the live feed, the fetched events and the switches.
  cash::TillShiftState shift_;
  std::vector<core::LedgerEventRef> list_;  // the shift's events
  std::vector<std::size_t> shown_;       // positions in list_ that the switches keep
  using Inputs = std::tuple<std::uint64_t, std::uint64_t, bool, std::optional<std::string>>;
  std::optional<Inputs> listFor_;
  std::tuple<std::string, FeedType, FeedSource> shownFor_{"", FeedType::All, FeedSource::All};

  using RowDeps = std::pair<std::string, std::optional<std::string>>;  // the event's id and plate
  mutable ui::Memo<RowDeps> rows_;
};

}  // namespace booth
