// The signed ledger. Every event is chained to the one before it by `prevHash`, the SHA-256 of
// the previous event's canonical form, and signed with the site's Ed25519 key.
//
// Canonical form of an event: the event object without `signature` and `keyId`, written as
// compact JSON (no white space) with object keys in ascending byte order, strings in UTF-8.
// `signature` is the detached Ed25519 signature of that text (base64); `prevHash` is lower-case
// hex, null for the first event.
#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "sim/clock.hpp"

namespace sim {

using json = nlohmann::json;

struct EventInput {
  std::string type;
  std::optional<std::string> identity;
  std::optional<std::string> subscriberLabel;
  std::optional<std::string> plate;
  std::optional<std::string> direction;
  std::optional<std::string> source;
  json payload = json::object();
};

struct EventQuery {
  int limit = 100;
  std::optional<Millis> since;  // occurredAt at or after
  std::optional<Millis> until;  // occurredAt at or before
  std::optional<std::string> till;
};

class Ledger {
 public:
  // With a key seed the signing key is derived from it; otherwise a fresh key is made.
  explicit Ledger(const std::optional<std::array<unsigned char, 32>>& keySeed, std::string runTag);

  // Signs, chains and keeps the event; returns it as recorded.
  json append(const EventInput& in, Millis occurredAt);

  // Newest first, at most `limit`, as a JSON array written out.
  std::string queryText(const EventQuery& q) const;
  std::optional<json> find(const std::string& id) const;

  // Events held in memory (as written out); the oldest go once there are more than kMaxHeld, so
  // a long run at a high time scale stays bounded. The chain goes on: the first held event
  // keeps its prevHash.
  static constexpr std::size_t kMaxHeld = 100'000;
  std::size_t size() const { return entries_.size(); }
  std::size_t lastIndex() const { return nextIndex_ - 1; }
  // When the newest event occurred (an event never predates the one before it).
  Millis lastAt() const { return entries_.empty() ? 0 : entries_.back().at; }

  const std::string& keyId() const { return keyId_; }
  std::string publicKeyBase64() const;

  static std::string canonical(const json& event);
  static std::string sha256Hex(const std::string& text);

 private:
  struct Entry {
    std::string text;  // the signed event as JSON
    std::string id;
    Millis at;
    std::string till;
  };
  std::deque<Entry> entries_;
  std::size_t nextIndex_ = 1;
  std::array<unsigned char, 32> publicKey_{};
  std::array<unsigned char, 64> secretKey_{};
  std::string keyId_;
  std::string runTag_;
  std::optional<std::string> lastHash_;
};

std::string base64(const unsigned char* data, std::size_t len);

}  // namespace sim
