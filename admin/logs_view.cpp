/*
 * Shows the log table with its filter bar and keeps the state behind them. The bar's fields only
 * store choices; apply() turns these into the applied filter, and sync() starts watching another
 * read when that filter's key differs. sync() also derives one key per row from each new version
 * of the data, and render() pairs keys and entries by index, so sync() has to run before it. Open
 * rows are remembered by these keys, not by position, which lets them move down as newer entries
 * arrive.
 */
#include "admin/logs_view.hpp"

#include <cstdio>
#include <map>

#include "core/client_log.hpp"
#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace admin {

using namespace ui;
using frame::arg;
using frame::t;

namespace {

// Used both for the options of the level field and as the list of values apply() accepts, so a
// level added here appears in both.
constexpr const char* kLevels[] = {"trace", "debug", "info", "warn", "error", "fatal"};

// Hashes each id to 16 hex digits, so a key stays short however long the id is and does not carry
// its text. The number after the dash counts earlier rows with the same digest: two entries with
// one id get "…-0" and "…-1", which keeps the keys unique within the list.
std::vector<std::string> rowKeysOf(const LogList& logs) {
  std::vector<std::string> keys;
  keys.reserve(logs.entries.size());
  std::map<std::string, int> seen;
  for (const auto& e : logs.entries) {
    std::uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : e.id) h = (h ^ c) * 1099511628211ULL;
    // Sixteen hex digits and the terminating zero.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
    const int n = seen[hex]++;
    keys.push_back(std::string(hex) + "-" + std::to_string(n));
  }
  return keys;
}

// Trace, debug and unknown levels all fall to the muted tone.
const char* levelTone(LogLevel level) {
  switch (level) {
    case LogLevel::Info: return "tone-cyan";
    case LogLevel::Warn: return "tone-amber";
    case LogLevel::Error:
    case LogLevel::Fatal: return "tone-red";
    default: return "tone-muted";
  }
}

// Changes ASCII letters only. The bytes of other UTF-8 characters lie outside a to z and pass
// through whole, so a level the server made up stays readable.
std::string upper(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

}  // namespace

LogsView::LogsView(frame::Env& env) : env_(env) {}

void LogsView::sync() {
  // Watching again only for a new key keeps the running read, with its data and its polling,
  // through repeated syncs.
  if (!logs_.active() || logs_.key() != logsKey(applied_)) logs_ = env_.cache.watch(logsQuery(env_.api, applied_));
  // The version tells whether the data changed since the keys were made, so an unchanged list is
  // not hashed again. Without data there are no keys, which also closes all rows below.
  if (logs_.version() != keysOf_) {
    keysOf_ = logs_.version();
    keys_ = logs_.data() ? rowKeysOf(*logs_.data()) : std::vector<std::string>{};
    // Open rows stay open while their entry is in the list.
    std::set<std::string> still;
    // Only keys still present are carried over, so an entry that leaves the list and later returns
    // comes back closed.
    for (const auto& k : keys_) {
      if (open_.count(k)) still.insert(k);
    }
    open_ = std::move(still);
  }
}

void LogsView::apply() {
  LogFilter f;
  // The choice comes from the page, so it is matched against the known levels; anything else
  // leaves the level empty, which means all levels.
  for (const char* level : kLevels) {
    if (levelChoice_ == level) f.level = level;
  }
  if (sourceChoice_ == "frontend" || sourceChoice_ == "backend") f.source = sourceChoice_;
  // Ten characters is the length of "2025-12-10". The day is read as midnight in the local zone
  // and sent as UTC, and a date that does not parse leaves the filter without a start.
  if (!sinceChoice_.empty() && sinceChoice_.size() == 10) {
    if (auto midnight = frame::parseInstant(sinceChoice_)) f.since = core::isoUtc(*midnight);
  }
  // Applying the same filter twice changes nothing: no new read, and the open rows stay open.
  if (f == applied_) return;
  applied_ = std::move(f);
  open_.clear();
  env_.render();
}

