/*
 * Builds the events request, reads its answer into immutable shared records, and derives each
 * event's display values. A fetch hands its raw result to the callback; from there eventListOf and
 * eventsOf turn the JSON into records, and the text functions each take one record at display
 * time. The text functions build on one another: the line text tries the reason, then the amount,
 * and the label checks for a refusal before it looks at the type. They keep no state beyond a
 * constant label table, so they can be called in any order.
 */
#include "booth/events.hpp"

#include <cmath>
#include <map>

#include "core/json_fields.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace booth {

namespace {

constexpr const char* kDash = "—";

// Built once, on the first call, and shared by reference afterwards. A type without a row here
// still displays: eventLabel gives it no key and eventLabelText falls back to the raw type.
const std::map<std::string, EventLabel>& labelTable() {
  static const std::map<std::string, EventLabel> table = {
      {"vehicle_entry", {"booth.evtEntry", Tone::Green}},
      {"vehicle_exit", {"booth.evtExit", Tone::Red}},
      {"payment", {"booth.evtPay", Tone::Cyan}},
      {"void", {"booth.evtVoid", Tone::Amber}},
      {"barrier_open_command", {"booth.evtOpenCmd", Tone::Muted}},
      {"barrier_open_observed", {"booth.evtOpenObserved", Tone::Muted}},
      {"shift_open", {"booth.evtShiftOpen", Tone::Amber}},
      {"shift_z_report", {"booth.evtShiftZ", Tone::Amber}},
      {"cash_movement", {"booth.evtCashMovement", Tone::Cyan}},
      {"cash_in", {"booth.evtCashIn", Tone::Green}},
      {"cash_out", {"booth.evtCashOut", Tone::Amber}},
      {"cash_review", {"booth.evtCashReview", Tone::Cyan}},
      {"config_change", {"booth.evtConfigChange", Tone::Amber}},
      {"validation", {"booth.evtValidation", Tone::Green}},
      {"carwash_order", {"booth.evtCarwashOrder", Tone::Cyan}},
      {"carwash_payment", {"booth.evtCarwashPayment", Tone::Cyan}},
      {"anomaly", {"booth.evtAnomaly", Tone::Red}},
  };
  return table;
}

// A missing flag reads as false. Where absent and false must differ, as with ticketPrinted, ask
// payloadFlag directly.
bool flagSet(const core::LedgerEvent& e, const char* field) { return e.payloadFlag(field).value_or(false); }

// Changes only a to z, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through intact: "gate_test" becomes "GATE_TEST".
std::string upperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

bool present(const std::optional<std::string>& s) { return s && !s->empty(); }

}  // namespace

// ---- Fetching events ---------------------------------------------------------------------------

std::string eventsPath(const EventsQuery& query) {
  return "/api/events" + core::queryString({
                             {"limit", std::to_string(query.limit)},
                             core::param("since", query.since),
                             core::param("until", query.until),
                             core::param("till", query.till),
                         });
}

core::RequestId fetchEvents(core::ApiClient& api, const EventsQuery& query, core::ApiCallback done) {
  return api.get(eventsPath(query), std::move(done));
}

// ---- Listing events ----------------------------------------------------------------------------

std::vector<core::LedgerEvent> eventsOf(const nlohmann::json& answer, core::SourceText text) {
  if (!answer.is_object()) return {};
  const nlohmann::json* list = core::fields::member(answer, "events");
  if (!list) return {};
  // A list that cannot be read ends up as an empty vector, the same as a list with no events, so
  // the result alone does not tell the two apart.
  return core::LedgerEvent::listFromJson(*list, std::move(text)).value_or(std::vector<core::LedgerEvent>{});
}

// Compares content and order, so a refetch that yields the same events in new objects still equals
// the old list.
bool EventList::operator==(const EventList& other) const {
  if (events.size() != other.events.size()) return false;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const auto& a = events[i];
    const auto& b = other.events[i];
    // Equal handles, two nulls included, skip the deep comparison. Otherwise both must be non-null
    // before they are dereferenced, so a null against an event makes the lists differ.
    if (a != b && (!a || !b || !(*a == *b))) return false;
  }
  return true;
}

// Looks only at the answer's value, not its error; a caller that must tell a failure from an empty
// feed has to check ok() itself.
EventList eventListOf(const core::ApiResult& answer) {
  EventList list;
  for (auto& e : eventsOf(answer.value, answer.text)) list.events.push_back(std::make_shared<const core::LedgerEvent>(std::move(e)));
  return list;
}

// ---- What an event shows -----------------------------------------------------------------------

const char* toneClass(Tone tone) {
  switch (tone) {
    case Tone::Normal: return "";
    case Tone::Muted: return "tone-muted";
    case Tone::Green: return "tone-green";
    case Tone::Red: return "tone-red";
    case Tone::Cyan: return "tone-cyan";
    case Tone::Amber: return "tone-amber";
  }
  return "";
}

