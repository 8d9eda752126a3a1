/*
 * Turns parsed JSON from the server into typed records and back, or into nothing when an essential
 * part is unusable. A reader fills a local record and returns early on a fault, so its caller gets
 * a whole record or none. The list readers run the single reader on every element and drop what it
 * rejects, so one bad entry costs only itself. A ledger event also keeps a handle on the text it
 * arrived in, from which payloadAsSent recovers the member order that the sorted json type loses.
 */
#include "core/live_records.hpp"


namespace core {

using json = nlohmann::json;
using fields::member;

namespace {
const json* field(const json& obj, const char* name) { return member(obj, name); }
std::optional<std::string> optText(const json& obj, const char* name) { return fields::text(obj, name); }
std::string text(const json& obj, const char* name) { return fields::text(obj, name).value_or(std::string()); }
}  // namespace

// --- Occupancy --------------------------------------------------------------------------------

std::optional<Occupancy> Occupancy::fromJson(const json& j) {
  if (!j.is_object()) return std::nullopt;
  Occupancy o;
  const json* count = field(j, "count");
  if (!count) return std::nullopt;
  auto c = jsonInteger(*count);
  if (!c) return std::nullopt;
  o.count = *c;
  // Empty means no limit, so null and missing leave the slot empty, but an unreadable value
  // rejects the record: reading a damaged capacity as empty would show a limited lot as unlimited.
  for (auto [name, slot] : {std::pair{"capacity", &o.capacity}, std::pair{"free", &o.free}}) {
    const json* f = field(j, name);
    if (!f || f->is_null()) continue;
    auto v = jsonInteger(*f);
    if (!v) return std::nullopt;
    *slot = *v;
  }
  if (const json* full = field(j, "full"); full && !full->is_null()) {
    if (!full->is_boolean()) return std::nullopt;
    o.full = full->get<bool>();
  }
  return o;
}

json Occupancy::toJson() const {
  json j = {{"count", count}, {"full", full}};
  // An empty limit is written as an explicit null, which fromJson reads back as empty.
  j["capacity"] = capacity ? json(*capacity) : json(nullptr);
  j["free"] = free ? json(*free) : json(nullptr);
  return j;
}

// --- LaneState --------------------------------------------------------------------------------

std::optional<LaneState> LaneState::fromJson(const json& j) {
  if (!j.is_object()) return std::nullopt;
  LaneState s;
  // A message naming one lane gives false for the other, not "unchanged": {"entry":true} reads as
  // entry true, exit false.
  if (const json* e = field(j, "entry"); e && e->is_boolean()) s.entry = e->get<bool>();
  if (const json* x = field(j, "exit"); x && x->is_boolean()) s.exit = x->get<bool>();
  return s;
}

json LaneState::toJson() const { return {{"entry", entry}, {"exit", exit}}; }

// --- DeviceReadiness --------------------------------------------------------------------------

std::optional<DeviceReadiness> DeviceReadiness::fromJson(const json& j) {
  if (!j.is_object()) return std::nullopt;
  DeviceReadiness d;
  auto id = optText(j, "deviceId");
  if (!id || id->empty()) return std::nullopt;
  d.deviceId = std::move(*id);
  d.category = text(j, "category");
  d.roleKind = optText(j, "roleKind");
  d.state = text(j, "state");
  d.detail = optText(j, "detail");
  d.checkedAt = optText(j, "checkedAt");
  // The defaulted comparison includes raw, so two records also differ when a member that is not
  // read here changed.
  d.raw = j;
  return d;
}

std::optional<std::vector<DeviceReadiness>> DeviceReadiness::listFromJson(const json& j) {
  if (!j.is_array()) return std::nullopt;
  std::vector<DeviceReadiness> out;
  out.reserve(j.size());
  for (const auto& item : j) {
    if (auto d = fromJson(item)) out.push_back(std::move(*d));
  }
  // An empty list is still an answer: when all entries are rejected the caller gets an empty
  // vector, not nothing.
  return out;
}

// --- LedgerEvent ------------------------------------------------------------------------------

std::optional<LedgerEvent> LedgerEvent::fromJson(const json& j) {
  if (!j.is_object()) return std::nullopt;
  const json* id = field(j, "id");
  if (!id) return std::nullopt;
  LedgerEvent e;
  // Text and number ids end up in one form: "42" and 42 both give "42". A number that is not
  // whole, such as 1.5, keeps its dumped text.
  if (id->is_string()) {
    e.id = id->get<std::string>();
  } else if (auto n = jsonInteger(*id)) {
    e.id = std::to_string(*n);
  } else if (id->is_number()) {
    e.id = id->dump();
  } else {
    return std::nullopt;
  }
  if (e.id.empty()) return std::nullopt;
  // An unreadable index leaves the field empty and does not reject the event.
  if (const json* index = field(j, "index")) e.index = jsonInteger(*index);
  e.type = text(j, "type");
  e.occurredAt = text(j, "occurredAt");
  e.identity = optText(j, "identity");
  e.subscriberLabel = optText(j, "subscriberLabel");
  e.plate = optText(j, "plate");
  e.direction = optText(j, "direction");
  e.source = optText(j, "source");
  // Otherwise payload stays null, and payloadAsSent prints null when it has no text to search.
  if (const json* payload = field(j, "payload"); payload && payload->is_object()) e.payload = *payload;
  e.signature = text(j, "signature");
  e.keyId = text(j, "keyId");
  e.prevHash = optText(j, "prevHash");
  e.raw = j;
  return e;
}

std::optional<std::vector<LedgerEvent>> LedgerEvent::listFromJson(const json& j, SourceText text) {
  if (!j.is_array()) return std::nullopt;
  std::vector<LedgerEvent> out;
  out.reserve(j.size());
  for (const auto& item : j) {
    if (auto e = fromJson(item)) {
      // Copies the handle, not the text: a hundred events of one answer share one string, which
      // lives as long as one of them holds it.
      e->sentIn.text = text;
      out.push_back(std::move(*e));
    }
  }
  return out;
}

std::string LedgerEvent::payloadAsSent() const {
  // With replace, dump writes a substitute character for invalid UTF-8 where the default would
  // throw.
  constexpr auto kReplace = json::error_handler_t::replace;
  if (sentIn.text) {
    // The event's own object: its id (as text or number) and an object payload.
    auto found = findObjectInOrder(*sentIn.text, [this](const nlohmann::ordered_json& o) {
      auto idIt = o.find("id");
      auto payloadIt = o.find("payload");
      // The id alone is not enough, since another object in the text may carry the same one; an
      // object without an object payload is passed over.
      if (idIt == o.end() || payloadIt == o.end() || !payloadIt->is_object()) return false;
      if (idIt->is_string()) return idIt->get_ref<const std::string&>() == id;
      // The stored id is text, so a number is compared by its dump: 42 matches "42".
      return idIt->is_number() && idIt->dump() == id;
    });
    // The found object is an ordered_json, so {"b":1,"a":2} prints b first; the fallback below
    // prints a first.
    if (found) return (*found)["payload"].dump(2, ' ', false, kReplace);
  }
  return payload.dump(2, ' ', false, kReplace);
}

std::optional<std::string> LedgerEvent::payloadText(const std::string& name) const {
  return fields::text(payload, name.c_str());
}

std::optional<bool> LedgerEvent::payloadFlag(const std::string& name) const { return fields::flag(payload, name.c_str()); }

std::optional<std::int64_t> LedgerEvent::payloadInteger(const std::string& name) const {
  return fields::integer(payload, name.c_str());
}

}  // namespace core
