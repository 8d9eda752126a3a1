/*
 * Turns a JSON answer into session records and draws them as a list that can be searched and
 * filtered by kind, with running times. sync() starts the query and works out which records pass
 * the filters, keeping their indices in shown_; render() only reads that result, so a new answer
 * or filter shows once sync() has run again. The filter handlers change kind_ or search_ and ask
 * for a render, and a self-renewing timer asks for one while rows are listed. Each row is cached
 * against its record and the few figures clockOf() derives from the time.
 */
#include "booth/active_sessions.hpp"

#include <algorithm>

#include "booth/booth_queries.hpp"
#include "booth/scan_listener.hpp"
#include "core/json_fields.hpp"
#include "core/text.hpp"
#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace booth {

using namespace ui;
using frame::t;
using json = nlohmann::json;

namespace {

// Fills the elapsed column when clockOf() gives no minutes, for instance when the entry time is
// unknown.
constexpr const char* kDash = "—";

}  // namespace

// An entry without an identity is refused, since the identity keys the row and is what a click
// hands to onOpen_. Other missing fields are tolerated and leave their part of the row out or at a
// fallback.
std::optional<ActiveSession> ActiveSession::fromJson(const json& j) {
  auto identity = core::fields::textOrInteger(j, "identity");
  if (!identity || identity->empty()) return std::nullopt;
  ActiveSession s;
  s.identity = std::move(*identity);
  s.subscription = core::fields::isTrue(j, "subscription");
  s.subscriptionHolder = core::fields::text(j, "subscriptionHolder");
  s.plate = core::fields::text(j, "plate");
  s.enteredAt = core::fields::text(j, "enteredAt").value_or("");
  s.exitedAt = core::fields::text(j, "exitedAt");
  s.open = core::fields::isTrue(j, "open");
  s.withinGrace = core::fields::isTrue(j, "withinGrace");
  s.graceExpiresAt = core::fields::text(j, "graceExpiresAt");
  s.overstay = core::fields::isTrue(j, "overstay");
  s.enteredAtMs = frame::parseInstant(s.enteredAt);
  if (s.exitedAt) s.exitedAtMs = frame::parseInstant(*s.exitedAt);
  // An empty expiry text counts as no expiry, so the row falls back to the grace chip without a
  // countdown.
  if (s.graceExpiresAt && !s.graceExpiresAt->empty()) s.graceExpiresAtMs = frame::parseInstant(*s.graceExpiresAt);
  return s;
}

// An answer without a "sessions" list gives an empty result, and refused entries are dropped
// singly, so one bad entry does not lose the rest. The order of the answer is kept.
std::vector<ActiveSession> activeSessionsOf(const json& answer) {
  std::vector<ActiveSession> out;
  const json* list = core::fields::list(answer, "sessions");
  if (!list) return out;
  out.reserve(list->size());
  for (const auto& item : *list) {
    if (auto s = ActiveSession::fromJson(item)) out.push_back(std::move(*s));
  }
  return out;
}

bool sessionMatches(const ActiveSession& s, SessionKind kind, const std::string& search) {
  if (kind == SessionKind::Transient && s.subscription) return false;
  if (kind == SessionKind::Subscription && !s.subscription) return false;
  // The spaces keep neighbouring fields apart: identity "12" and plate "34" are not found by
  // "1234".
  return core::containsIgnoringCase(s.identity + " " + s.subscriptionHolder.value_or("") + " " + s.plate.value_or(""), search);
}

// ---- the panel ---------------------------------------------------------------------------------

ActiveSessionsPanel::ActiveSessionsPanel(frame::Env& env, std::function<void(const std::string&)> onOpen)
    : env_(env), onOpen_(std::move(onOpen)) {
  ticker_ = env_.clock.schedule(kTickMs, [this] { tick(); });
}

// The pending callback holds a bare pointer to this panel, so it must be cancelled before the
// panel goes.
ActiveSessionsPanel::~ActiveSessionsPanel() { env_.clock.cancel(ticker_); }