// The type is tested as well as the flags, because the same flags on another type still give
// badges but must not change its label.
bool isRefusedAnomaly(const core::LedgerEvent& e) {
  return e.type == "anomaly" &&
         (flagSet(e, "exitRefused") || flagSet(e, "entryRefused") || flagSet(e, "permitRefused"));
}

bool isPlainAnomaly(const core::LedgerEvent& e) { return e.type == "anomaly" && !isRefusedAnomaly(e); }

EventLabel eventLabel(const core::LedgerEvent& e) {
  // Must come before the table lookup, whose "anomaly" row would turn a refusal red instead of
  // amber.
  if (isRefusedAnomaly(e)) return {"booth.evtRefused", Tone::Amber};
  const auto& table = labelTable();
  if (auto it = table.find(e.type); it != table.end()) return it->second;
  return {std::nullopt, Tone::Normal};
}

std::string eventLabelText(const core::LedgerEvent& e) {
  EventLabel label = eventLabel(e);
  if (label.key) return frame::t(*label.key);
  if (e.type.empty()) return kDash;
  return upperAscii(e.type);
}

std::string whoText(const core::LedgerEvent& e) {
  if (present(e.subscriberLabel)) return *e.subscriberLabel;
  if (present(e.identity)) return *e.identity;
  return kDash;
}

std::optional<std::string> eventReasonText(const core::LedgerEvent& e) {
  // The payload can be null, for instance when the server sent something other than an object.
  if (!e.payload.is_object()) return std::nullopt;
  auto text = frame::reasonText(e.payload);
  // An empty text counts as no reason, so that eventLineText moves on to the amount instead of
  // showing a blank line.
  if (text && text->empty()) return std::nullopt;
  return text;
}

std::optional<std::string> eventAmountText(const core::LedgerEvent& e) {
  if (!e.payload.is_object()) return std::nullopt;
  auto amount = e.payload.find("amountMinor");
  auto currency = e.payloadText("currency");
  // The end check has to stay first, since the iterator may not be dereferenced without it.
  if (amount == e.payload.end() || !amount->is_number() || !present(currency)) return std::nullopt;
  long long minor = 0;
  // Whole amounts stay integers and never lose digits by passing through a double.
  if (auto whole = core::jsonInteger(*amount)) {
    minor = *whole;
  } else {
    double v = amount->get<double>();
    // 9e15 lies just below 2^53, up to which a double holds every integer exactly, and well inside
    // long long, so llround cannot overflow. Halves round away from zero: 1250.5 becomes 1251,
    // -1250.5 becomes -1251.
    if (!std::isfinite(v) || std::fabs(v) > 9e15) return std::nullopt;
    minor = std::llround(v);
  }
  return frame::formatMoney(minor, *currency);
}

// A reason hides the amount when the payload has both. A refused anomaly with neither gets no
// line.
std::optional<std::string> eventLineText(const core::LedgerEvent& e) {
  if (auto reason = eventReasonText(e)) return reason;
  if (auto amount = eventAmountText(e)) return amount;
  if (isPlainAnomaly(e)) return frame::t("booth.evtNoReason");
  return std::nullopt;
}

// Badges depend on the payload alone, not on the event's type, and several can apply at once. The
// order of the pushes is the display order.
std::vector<std::string> eventBadgeKeys(const core::LedgerEvent& e) {
  std::vector<std::string> keys;
  if (flagSet(e, "entryRefused")) keys.push_back("booth.badgeEntryRefused");
  if (flagSet(e, "exitRefused")) keys.push_back("booth.badgeExitRefused");
  if (flagSet(e, "full")) keys.push_back("booth.badgeLotFull");
  if (flagSet(e, "exitOpenFailed")) keys.push_back("booth.badgeBarrierFailed");
  if (flagSet(e, "permitRefused")) keys.push_back("booth.badgeSubRefused");
  // Only an explicit false counts: an absent flag compares unequal to false, so events that say
  // nothing about a ticket get no badge.
  if (e.payloadFlag("ticketPrinted") == false) keys.push_back("booth.badgeNoTicket");
  const bool sale = flagSet(e, "subscriptionSale");
  if (sale) keys.push_back("booth.badgeSubSale");
  bool owes = false;
  if (e.payload.is_object()) {
    auto owed = e.payload.find("windowOwedMinor");
    // A zero or negative amount owes nothing. Together with outOfWindow this still yields a single
    // window badge.
    owes = owed != e.payload.end() && owed->is_number() && owed->get<double>() > 0;
  }
  if (flagSet(e, "outOfWindow") || owes) keys.push_back("booth.badgeWindowCharge");
  // A subscription sale suppresses this badge: source "manual" with subscriptionSale set gives
  // only badgeSubSale.
  if (e.payloadText("source") == "manual" && !sale) keys.push_back("booth.badgeManualOpen");
  return keys;
}

std::vector<std::string> eventBadges(const core::LedgerEvent& e) {
  std::vector<std::string> out;
  for (const auto& key : eventBadgeKeys(e)) out.push_back(frame::t(key));
  return out;
}

}  // namespace booth
