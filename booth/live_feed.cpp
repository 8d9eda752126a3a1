/*
 * Builds the booth's event list in stages and draws it. The panel's sync merges the live events
 * with the fetched ones, cuts them to the current shift and keeps the result in list_, then
 * records in shown_ the positions that pass the switches and the search. The rendering step only
 * reads that state; its handlers change a switch or the search text and ask the environment to
 * render. Because shown_ holds positions in list_, the two are valid only together, and sync has
 * to run after a switch changes before the drawn rows can follow it.
 */
#include "booth/live_feed.hpp"

#include <unordered_set>

#include "booth/booth_queries.hpp"
#include "booth/event_row.hpp"
#include "booth/events.hpp"
#include "booth/scan_listener.hpp"
#include "core/module_catalog.hpp"
#include "core/text.hpp"
#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace booth {

using namespace ui;
using frame::t;
using json = nlohmann::json;

namespace {

// A null result means no condition on the type. feedMatches tests for null before comparing, so
// All goes straight on to the source and search checks.
const char* typeOfFilter(FeedType type) {
  switch (type) {
    case FeedType::Entry: return "vehicle_entry";
    case FeedType::Exit: return "vehicle_exit";
    case FeedType::Pay: return "payment";
    case FeedType::Void: return "void";
    case FeedType::Anomaly: return "anomaly";
    case FeedType::All: break;
  }
  return nullptr;
}

}  // namespace

// ---- the lists --------------------------------------------------------------------------------------

std::vector<core::LedgerEventRef> mergeFeed(const std::deque<core::LedgerEventRef>& live,
                                            const std::vector<core::LedgerEventRef>& fetched) {
  std::vector<core::LedgerEventRef> out;
  out.reserve(kFeedLimit);
  // The set holds views of the ids, not copies. They stay valid because the events are kept alive
  // by the two input lists for the whole call.
  std::unordered_set<std::string_view> ids;
  for (const auto& e : live) {
    if (out.size() >= kFeedLimit) return out;
    // The null test has to come first, since the insert reads the id. An id already in the set is
    // not added again, so the first copy wins and a live event takes the place of its fetched
    // twin.
    if (e && ids.insert(e->id).second) out.push_back(e);
  }
  for (const auto& e : fetched) {
    // The limit covers both sources together: 150 live events leave room for 50 fetched ones, and
    // 200 live events leave room for none.
    if (out.size() >= kFeedLimit) break;
    if (e && ids.insert(e->id).second) out.push_back(e);
  }
  return out;
}

std::vector<core::LedgerEventRef> shiftEvents(std::vector<core::LedgerEventRef> merged,
                                              const std::optional<std::string>& startedAt) {
  // A missing start and one that cannot be parsed both end as no bound.
  const std::optional<std::int64_t> start = startedAt ? frame::parseInstant(*startedAt) : std::nullopt;
  std::erase_if(merged, [&start](const core::LedgerEventRef& e) {
    // The till is checked before the start, so another till's events are dropped even when the
    // start is unknown.
    if (core::ModuleCatalog::tillOfEvent(e->type, e->payload) != "booth") return true;
    if (!start) return false;
    auto at = frame::parseInstant(e->occurredAt);
    // Instants are compared, not text: 09:00+01:00 equals a start of 08:00Z and stays. Once there
    // is a bound, an event whose time cannot be read is dropped.
    return !at || *at < *start;
  });
  return merged;
}

bool feedMatches(const core::LedgerEvent& e, FeedType type, FeedSource source, const std::string& search) {
  if (const char* wanted = typeOfFilter(type); wanted && e.type != wanted) return false;
  // An event without a source counts as not manual, so Reader keeps it and Booth hides it.
  const bool manual = e.source && *e.source == "manual";
  if (source == FeedSource::Booth && !manual) return false;
  if (source == FeedSource::Reader && manual) return false;
  return core::containsIgnoringCase(e.identity.value_or("") + " " + e.subscriberLabel.value_or("") + " " + e.plate.value_or(""), search);
}

// ---- the panel ----------------------------------------------------------------------------------------

LiveFeedPanel::LiveFeedPanel(frame::Env& env, std::function<void(const core::LedgerEvent&)> onOpen)
    : env_(env), onOpen_(std::move(onOpen)) {}

void LiveFeedPanel::sync(const cash::TillShiftState& shift) {
  shift_ = shift;
  // An open shift whose start is missing loads nothing, but the list below is still built from the
  // live feed, without a time bound.
  if (!shift.isOpen || !shift.startedAt || shift.startedAt->empty()) {
    query_.reset();
  } else if (!query_.active() || querySince_ != *shift.startedAt) {
    // A different start means another shift, so the old watch is replaced. While the start stays
    // the same the running watch is kept and repeated calls ask for nothing new.
    querySince_ = *shift.startedAt;
    query_ = env_.cache.watch(shiftEventsQuery(env_.api, querySince_));
  }

  // The two version numbers stand in for the contents of the feed and the query, so no events are
  // compared. They have to be read after the query was reset or replaced above.
  Inputs inputs{env_.live.feedVersion(), query_.version(), shift.isOpen, shift.startedAt};
  const bool listChanged = !listFor_ || *listFor_ != inputs;
  if (listChanged) {
    listFor_ = inputs;
    list_.clear();
    if (shift.isOpen) {
      static const EventList kNone;
      // There is no data until the first answer arrives; the empty list then lets the live events
      // show on their own.
      const EventList* fetched = query_.data();
      list_ = shiftEvents(mergeFeed(env_.live.feed(), (fetched ? *fetched : kNone).events), shift.startedAt);
    }
  }
  std::tuple<std::string, FeedType, FeedSource> switches{search_, type_, source_};
  // A rebuilt list needs new positions even when the switches are unchanged, because the old ones
  // would point at other events or past the end.
  if (listChanged || switches != shownFor_) {
    shownFor_ = std::move(switches);
    shown_.clear();
    for (std::size_t i = 0; i < list_.size(); ++i) {
      if (feedMatches(*list_[i], type_, source_, search_)) shown_.push_back(i);
    }
  }
}