void ActiveSessionsPanel::sync() {
  if (!query_.active()) query_ = env_.cache.watch(activeSessionsQuery(env_.api));
  // These three values decide the filtered list. A clock tick changes none of them, so its render
  // does not filter the sessions again.
  std::tuple<std::uint64_t, std::string, SessionKind> wanted{query_.version(), search_, kind_};
  if (wanted == shownFor_) return;
  shownFor_ = std::move(wanted);
  shown_.clear();
  if (const auto* sessions = query_.data()) {
    for (std::size_t i = 0; i < sessions->size(); ++i) {
      // Positions are stored, not copies, so they have meaning only against the data version
      // recorded in shownFor_.
      if (sessionMatches((*sessions)[i], kind_, search_)) shown_.push_back(i);
    }
  }
}

// Countdowns and elapsed times move on with the clock; the render builds only the rows whose
// figures changed.
void ActiveSessionsPanel::tick() {
  // ticker_ must take the new handle each time, or the destructor would cancel a timer that has
  // already fired.
  ticker_ = env_.clock.schedule(kTickMs, [this] { tick(); });
  if (!shown_.empty()) env_.render();
}

ActiveSessionsPanel::RowClock ActiveSessionsPanel::clockOf(const ActiveSession& s, std::int64_t now) const {
  RowClock c;
  const bool grace = s.exitedInGrace();
  // A stay that ended in grace is measured to its exit and stands still; any other runs up to now.
  // A grace exit whose time could not be read has no end, so no elapsed figure.
  const std::optional<std::int64_t> end = grace ? s.exitedAtMs : std::optional<std::int64_t>(now);
  // Whole minutes, rounded down: 179,999 ms gives 2. An end before the entry gives no figure
  // rather than a negative one.
  if (s.enteredAtMs && end && *end >= *s.enteredAtMs) c.elapsedMinutes = (*end - *s.enteredAtMs) / 60'000;
  // Rounded up, so the last part of a second still counts: 1 ms left gives 1, 1,001 ms gives 2.
  if (grace && s.graceExpiresAtMs && *s.graceExpiresAtMs > now) c.graceSecondsLeft = (*s.graceExpiresAtMs - now + 999) / 1000;
  if (s.enteredAtMs) c.entryDaysAgo = frame::dayDifference(*s.enteredAtMs, now);
  return c;
}

Element ActiveSessionsPanel::render() const {
  auto* self = forHandlers(this);
  const std::int64_t now = env_.clock.nowMs();
  const auto* sessions = query_.data();
  const std::size_t total = sessions ? sessions->size() : 0;

  std::string count = std::to_string(shown_.size());
  // With 3 of 12 sessions passing the filters the count starts "3/12"; with all passing, just
  // "12".
  if (shown_.size() != total) count += "/" + std::to_string(total);
  count += " " + t("booth.insideCount");

  auto kindButton = [&](SessionKind kind, const char* key, const char* textKey) {
    const bool on = kind_ == kind;
    return button(type("button"), cls(std::string("switch-option") + (on ? " switch-on" : "")),
                  attr("aria-pressed", on ? "true" : "false"), onClick("sessions.kind", key, [self, kind] {
                    self->kind_ = kind;
                    self->env_.render();
                  }),
                  t(textKey));
  };
  Element filters = div(
      cls("filter-bar"),
      input(type("search"), cls("input filter-search"), plainEntry(), placeholder(t("booth.filterSearchSessions")),
            ariaLabel(t("booth.filterSearchSessions")), value(search_), onInput("sessions.search", [self](const std::string& v) {
              self->search_ = v;
              self->env_.render();
            })),
      div(cls("switch"), role("group"), testId("sessions-kind"),
          kindButton(SessionKind::All, "all", "booth.filterAll"),
          kindButton(SessionKind::Transient, "transient", "booth.fKindTransient"),
          kindButton(SessionKind::Subscription, "subscription", "booth.fKindSubscription")));

  Element body = div(cls("sessions-body"));
  if (shown_.empty()) {
    // Loading is tested first because the total is also 0 while there is no data. A total above 0
    // with no rows means the filters hid everything.
    const char* key = query_.loading() ? "common.loading" : total == 0 ? "booth.noActiveSessions" : "booth.noMatch";
    body.addChild(p(cls("muted empty-note"), testId("sessions-empty"), t(key)));
  } else {
    body.addChild(renderTable(now));
  }

  return frame::panel(t("booth.activeSessions"), span(cls("panel-count"), testId("sessions-count"), count),
                      div(cls("sessions-panel-content"), std::move(filters), std::move(body))) |
         cls("booth-sessions") | testId("active-sessions");
}