void LogsView::clear() {
  levelChoice_.clear();
  sourceChoice_.clear();
  sinceChoice_.clear();
  // The date field is given this revision along with its value, so a clear reaches it as a change
  // even when sinceChoice_ was already empty.
  ++fieldsRevision_;
  applied_ = LogFilter{};
  env_.render();
}

void LogsView::toggle(const std::string& key) {
  // erase() returns 0 when the key was not there, which means the row was closed and is now to be
  // opened.
  if (!open_.erase(key)) open_.insert(key);
  env_.render();
}

Element LogsView::filterBar() const {
  // Rendering is const, but the handlers run later and change the view; they do so through this
  // pointer. The field handlers store the choice without asking for a render, so the list stays as
  // it is until the apply button is clicked.
  auto* self = forHandlers(this);
  Element level = select(id("logs-level"), cls("input input-small"), testId("logs-level"), attr("value", levelChoice_),
                         onChange("logs.levelChoice", [self](const std::string& v) { self->levelChoice_ = v; }),
                         option(attr("value", ""), when(levelChoice_.empty(), attr("selected", "")), t("logs.allLevels")));
  for (const char* l : kLevels) level.addChild(option(attr("value", l), when(levelChoice_ == l, attr("selected", "")), l));
  Element source =
      select(id("logs-source"), cls("input input-small"), testId("logs-source"), attr("value", sourceChoice_),
             onChange("logs.sourceChoice", [self](const std::string& v) { self->sourceChoice_ = v; }),
             option(attr("value", ""), when(sourceChoice_.empty(), attr("selected", "")), t("logs.allSources")),
             option(attr("value", "frontend"), when(sourceChoice_ == "frontend", attr("selected", "")), t("logs.frontend")),
             option(attr("value", "backend"), when(sourceChoice_ == "backend", attr("selected", "")), t("logs.backend")));
  return div(cls("field-row logs-filter"), testId("logs-filter"),
             label(cls("field"), span(cls("lv-label"), t("logs.level")), std::move(level)),
             label(cls("field"), span(cls("lv-label"), t("logs.source")), std::move(source)),
             label(cls("field"), span(cls("lv-label"), t("logs.since")),
                   input(id("logs-since"), type("date"), cls("input input-small"), testId("logs-since"),
                         value(sinceChoice_, fieldsRevision_),
                         onInput("logs.sinceChoice", [self](const std::string& v) { self->sinceChoice_ = v; }))),
             button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary, frame::ButtonSize::Small)),
                    testId("logs-apply"), onClick("logs.apply", [self] { self->apply(); }), t("logs.apply")),
             button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                    testId("logs-clear"), onClick("logs.clear", [self] { self->clear(); }), t("logs.clear")));
}

Element LogsView::row(const LogEntry& e, const std::string& key, bool open, const std::string& when,
                      const std::string& firstAt) const {
  auto* self = forHandlers(this);
  const bool bad = e.knownLevel == LogLevel::Error || e.knownLevel == LogLevel::Fatal;
  Element message = span(cls("log-message"));
  // A count of 1 is an entry that happened once, so the badge starts at 2.
  if (e.repeat && *e.repeat > 1) {
    message.addChild(span(cls("admin-badge log-repeat tone-amber"), testId("log-repeat"),
                          title(t("logs.repeated", {arg("count", static_cast<long long>(*e.repeat)), arg("firstAt", firstAt)})),
                          "×" + std::to_string(*e.repeat)));
  }
  // The message goes in as a text node, so markup inside it is shown as written.
  message.addChild(text(e.message));
  // A row with details is a button (a click, Enter or Space opens it); the others do not react.
  Element line = e.hasDetails() ? button(type("button"), cls("log-line log-line-open"),
                                         attr("aria-expanded", open ? "true" : "false"),
                                         onClick("logs.row", key, [self, key] { self->toggle(key); }))
                                : div(cls("log-line"));
  line.addChild(span(cls("log-time num"), when));
  line.addChild(span(cls(std::string("log-level ") + levelTone(e.knownLevel)), upper(e.level)));
  // Anything but "frontend" is labelled as backend, a missing source included.
  line.addChild(span(cls("log-source"), e.source == "frontend" ? t("logs.frontend") : t("logs.backend")));
  line.addChild(std::move(message));
  // The span is added even without a status, so that every line has the same cells as the head.
  line.addChild(span(cls("log-status num"), e.httpStatus ? std::to_string(*e.httpStatus) : std::string()));
  Element r = div(cls(std::string("log-row") + (bad ? " log-row-bad" : "")), testId("log-row"), role("row"));
  r.addChild(std::move(line));
  // The key may still be open after a refresh took the entry's details away, hence the second
  // test. A path is shown here but does not by itself make a row openable, since hasDetails()
  // looks at context and stack only.
  if (open && e.hasDetails()) {
    Element details = div(cls("log-details"), testId("log-details"));
    if (e.path) details.addChild(div(cls("log-path"), t("logs.path"), ": ", span(cls("mono"), *e.path)));
    if (!e.context.empty()) details.addChild(pre(cls("log-context mono"), e.context));
    if (e.stack && !e.stack->empty()) details.addChild(pre(cls("log-stack mono tone-red"), *e.stack));
    r.addChild(std::move(details));
  }
  return r;
}

