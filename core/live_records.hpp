// The records the server pushes over the live channel and answers on the booth's endpoints:
// occupancy, lane state, device readiness and ledger events, as the terminal reads them.
//
// Fields carry the names of the server's JSON. Every reader is tolerant: an optional field that is
// missing, null or of another type takes its safe value. A record whose essential field is missing
// or unusable is rejected as a whole (nothing is returned), so that a damaged message never
// replaces good data:
// - Occupancy: `count` must be a whole number; `capacity` and `free` must be whole numbers or null
//   (null: unlimited); `full` must be a boolean when present.
// - LaneState: must be an object; a lane that is missing or not a boolean reads as false.
// - DeviceReadiness: needs a non-empty text `deviceId`.
// - LedgerEvent: needs an `id` that is a text or a number (a number is kept as its decimal text).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_fields.hpp"

namespace core {

struct Occupancy {
  std::int64_t count = 0;
  std::optional<std::int64_t> capacity;  // nothing: the lot is uncapped
  std::optional<std::int64_t> free;      // nothing: unlimited
  bool full = false;

  static std::optional<Occupancy> fromJson(const nlohmann::json& j);
  nlohmann::json toJson() const;
  bool operator==(const Occupancy&) const = default;
};

// Presence in the entry and exit lanes (a camera detection, or the radar / induction loop).
struct LaneState {
  bool entry = false;
  bool exit = false;

  static std::optional<LaneState> fromJson(const nlohmann::json& j);
  nlohmann::json toJson() const;
  bool operator==(const LaneState&) const = default;
};

// One device of the site as its readiness is reported.
struct DeviceReadiness {
  std::string deviceId;
  std::string category;                 // access, reader, camera, printer, vision
  std::optional<std::string> roleKind;  // booth, both, entry, exit, lane, mixed, wash
  std::string state;                    // ready, degraded, offline ("" when not sent)
  std::optional<std::string> detail;
  std::optional<std::string> checkedAt;  // ISO 8601 as sent
  nlohmann::json raw;                    // the object as received

  static std::optional<DeviceReadiness> fromJson(const nlohmann::json& j);
  // The readable entries of a list, in order; nothing when `j` is not a list.
  static std::optional<std::vector<DeviceReadiness>> listFromJson(const nlohmann::json& j);
  bool operator==(const DeviceReadiness&) const = default;
};

// One signed event of the server's ledger as the terminal reads it.
struct LedgerEvent {
  std::string id;
  std::optional<std::int64_t> index;
  std::string type;        // "" when not sent
  std::string occurredAt;  // ISO 8601 as sent; "" when not sent
  std::optional<std::string> identity;
  std::optional<std::string> subscriberLabel;
  std::optional<std::string> plate;
  std::optional<std::string> direction;
  std::optional<std::string> source;
  nlohmann::json payload;  // an object, or null when missing or not an object
  std::string signature;
  std::string keyId;
  std::optional<std::string> prevHash;
  nlohmann::json raw;  // the object as received (with a late plate filled in)
  // The answer or frame the event came in, when known: where its payload's members are read in
  // the server's order. Not part of what the event is: two events equal in every field are equal.
  struct SentIn {
    SourceText text;
    bool operator==(const SentIn&) const { return true; }
  } sentIn;

  static std::optional<LedgerEvent> fromJson(const nlohmann::json& j);
  // The readable events of a list, in order; nothing when `j` is not a list. Each keeps `text`,
  // the answer they came in.
  static std::optional<std::vector<LedgerEvent>> listFromJson(const nlohmann::json& j, SourceText text = {});

  // The payload as JSON indented by two spaces, its members in the order the server wrote them
  // (sorted by name when the text it came in is not known). Parses that text: for a handler, not
  // a render.
  std::string payloadAsSent() const;

  // A payload field when the payload has it with the given JSON type, else nothing.
  std::optional<std::string> payloadText(const std::string& field) const;
  std::optional<bool> payloadFlag(const std::string& field) const;
  std::optional<std::int64_t> payloadInteger(const std::string& field) const;

  bool operator==(const LedgerEvent&) const = default;
};

// An event as lists hold it: shared, never changed once made (a late plate makes a new one), so
// a list is copied by its handles and an event's handle tells whether it changed.
using LedgerEventRef = std::shared_ptr<const LedgerEvent>;

}  // namespace core