// A grid rather than a table: a row is its own layout and paint boundary, so a row that changes
// (or a row out of view) costs only itself, where a table would lay all 500 rows out again.
Element ActiveSessionsPanel::renderTable(std::int64_t now) const {
  const auto* sessions = query_.data();
  Element rows = div(cls("sessions-rows"), role("rowgroup"), island("sessions-rows"));
  for (std::size_t i : shown_) {
    // Guards against positions left from an earlier, longer list.
    if (!sessions || i >= sessions->size()) continue;
    const ActiveSession& s = (*sessions)[i];
    const RowClock clock = clockOf(s, now);
    // The row is rebuilt when its record or clock figures differ, and `now` itself is not among
    // them. Anything row() derives from `now` therefore needs a matching figure in RowClock, or it
    // would go stale on screen.
    rows.addChild(rows_("session-" + s.identity, RowDeps{s, clock}, [&] { return row(s, clock, now); }));
  }
  auto head = [](const std::string& label) { return div(cls("sessions-th"), role("columnheader"), label); };
  return div(cls("sessions-table"), role("table"),
             div(cls("sessions-head"), role("row"), head(t("booth.colWho")), head(t("booth.colPlate")),
                 head(t("booth.colEntry")), head(t("booth.colElapsed"))),
             std::move(rows));
}

Element ActiveSessionsPanel::row(const ActiveSession& s, const RowClock& clock, std::int64_t now) const {
  auto* self = forHandlers(this);
  const bool grace = s.exitedInGrace();
  auto cell = [](const char* classes, auto&&... parts) {
    return div(cls(std::string("sessions-td ") + classes), role("cell"), std::forward<decltype(parts)>(parts)...);
  };
  Element who = cell("col-who");
  // A subscriber is shown by holder name instead of identity, and the grace chip belongs to the
  // other branch only.
  if (s.subscription) {
    const std::string holder =
        s.subscriptionHolder && !s.subscriptionHolder->empty() ? *s.subscriptionHolder : t("subs.unnamed");
    who.addChild(span(cls("tone-cyan"), "★"));
    who.addChild(text(" " + holder));
  } else {
    who.addChild(span(cls("mono"), s.identity));
    if (grace) {
      auto left = s.graceExpiresAtMs ? frame::formatCountdownMs(*s.graceExpiresAtMs, now) : std::nullopt;
      who.addChild(span(cls("chip chip-grace"), title(t("booth.exitedGraceTitle")), testId("grace-chip"),
                        left ? t("booth.exitedGraceLeft", {frame::arg("time", *left)}) : t("booth.exitedGrace")));
    }
  }

  Element plate = cell("col-plate");
  if (s.plate && !s.plate->empty()) plate.addChild(span(cls("chip chip-plate"), title(t("booth.plateTitle")), *s.plate));

  std::string rowClass = "session-row";
  if (s.overstay) rowClass += " session-overstay";
  if (grace) rowClass += " session-grace";
  // Copied for the click handler, which runs later, when the record behind `s` may have been
  // replaced by a new answer.
  const std::string identity = s.identity;
  return div(cls(rowClass), role("row"), testId("session-row"), title(t(grace ? "booth.openReopenBarrier" : "booth.openPayExit")),
            onClick("sessions.open", identity,
                    [self, identity] {
                      if (self->onOpen_) self->onOpen_(identity);
                    }),
             std::move(who), std::move(plate), cell("col-entry nowrap", frame::formatRelativeDateTime(s.enteredAt, false, now)),
             cell("col-elapsed nowrap num",
                  clock.elapsedMinutes ? frame::formatMinutes(static_cast<double>(*clock.elapsedMinutes)) : std::string(kDash)));
}

}  // namespace booth