Element LogsView::list(const LogList& logs) const {
  const std::int64_t now = env_.clock.nowMs();
  Element body = div(cls("log-list"), role("table"), testId("log-list"),
                     div(cls("log-line log-head"), role("row"), span(cls("log-time"), t("logs.time")),
                         span(cls("log-level"), t("logs.level")), span(cls("log-source"), t("logs.source")),
                         span(cls("log-message"), t("logs.message")), span(cls("log-status"), t("logs.status"))));
  // The second bound keeps the index inside keys_ should the list and the keys differ in length.
  for (std::size_t i = 0; i < logs.entries.size() && i < keys_.size(); ++i) {
    const LogEntry& e = logs.entries[i];
    const std::string& key = keys_[i];
    const bool open = open_.count(key) > 0;
    // These texts depend on the current time, so they are made outside the memo: when the wording
    // changes with the day, the row is drawn anew although its entry is the same.
    std::string when = frame::formatRelativeDateTime(e.createdAt, true, now);
    std::string firstAt = e.repeat && *e.repeat > 1 && e.firstAt ? frame::formatRelativeDateTime(*e.firstAt, true, now)
                                                                  : std::string("—");
    // The tuple holds what row() draws from besides the key. A further input to row() must be
    // added to it too, or a change in that input alone would leave the old row standing.
    body.addChild(rows_("log-" + key, {e, open, when, firstAt}, [&] { return row(e, key, open, when, firstAt); }));
  }
  return body;
}

Element LogsView::render() const {
  auto* self = forHandlers(this);
  Element view = div(cls("logs-view"), testId("logs-view"),
                     div(cls("admin-head"), h2(cls("view-title"), t("logs.title")),
                         button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Plain, frame::ButtonSize::Small)),
                                testId("logs-refresh"), onClick("logs.refresh", [self] { self->logs_.refetch(); }),
                                t("logs.refresh"))),
                     filterBar());
  const LogList* logs = logs_.data();
  // A failed read says so in red; a list already shown stays under it.
  if (const auto* e = logs_.error()) {
    view.addChild(p(cls("tone-red"), role("alert"), testId("logs-error"), e->message.empty() ? "?" : e->message));
  }
  // Data and error can be present together, which gives the alert above the list. With no entries
  // and no error the note says so, with no data and no error the view is loading, and an error
  // with nothing to list stands alone.
  if (logs && !logs->entries.empty()) {
    view.addChild(list(*logs));
  } else if (logs && !logs_.error()) {
    view.addChild(p(cls("empty-note"), testId("logs-empty"), t("logs.empty")));
  } else if (!logs && !logs_.error()) {
    view.addChild(p(cls("loading"), testId("logs-loading"), t("common.loading")));
  }
  return view;
}

}  // namespace admin