// Looks the event up again at the time of the click, so a row kept from an earlier render still
// opens the copy now in list_. An id that has left the list does nothing. The callback gets a
// reference into an event held by list_, so it must copy what it needs for later.
void LiveFeedPanel::open(const std::string& id) {
  for (const auto& e : list_) {
    if (e->id == id) {
      if (onOpen_) onOpen_(*e);
      return;
    }
  }
}

Element LiveFeedPanel::render() const {
  // The handlers assign to the switches and the search text, which this const method could not do
  // through its own pointer.
  auto* self = forHandlers(this);
  std::string count = std::to_string(shown_.size());
  // Reads "1/3" when the filters hide two of three events and just "3" when they hide none.
  if (shown_.size() != list_.size()) count += "/" + std::to_string(list_.size());
  count += " " + t("booth.events");

  Element content = div(cls("feed-content"));
  // Loading is tested before the closed state, so the request to open a shift does not appear
  // while the shift is still being read.
  if (shift_.loading) {
    content.addChild(p(cls("muted empty-note"), testId("feed-empty"), t("common.loading")));
  } else if (!shift_.isOpen) {
    content.addChild(p(cls("feed-gate tone-amber"), testId("feed-empty"), t("shift.gateTitle")));
  } else {
    auto typeButton = [&](FeedType v, const char* key, const char* textKey) {
      const bool on = type_ == v;
      // The click handler takes the panel pointer and the value by copy because it runs after this
      // method has returned.
      return button(type("button"), cls(std::string("switch-option") + (on ? " switch-on" : "")),
                    attr("aria-pressed", on ? "true" : "false"), onClick("feed.type", key, [self, v] {
                      self->type_ = v;
                      self->env_.render();
                    }),
                    t(textKey));
    };
    auto sourceButton = [&](FeedSource v, const char* key, const char* textKey) {
      const bool on = source_ == v;
      return button(type("button"), cls(std::string("switch-option") + (on ? " switch-on" : "")),
                    attr("aria-pressed", on ? "true" : "false"), onClick("feed.source", key, [self, v] {
                      self->source_ = v;
                      self->env_.render();
                    }),
                    t(textKey));
    };
    content.addChild(div(
        cls("filter-bar"),
        input(type("search"), cls("input filter-search"), plainEntry(), placeholder(t("booth.filterSearchFeed")),
              ariaLabel(t("booth.filterSearchFeed")), value(search_), onInput("feed.search", [self](const std::string& v) {
                self->search_ = v;
                self->env_.render();
              })),
        div(cls("switch"), role("group"), testId("feed-type"), typeButton(FeedType::All, "all", "booth.filterAll"),
            typeButton(FeedType::Entry, "entry", "booth.fEvtEntry"), typeButton(FeedType::Exit, "exit", "booth.fEvtExit"),
            typeButton(FeedType::Pay, "pay", "booth.fEvtPay"), typeButton(FeedType::Void, "void", "booth.fEvtVoid"),
            typeButton(FeedType::Anomaly, "anomaly", "booth.fEvtAnomaly")),
        div(cls("switch"), role("group"), testId("feed-source"), sourceButton(FeedSource::All, "all", "booth.filterAll"),
            sourceButton(FeedSource::Booth, "booth", "booth.fSrcBooth"),
            sourceButton(FeedSource::Reader, "reader", "booth.fSrcReader"))));

    if (shown_.empty()) {
      // The order decides the wording: a running load comes first, then a shift with no events at
      // all, and only then filters that hide everything.
      const char* key = query_.loading() ? "common.loading" : list_.empty() ? "booth.noEventsYet" : "booth.noMatch";
      content.addChild(p(cls("muted empty-note"), testId("feed-empty"), t(key)));
    } else {
      Element rows = div(cls("feed-rows"), testId("feed-rows"), island("feed-rows"));
      // A row depends on the event's id and plate only. Another field that eventRow draws and that
      // can change later would have to join RowDeps, or the old row would stay.
      for (std::size_t i : shown_) {
        const core::LedgerEvent& e = *list_[i];
        // Rows of a long, mostly unchanged list: built and sent again only when their event changed.
        rows.addChild(rows_("feed-event-" + e.id, RowDeps{e.id, e.plate},
                            [&] { return eventRow(e, [self, id = e.id] { self->open(id); }); }));
      }
      content.addChild(std::move(rows));
    }
  }

  return frame::panel(t("booth.liveFeed"), span(cls("panel-count"), testId("feed-count"), count), std::move(content)) |
         cls("booth-feed") | testId("live-feed");
}

}  // namespace booth
