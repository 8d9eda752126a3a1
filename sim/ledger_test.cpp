// The ledger as an auditor reads it: every event signed with the site key and chained to the
// one before it; the event list and its filters; the same seed giving the same site.
#include <gtest/gtest.h>
#include <sodium.h>

#include <algorithm>
#include <map>
#include <set>

#include "sim/clock.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

namespace sim::testing {
namespace {

std::string sha256Hex(const std::string& text) {
  unsigned char d[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(d, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : d) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

std::vector<unsigned char> fromBase64(const std::string& text) {
  std::vector<unsigned char> out(text.size());
  size_t len = 0;
  if (sodium_base642bin(out.data(), out.size(), text.c_str(), text.size(), nullptr, &len, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0)
    return {};
  out.resize(len);
  return out;
}

// Checks the chain from the first event on; returns the first problem found, or nothing.
std::optional<std::string> verifyChain(const std::vector<json>& events,
                                       const std::vector<unsigned char>& publicKey) {
  std::optional<std::string> previousHash;
  for (std::size_t i = 0; i < events.size(); ++i) {
    const json& e = events[i];
    const std::string where = "event #" + std::to_string(i + 1);
    if (e["index"] != i + 1) return where + ": index " + e["index"].dump();
    json body = e;
    body.erase("signature");
    body.erase("keyId");
    const std::string canonical = body.dump();
    const json expectedPrev = previousHash ? json(*previousHash) : json(nullptr);
    if (e["prevHash"] != expectedPrev) return where + ": prevHash does not match the event before";
    const auto sig = fromBase64(e.value("signature", ""));
    if (sig.size() != crypto_sign_BYTES ||
        crypto_sign_verify_detached(sig.data(), reinterpret_cast<const unsigned char*>(canonical.data()),
                                    canonical.size(), publicKey.data()) != 0)
      return where + ": bad signature";
    previousHash = sha256Hex(canonical);
  }
  return std::nullopt;
}

class LedgerTest : public ::testing::Test {
 protected:
  // The whole ledger, oldest first. The list comes newest first, at most a thousand at a time,
  // so it is read backwards through time; events sharing the time of a page's oldest one come
  // again on the next page and are kept once.
  std::vector<json> allEvents() {
    std::vector<json> list;
    std::set<std::string> seen;
    std::string until;
    for (;;) {
      const HttpResult r = op->get("/api/events?limit=1000" + (until.empty() ? "" : "&until=" + until));
      EXPECT_EQ(r.status, 200);
      const json& page = r.body["events"];
      std::size_t fresh = 0;
      for (const auto& e : page)
        if (seen.insert(e["id"].get<std::string>()).second) {
          list.push_back(e);
          ++fresh;
        }
      if (page.size() < 1000 || fresh == 0) break;
      until = page.back()["occurredAt"];
    }
    std::reverse(list.begin(), list.end());
    return list;
  }
  // The events of one till, newest first, as many as the list gives at once.
  std::vector<json> tillEvents(const std::string& till) {
    return op->getField("/api/events?limit=1000&till=" + till, "events").get<std::vector<json>>();
  }
  // An open ticket that can be paid and released (its plate not inside under another ticket).
  std::string payableTicket() {
    const json sessions = op->getField("/api/sessions/active", "sessions");
    std::map<std::string, int> plates;
    for (const auto& s : sessions)
      if (s["plate"].is_string()) ++plates[s["plate"]];
    for (const auto& s : sessions) {
      if (s["subscription"] == true || !s["open"].get<bool>()) continue;
      if (s["plate"].is_string() && plates[s["plate"]] > 1) continue;
      const json q = op->get("/api/session/" + s["identity"].get<std::string>()).body;
      if (q["amountMinor"].is_number() && q["amountMinor"] > 0 && q["validationLines"].empty() &&
          q["chargeLines"].empty() && q["paidAt"].is_null())
        return s["identity"];
    }
    return {};
  }

  SimHost host;
  std::unique_ptr<SimClient> op = signedIn(host.port(), "operator1");
};

TEST_F(LedgerTest, EveryEventIsSignedAndChainedToTheOneBefore) {
  ASSERT_EQ(op->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  const std::string ticket = payableTicket();
  ASSERT_FALSE(ticket.empty());
  ASSERT_EQ(op->post("/api/pay", {{"identity", ticket}, {"tender", "cash"}}).status, 200);
  ASSERT_EQ(op->post("/api/exit", {{"identity", ticket}}).status, 200);

  const HttpResult key = op->get("/api/ledger/key");
  ASSERT_EQ(key.status, 200);
  EXPECT_EQ(key.body["algorithm"], "Ed25519");
  const auto publicKey = fromBase64(key.body["publicKey"]);
  ASSERT_EQ(publicKey.size(), crypto_sign_PUBLICKEYBYTES);

  const std::vector<json> events = allEvents();
  ASSERT_GT(events.size(), 40u);
  for (const auto& e : events) {
    EXPECT_EQ(e["keyId"], key.body["keyId"]);
    for (const char* field : {"id", "index", "type", "occurredAt", "identity", "plate", "source", "payload"})
      EXPECT_TRUE(e.contains(field)) << field << " missing in " << e.dump();
    ASSERT_TRUE(parseIsoTime(e["occurredAt"].get<std::string>()).has_value());
  }
  EXPECT_EQ(verifyChain(events, publicKey), std::nullopt);

  // The check is real: a changed amount, a dropped event or a reordering each break it.
  std::vector<json> changed = events;
  for (auto& e : changed)
    if (e["type"] == "payment" && e["identity"] == ticket) e["payload"]["amountMinor"] = 1;
  EXPECT_NE(verifyChain(changed, publicKey), std::nullopt);
  std::vector<json> dropped = events;
  dropped.erase(dropped.begin() + 5);
  for (std::size_t i = 5; i < dropped.size(); ++i) dropped[i]["index"] = i + 1;  // hide the gap
  EXPECT_NE(verifyChain(dropped, publicKey), std::nullopt);
  std::vector<unsigned char> otherKey(crypto_sign_PUBLICKEYBYTES), otherSecret(crypto_sign_SECRETKEYBYTES);
  crypto_sign_keypair(otherKey.data(), otherSecret.data());
  EXPECT_NE(verifyChain(events, otherKey), std::nullopt);
}

TEST_F(LedgerTest, EventListFiltersByLimitTimeAndTill) {
  ASSERT_EQ(op->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  const std::string startedAt = op->get("/api/shift/current").body["open"]["startedAt"];
  const std::vector<json> all = allEvents();  // oldest first

  const auto newest = op->get("/api/events?limit=1").body["events"];
  ASSERT_EQ(newest.size(), 1u);
  EXPECT_EQ(newest[0]["id"], all.back()["id"]);
  EXPECT_EQ(newest[0]["type"], "shift_open");

  // Since the shift started: only what came after it.
  const auto sinceShift = op->get("/api/events?limit=100&since=" + startedAt).body["events"];
  ASSERT_EQ(sinceShift.size(), 1u);
  EXPECT_EQ(sinceShift[0]["type"], "shift_open");

  // Until a time in the seeded history: nothing later than it, newest first.
  const std::string cut = all[10]["occurredAt"];
  const auto untilCut = op->get("/api/events?limit=1000&until=" + cut).body["events"];
  ASSERT_FALSE(untilCut.empty());
  for (const auto& e : untilCut) EXPECT_LE(*parseIsoTime(e["occurredAt"].get<std::string>()), *parseIsoTime(cut));
  EXPECT_GE(untilCut[0]["index"].get<int>(), untilCut.back()["index"].get<int>());

  // By till: the car wash order of the seeded site and the wash till's shifts, payments and
  // cash belong to the wash till, not the booth. Each till's list is the newest of its own
  // events, up to the limit.
  const auto wash = tillEvents("carwash");
  const auto booth = tillEvents("booth");
  auto washTill = [](const json& e) {
    return e["type"] == "carwash_order" || e["payload"].value("till", "") == "carwash";
  };
  ASSERT_FALSE(wash.empty());
  EXPECT_TRUE(std::any_of(wash.begin(), wash.end(),
                          [](const json& e) { return e["type"] == "carwash_order"; }));
  for (const auto& e : wash) EXPECT_TRUE(washTill(e)) << e["type"];
  for (const auto& e : booth) EXPECT_FALSE(washTill(e)) << e["type"];
  auto newestOf = [&](bool ofWash) {
    std::vector<json> out;
    for (auto it = all.rbegin(); it != all.rend() && out.size() < 1000; ++it)
      if (washTill(*it) == ofWash) out.push_back(*it);
    return out;
  };
  EXPECT_EQ(wash, newestOf(true));
  EXPECT_EQ(booth, newestOf(false));

  for (const char* bad : {"limit=0", "limit=1001", "limit=ten", "since=yesterday",
                          "until=2025-13-01T00:00:00Z", "till=kitchen"}) {
    SCOPED_TRACE(bad);
    const HttpResult r = op->get(std::string("/api/events?") + bad);
    EXPECT_EQ(r.status, 400);
    EXPECT_FALSE(r.error().empty());
  }
}

TEST(LedgerSeedTest, TheSameSeedGivesTheSameSiteAndKey) {
  auto describe = [](int seed) {
    Options o = quietOptions();
    o.seed = std::uint64_t(seed);
    SimHost host(o);
    auto c = signedIn(host.port(), "supervisor");
    std::vector<std::string> cars;
    for (const auto& s : c->getField("/api/sessions/active", "sessions"))
      cars.push_back(s["identity"].get<std::string>() + " " + s["plate"].dump());
    std::sort(cars.begin(), cars.end());
    const json key = c->get("/api/ledger/key").body;
    std::vector<std::string> types;
    for (const auto& e : c->getField("/api/events?limit=1000", "events"))
      types.push_back(e["id"].get<std::string>() + " " + e["type"].get<std::string>());
    return std::make_tuple(cars, key["publicKey"].get<std::string>(), types);
  };
  const auto a = describe(42);
  const auto b = describe(42);
  const auto c = describe(43);
  EXPECT_EQ(a, b);
  EXPECT_NE(std::get<0>(a), std::get<0>(c));
  EXPECT_NE(std::get<1>(a), std::get<1>(c));
}

}  // namespace
}  // namespace sim::testing
