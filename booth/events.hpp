// Ledger events as the booth and the shift history show them: reading a list of them, and the
// values every display of an event derives from it (label and colour, who, reason, amount,
// badges). The event row, the detail dialog and the booth feed all use these, so an event reads
// the same wherever it appears.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "core/live_records.hpp"

namespace booth {

// ---- Fetching events ------------------------------------------------------------------------

// GET /api/events: the booth's feed, the drawer's day, a shift's activity.
struct EventsQuery {
  long long limit = 100;
  std::optional<std::string> since = std::nullopt;  // ISO 8601
  std::optional<std::string> until = std::nullopt;  // ISO 8601
  std::optional<std::string> till = std::nullopt;   // booth, carwash
};
// The request path: /api/events?limit=…[&since=…][&until=…][&till=…] — limit always, the others
// only when given (and not empty), URL-encoded, in that order.
std::string eventsPath(const EventsQuery& query);
// GET /api/events?…
core::RequestId fetchEvents(core::ApiClient& api, const EventsQuery& query, core::ApiCallback done);

// ---- Reading events ----------------------------------------------------------------------------

// The readable events of an answer's `events`, in the server's order (never sorted); an answer
// without a list gives none.
// Each keeps `text`, the answer's own text, for its payload in the server's order.
std::vector<core::LedgerEvent> eventsOf(const nlohmann::json& answer, core::SourceText text = {});

// A list of events as the cache keeps it: shared handles, equal when the events are.
struct EventList {
  std::vector<core::LedgerEventRef> events;
  bool operator==(const EventList& other) const;
};
EventList eventListOf(const core::ApiResult& answer);

// ---- What an event shows -----------------------------------------------------------------------

// The colour roles of the style sheet.
enum class Tone { Normal, Muted, Green, Red, Cyan, Amber };

// "tone-green", "tone-red", … ("" for normal text).
const char* toneClass(Tone tone);

// An anomaly whose payload says the entry, the exit or a subscription credential was refused.
bool isRefusedAnomaly(const core::LedgerEvent& event);
// Any other anomaly.
bool isPlainAnomaly(const core::LedgerEvent& event);

struct EventLabel {
  std::optional<std::string> key;  // booth.evt…; nothing for a type the terminal does not know
  Tone tone = Tone::Normal;
};

// The label key and colour of the event's type; a refused anomaly wins over the anomaly row.
EventLabel eventLabel(const core::LedgerEvent& event);
// The label in the current language; an unknown type upper-cased; "—" when the event has no type.
std::string eventLabelText(const core::LedgerEvent& event);

// The subscriber's name, else the identity, else "—".
std::string whoText(const core::LedgerEvent& event);

// The reason in the current language from the payload's reasonCode (filled from reasonParams),
// else the payload's plain reason; nothing when neither explains the event.
std::optional<std::string> eventReasonText(const core::LedgerEvent& event);

// The payload's amountMinor in its currency; nothing without both.
std::optional<std::string> eventAmountText(const core::LedgerEvent& event);

// The text under an event's label: the reason, else the amount, else for a plain anomaly
// "no reason recorded"; nothing otherwise.
std::optional<std::string> eventLineText(const core::LedgerEvent& event);

// Text keys of the payload's badges, in display order.
std::vector<std::string> eventBadgeKeys(const core::LedgerEvent& event);

// The badge texts in the current language.
std::vector<std::string> eventBadges(const core::LedgerEvent& event);

}  // namespace booth
