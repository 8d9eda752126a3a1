#include "booth/live_feed.hpp"

#include <cctype>
#include <unordered_set>

#include "booth/event_row.hpp"
#include "booth/events.hpp"
#include "booth/scan_listener.hpp"
#include "core/module_catalog.hpp"
#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace booth {

using namespace ui;
using frame::t;
using json = nlohmann::json;

namespace {

std::string lowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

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

std::vector<core::LedgerEvent> mergeFeed(const std::deque<core::LedgerEvent>& live,
                                         const std::vector<core::LedgerEvent>& fetched) {
  std::vector<core::LedgerEvent> out;
  std::unordered_set<std::string> ids;
  for (const auto& e : live) {
    if (out.size() >= kFeedLimit) return out;
    if (ids.insert(e.id).second) out.push_back(e);
  }
  for (const auto& e : fetched) {
    if (out.size() >= kFeedLimit) break;
    if (ids.insert(e.id).second) out.push_back(e);
  }
  return out;
}

std::vector<core::LedgerEvent> shiftEvents(std::vector<core::LedgerEvent> merged,
                                           const std::optional<std::string>& startedAt) {
  const std::optional<std::int64_t> start = startedAt ? frame::parseInstant(*startedAt) : std::nullopt;
  std::erase_if(merged, [&start](const core::LedgerEvent& e) {
    if (core::ModuleCatalog::tillOfEvent(e.type, e.payload) != "booth") return true;
    if (!start) return false;
    auto at = frame::parseInstant(e.occurredAt);
    return !at || *at < *start;
  });
  return merged;
}

bool feedMatches(const core::LedgerEvent& e, FeedType type, FeedSource source, const std::string& search) {
  if (const char* wanted = typeOfFilter(type); wanted && e.type != wanted) return false;
  const bool manual = e.source && *e.source == "manual";
  if (source == FeedSource::Booth && !manual) return false;
  if (source == FeedSource::Reader && manual) return false;
  const std::string needle = lowerAscii(trimmed(search));
  if (needle.empty()) return true;
  const std::string hay =
      lowerAscii(e.identity.value_or("") + " " + e.subscriberLabel.value_or("") + " " + e.plate.value_or(""));
  return hay.find(needle) != std::string::npos;
}

// ---- the panel ----------------------------------------------------------------------------------------

LiveFeedPanel::LiveFeedPanel(frame::Env& env, std::function<void(const core::LedgerEvent&)> onOpen)
    : env_(env), onOpen_(std::move(onOpen)) {}

void LiveFeedPanel::sync(const cash::TillShiftState& shift) {
  if (!shift.isOpen || !shift.startedAt || shift.startedAt->empty() || !env_.cache || !env_.api) {
    sub_.reset();
    return;
  }
  const core::CacheKey key{"events", *shift.startedAt};
  if (sub_.active() && sub_.key() == key) return;
  core::ApiClient* api = env_.api;
  EventsQuery query{.limit = kFeedFetchLimit, .since = *shift.startedAt, .till = std::string("booth")};
  sub_ = env_.cache->watch(key, [api, query](core::ApiCallback done) { return fetchEvents(*api, query, std::move(done)); });
}

void LiveFeedPanel::open(const std::string& id) {
  for (const auto& e : list_) {
    if (e.id == id) {
      if (onOpen_) onOpen_(e);
      return;
    }
  }
}

Element LiveFeedPanel::render(const cash::TillShiftState& shift) {
  std::vector<core::LedgerEvent> list;
  if (shift.isOpen) {
    static const std::deque<core::LedgerEvent> kNone;
    const json* data = sub_.active() ? sub_.data() : nullptr;
    list = shiftEvents(mergeFeed(env_.live ? env_.live->feed() : kNone, data ? eventsOf(*data) : std::vector<core::LedgerEvent>{}),
                       shift.startedAt);
  }
  list_ = std::move(list);
  std::vector<const core::LedgerEvent*> shown;
  for (const auto& e : list_) {
    if (feedMatches(e, type_, source_, search_)) shown.push_back(&e);
  }

  std::string count = std::to_string(shown.size());
  if (shown.size() != list_.size()) count += "/" + std::to_string(list_.size());
  count += " " + t("booth.events");

  Element content = div(cls("feed-content"));
  if (shift.loading) {
    content.addChild(p(cls("muted empty-note"), testId("feed-empty"), t("common.loading")));
  } else if (!shift.isOpen) {
    content.addChild(p(cls("feed-gate tone-amber"), testId("feed-empty"), t("shift.gateTitle")));
  } else {
    auto typeButton = [this](FeedType v, const char* key, const char* textKey) {
      const bool on = type_ == v;
      return button(type("button"), cls(std::string("switch-option") + (on ? " switch-on" : "")),
                    attr("aria-pressed", on ? "true" : "false"), onClick("feed.type", key, [this, v] {
                      type_ = v;
                      env_.render();
                    }),
                    t(textKey));
    };
    auto sourceButton = [this](FeedSource v, const char* key, const char* textKey) {
      const bool on = source_ == v;
      return button(type("button"), cls(std::string("switch-option") + (on ? " switch-on" : "")),
                    attr("aria-pressed", on ? "true" : "false"), onClick("feed.source", key, [this, v] {
                      source_ = v;
                      env_.render();
                    }),
                    t(textKey));
    };
    content.addChild(div(
        cls("filter-bar"),
        input(type("search"), cls("input filter-search"), plainEntry(), placeholder(t("booth.filterSearchFeed")),
              ariaLabel(t("booth.filterSearchFeed")), value(search_), onInput("feed.search", [this](const std::string& v) {
                search_ = v;
                env_.render();
              })),
        div(cls("switch"), role("group"), testId("feed-type"), typeButton(FeedType::All, "all", "booth.filterAll"),
            typeButton(FeedType::Entry, "entry", "booth.fEvtEntry"), typeButton(FeedType::Exit, "exit", "booth.fEvtExit"),
            typeButton(FeedType::Pay, "pay", "booth.fEvtPay"), typeButton(FeedType::Void, "void", "booth.fEvtVoid"),
            typeButton(FeedType::Anomaly, "anomaly", "booth.fEvtAnomaly")),
        div(cls("switch"), role("group"), testId("feed-source"), sourceButton(FeedSource::All, "all", "booth.filterAll"),
            sourceButton(FeedSource::Booth, "booth", "booth.fSrcBooth"),
            sourceButton(FeedSource::Reader, "reader", "booth.fSrcReader"))));

    if (shown.empty()) {
      const char* key = sub_.active() && sub_.loading() ? "common.loading"
                        : list_.empty()                  ? "booth.noEventsYet"
                                                         : "booth.noMatch";
      content.addChild(p(cls("muted empty-note"), testId("feed-empty"), t(key)));
    } else {
      Element rows = div(cls("feed-rows"), testId("feed-rows"));
      for (const auto* e : shown) {
        Element row = eventRow(*e, [this, id = e->id] { open(id); });
        // Rows of a long, mostly unchanged list: the page keeps those it already shows.
        row.setAttr("id", "feed-event-" + e->id);
        row.setAttr("data-island", "");
        rows.addChild(std::move(row));
      }
      content.addChild(std::move(rows));
    }
  }

  Element box = frame::panel(t("booth.liveFeed"), span(cls("panel-count"), testId("feed-count"), count), std::move(content));
  box.appendClass("booth-feed");
  box.setAttr("data-testid", "live-feed");
  return box;
}

}  // namespace booth
