/*
 * Records events as a signed hash chain and serves them over HTTP. Ledger::append fixes time and
 * index, links the event to the previous hash, signs its canonical text and stores the finished
 * JSON as a string. Ledger::queryText joins those strings without parsing them, and Ledger::find
 * parses the one it returns. The order of entries is also their time order, which the queries rely
 * on. The routes check rights and parameters before they touch the ledger.
 */
#include "sim/ledger.hpp"

#include <sodium.h>

#include <cstdio>

#include "sim/catalog.hpp"
#include "sim/sim.hpp"

namespace sim {

// The length macro counts the terminating NUL, hence the resize. A 32-byte key needs 45 bytes and
// gives 44 characters.
std::string base64(const unsigned char* data, std::size_t len) {
  std::string out(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), data, len, sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // drop the terminating NUL
  return out;
}

namespace {

// sodium_bin2hex also writes a NUL, so one extra byte is reserved and then cut: 4 bytes need 9 and
// give 8 digits.
std::string hex(const unsigned char* data, std::size_t len) {
  std::string out(len * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), data, len);
  out.resize(len * 2);
  return out;
}

json optionalText(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

}  // namespace

// The same seed gives the same key pair and so the same key id on each run. Without one, both
// differ from run to run.
Ledger::Ledger(const std::optional<std::array<unsigned char, 32>>& keySeed, std::string runTag)
    : runTag_(std::move(runTag)) {
  if (keySeed)
    crypto_sign_seed_keypair(publicKey_.data(), secretKey_.data(), keySeed->data());
  else
    crypto_sign_keypair(publicKey_.data(), secretKey_.data());
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, publicKey_.data(), publicKey_.size());
  // Four bytes of the hash give 8 hex digits: a short label for telling keys apart, not a
  // replacement for the public key.
  keyId_ = "site-ed25519-" + hex(digest, 4);
}

std::string Ledger::publicKeyBase64() const { return base64(publicKey_.data(), publicKey_.size()); }

// Works on a copy and gives the same text before and after signing, because erasing an absent key
// does nothing. Invalid UTF-8 is replaced instead of making dump() throw. Any change to this
// output breaks the check of earlier signatures and hashes.
std::string Ledger::canonical(const json& event) {
  json copy = event;
  copy.erase("signature");
  copy.erase("keyId");
  // nlohmann's object keeps its keys ordered; dump() writes compact UTF-8.
  return copy.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string Ledger::sha256Hex(const std::string& text) {
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  return hex(digest, sizeof digest);
}

// A time earlier than the last entry is raised to it: after an event at 5000, one given as 4000 is
// recorded at 5000. A payload that is not an object is recorded as an empty one.
json Ledger::append(const EventInput& in, Millis occurredAt) {
  // The ledger is in time order: an event never predates the one before it.
  if (!entries_.empty() && occurredAt < entries_.back().at) occurredAt = entries_.back().at;
  const std::size_t index = nextIndex_++;
  char id[64];
  std::snprintf(id, sizeof id, "evt-%s-%06zu", runTag_.c_str(), index);
  json e = {
      {"id", id},
      {"index", index},
      {"type", in.type},
      {"occurredAt", isoTime(occurredAt)},
      {"identity", optionalText(in.identity)},
      {"subscriberLabel", optionalText(in.subscriberLabel)},
      {"plate", optionalText(in.plate)},
      {"direction", optionalText(in.direction)},
      {"source", optionalText(in.source)},
      {"payload", in.payload.is_object() ? in.payload : json::object()},
      {"prevHash", lastHash_ ? json(*lastHash_) : json(nullptr)},
  };
  // Taken once `prevHash` is in the event and before the signature is added, so the signature
  // covers the link to the previous event.
  const std::string text = canonical(e);
  unsigned char sig[crypto_sign_BYTES];
  crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(text.data()),
                       text.size(), secretKey_.data());
  e["signature"] = base64(sig, sizeof sig);
  e["keyId"] = keyId_;
  // Kept apart from `entries_`, so dropping old entries does not break the chain.
  lastHash_ = sha256Hex(text);
  // Drops a tenth at a time: at 100,000 held the oldest 10,000 go, and the next 9,999 appends need
  // no removal.
  if (entries_.size() >= kMaxHeld) entries_.erase(entries_.begin(), entries_.begin() + kMaxHeld / 10);
  entries_.push_back({e.dump(-1, ' ', false, json::error_handler_t::replace), id, occurredAt,
                      tillOfEvent(in.type, e["payload"])});
  return e;
}

