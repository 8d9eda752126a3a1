#include "booth/active_sessions.hpp"

#include <algorithm>
#include <cctype>

#include "booth/json_fields.hpp"
#include "booth/scan_listener.hpp"
#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace booth {

using namespace ui;
using frame::t;
using json = nlohmann::json;

namespace {

constexpr const char* kDash = "—";

std::string lowerAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Whole minutes from start to end in the duration format; "—" when either is unknown or the end
// lies before the start.
std::string elapsedText(const std::string& start, std::optional<std::int64_t> endMs) {
  auto s = frame::parseInstant(start);
  if (!s || !endMs || *endMs < *s) return kDash;
  return frame::formatMinutes(static_cast<double>((*endMs - *s) / 60'000));
}

}  // namespace

std::optional<ActiveSession> ActiveSession::fromJson(const json& j) {
  if (!j.is_object()) return std::nullopt;
  ActiveSession s;
  auto id = j.find("identity");
  if (id == j.end()) return std::nullopt;
  if (id->is_string()) {
    s.identity = id->get<std::string>();
  } else if (auto n = core::jsonInteger(*id)) {
    s.identity = std::to_string(*n);
  }
  if (s.identity.empty()) return std::nullopt;
  s.subscription = fields::isTrue(j, "subscription");
  s.subscriptionHolder = fields::text(j, "subscriptionHolder");
  s.plate = fields::text(j, "plate");
  s.enteredAt = fields::text(j, "enteredAt").value_or("");
  s.exitedAt = fields::text(j, "exitedAt");
  s.open = fields::isTrue(j, "open");
  s.withinGrace = fields::isTrue(j, "withinGrace");
  s.graceExpiresAt = fields::text(j, "graceExpiresAt");
  s.overstay = fields::isTrue(j, "overstay");
  return s;
}

std::vector<ActiveSession> activeSessionsOf(const json& answer) {
  std::vector<ActiveSession> out;
  if (!answer.is_object()) return out;
  auto it = answer.find("sessions");
  if (it == answer.end() || !it->is_array()) return out;
  for (const auto& item : *it) {
    if (auto s = ActiveSession::fromJson(item)) out.push_back(std::move(*s));
  }
  return out;
}

core::RequestId fetchActiveSessions(core::ApiClient& api, core::ApiCallback done) {
  return api.get("/api/sessions/active", std::move(done));
}

const core::CacheKey& activeSessionsKey() {
  static const core::CacheKey key{"active-sessions"};
  return key;
}

bool sessionMatches(const ActiveSession& s, SessionKind kind, const std::string& search) {
  if (kind == SessionKind::Transient && s.subscription) return false;
  if (kind == SessionKind::Subscription && !s.subscription) return false;
  const std::string needle = lowerAscii(trimmed(search));
  if (needle.empty()) return true;
  const std::string hay =
      lowerAscii(s.identity + " " + s.subscriptionHolder.value_or("") + " " + s.plate.value_or(""));
  return hay.find(needle) != std::string::npos;
}

// ---- the panel ---------------------------------------------------------------------------------

ActiveSessionsPanel::ActiveSessionsPanel(frame::Env& env, std::function<void(const std::string&)> onOpen)
    : env_(env), onOpen_(std::move(onOpen)) {
  if (env_.cache && env_.api) {
    core::ApiClient* api = env_.api;
    core::CacheOptions options;
    options.pollMs = kPollMs;
    sub_ = env_.cache->watch(
        activeSessionsKey(), [api](core::ApiCallback done) { return fetchActiveSessions(*api, std::move(done)); },
        options);
  }
  ticker_ = env_.clock.schedule(kTickMs, [this] { tick(); });
}

ActiveSessionsPanel::~ActiveSessionsPanel() { env_.clock.cancel(ticker_); }

// Countdowns and elapsed times move on with the clock.
void ActiveSessionsPanel::tick() {
  ticker_ = env_.clock.schedule(kTickMs, [this] { tick(); });
  const json* data = sub_.active() ? sub_.data() : nullptr;
  if (data && !activeSessionsOf(*data).empty()) env_.render();
}

Element ActiveSessionsPanel::render() {
  const std::int64_t now = env_.clock.nowMs();
  const json* data = sub_.active() ? sub_.data() : nullptr;
  const std::vector<ActiveSession> sessions = data ? activeSessionsOf(*data) : std::vector<ActiveSession>{};
  std::vector<const ActiveSession*> shown;
  for (const auto& s : sessions) {
    if (sessionMatches(s, kind_, search_)) shown.push_back(&s);
  }

  std::string count = std::to_string(shown.size());
  if (shown.size() != sessions.size()) count += "/" + std::to_string(sessions.size());
  count += " " + t("booth.insideCount");

  auto kindButton = [this](SessionKind kind, const char* key, const char* textKey) {
    const bool on = kind_ == kind;
    return button(type("button"), cls(std::string("switch-option") + (on ? " switch-on" : "")),
                  attr("aria-pressed", on ? "true" : "false"), onClick("sessions.kind", key, [this, kind] {
                    kind_ = kind;
                    env_.render();
                  }),
                  t(textKey));
  };
  Element filters = div(
      cls("filter-bar"),
      input(type("search"), cls("input filter-search"), plainEntry(), placeholder(t("booth.filterSearchSessions")),
            ariaLabel(t("booth.filterSearchSessions")), value(search_), onInput("sessions.search", [this](const std::string& v) {
              search_ = v;
              env_.render();
            })),
      div(cls("switch"), role("group"), testId("sessions-kind"),
          kindButton(SessionKind::All, "all", "booth.filterAll"),
          kindButton(SessionKind::Transient, "transient", "booth.fKindTransient"),
          kindButton(SessionKind::Subscription, "subscription", "booth.fKindSubscription")));

  Element body = div(cls("sessions-body"));
  if (shown.empty()) {
    const char* key = sub_.active() && sub_.loading() ? "common.loading"
                      : sessions.empty()                ? "booth.noActiveSessions"
                                                        : "booth.noMatch";
    body.addChild(p(cls("muted empty-note"), testId("sessions-empty"), t(key)));
  } else {
    body.addChild(renderTable(shown, now));
  }

  Element box = frame::panel(t("booth.activeSessions"), span(cls("panel-count"), testId("sessions-count"), count),
                             div(cls("sessions-panel-content"), std::move(filters), std::move(body)));
  box.appendClass("booth-sessions");
  box.setAttr("data-testid", "active-sessions");
  return box;
}

Element ActiveSessionsPanel::renderTable(const std::vector<const ActiveSession*>& rows, std::int64_t now) {
  Element tb = tbody();
  for (const ActiveSession* s : rows) {
    const bool grace = s->exitedInGrace();

    Element who = td(cls("col-who"));
    if (s->subscription) {
      const std::string holder =
          s->subscriptionHolder && !s->subscriptionHolder->empty() ? *s->subscriptionHolder : t("subs.unnamed");
      who.addChild(span(cls("tone-cyan"), "★"));
      who.addChild(text(" " + holder));
    } else {
      who.addChild(span(cls("mono"), s->identity));
      if (grace) {
        auto left = s->graceExpiresAt ? frame::formatCountdown(*s->graceExpiresAt, now) : std::nullopt;
        who.addChild(span(cls("chip chip-grace"), title(t("booth.exitedGraceTitle")), testId("grace-chip"),
                          left ? t("booth.exitedGraceLeft", {frame::arg("time", *left)}) : t("booth.exitedGrace")));
      }
    }

    Element plate = td(cls("col-plate"));
    if (s->plate && !s->plate->empty()) plate.addChild(span(cls("chip chip-plate"), title(t("booth.plateTitle")), *s->plate));

    std::optional<std::int64_t> end;
    if (grace) {
      end = s->exitedAt ? frame::parseInstant(*s->exitedAt) : std::nullopt;
    } else {
      end = now;
    }

    std::string rowClass = "session-row";
    if (s->overstay) rowClass += " session-overstay";
    if (grace) rowClass += " session-grace";
    const std::string identity = s->identity;
    tb.addChild(tr(cls(rowClass), testId("session-row"), island("session-" + identity),
                   title(t(grace ? "booth.openReopenBarrier" : "booth.openPayExit")),
                   onClick("sessions.open", identity,
                           [this, identity] {
                             if (onOpen_) onOpen_(identity);
                           }),
                   std::move(who), std::move(plate),
                   td(cls("col-entry nowrap"), frame::formatRelativeDateTime(s->enteredAt, false, now)),
                   td(cls("col-elapsed nowrap num"), elapsedText(s->enteredAt, end))));
  }
  return table(cls("table sessions-table"),
               thead(tr(th(t("booth.colWho")), th(t("booth.colPlate")), th(t("booth.colEntry")), th(t("booth.colElapsed")))),
               std::move(tb));
}

}  // namespace booth