// Walks from the newest entry back, counting only matches towards the limit. Both time bounds are
// inclusive, and no match gives "[]".
std::string Ledger::queryText(const EventQuery& q) const {
  std::string out = "[";
  int n = 0;
  for (auto it = entries_.rbegin(); it != entries_.rend() && n < q.limit; ++it) {
    if (q.since && it->at < *q.since) break;  // older ones only from here on
    // Entries that are too new are skipped, not a reason to stop, since older ones may still fit.
    if (q.until && it->at > *q.until) continue;
    if (q.till && it->till != *q.till) continue;
    if (n++) out += ',';
    out += it->text;
  }
  out += ']';
  return out;
}

// An event that has been dropped from memory gives nullopt, just like an unknown id.
std::optional<json> Ledger::find(const std::string& id) const {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
    if (it->id == id) return json::parse(it->text, nullptr, false);
  return std::nullopt;
}

// ---- HTTP ----

std::optional<Millis> timeParam(const Request& req, const char* name) {
  auto v = req.queryParam(name);
  // An empty value, as in "?since=", counts as absent; text that does not parse is a 400.
  if (!v || v->empty()) return std::nullopt;
  auto t = parseIsoTime(*v);
  if (!t) fail(400, std::string(name) + " must be an ISO 8601 time");
  return t;
}

namespace {

}  // namespace

// The handlers capture `sim` by reference, so it must outlive the router's use of them.
void registerLedgerRoutes(Sim& sim) {
  Router& r = sim.router();

  // Every event for a holder of event:read; the events of one till for a user who may see that
  // till (its read permission) and names it.
  r.add("GET", "/api/events", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    const User& user = requireUser(req);
    const auto named = req.queryParam("till");
    if (!user.can("event:read")) {
      // Without event:read the user must name a known till and hold its read permission. An
      // unknown till is therefore a 403 here, but a 400 further down for a holder of event:read.
      const TillInfo* till = named && !named->empty() ? findTill(*named) : nullptr;
      if (!till || !user.can(till->readGuard))
        fail(403, till ? "forbidden: the events of the " + till->till +
                             " till need permission event:read or " + till->readGuard
                       : std::string("forbidden: missing permission event:read"));
    }
    EventQuery q;
    if (auto v = req.queryParam("limit"); v && !v->empty()) {
      int n = 0;
      std::size_t used = 0;
      try {
        n = std::stoi(*v, &used);
      } catch (...) {
        used = 0;
      }
      // std::stoi stops at the first non-digit, so "50abc" gives 50 with 2 of 5 characters used
      // and is refused. A failed conversion sets `used` to 0, which cannot equal the length of a
      // non-empty value.
      if (used != v->size() || n < 1 || n > 1000) fail(400, "limit must be a number from 1 to 1000");
      q.limit = n;
    }
    q.since = timeParam(req, "since");
    q.until = timeParam(req, "until");
    // For a user without event:read this branch is certain to run, which keeps the answer to the
    // permitted till.
    if (named && !named->empty()) {
      if (!findTill(*named)) fail(400, "unknown till: " + *named);
      q.till = *named;
    }
    Response res;
    // The entries are already JSON text, so they are spliced in as they are and sent raw.
    res.raw = "{\"events\":" + sim.ledger().queryText(q) + "}";
    return res;
  });

  r.add("GET", "/api/events/:id", Access::SignedIn, std::string("event:read"), [&sim](Request& req) {
    auto e = sim.ledger().find(req.param("id"));
    if (!e) fail(404, "no event " + req.param("id"));
    return Response::ok(std::move(*e));
  });

  // Gives a signed-in user what is needed to verify events. `events` is the last index handed out,
  // so it still counts entries dropped from memory.
  r.add("GET", "/api/ledger/key", Access::SignedIn, std::nullopt, [&sim](Request&) {
    return Response::ok(
        {{"keyId", sim.ledger().keyId()},
         {"algorithm", "Ed25519"},
         {"publicKey", sim.ledger().publicKeyBase64()},
         {"encoding", "base64"},
         {"hash", "SHA-256"},
         {"canonicalForm",
          "the event without signature and keyId, as compact JSON with keys in ascending order"},
         {"events", sim.ledger().lastIndex()}});
  });
}

}  // namespace sim
