// Chaos at the demo site: the rates text, which fault a request or live message meets at rates 0
// and 1, repeatable draws, and what a client sees of each fault over real connections.
#include <gtest/gtest.h>

#include <variant>

#include "sim/chaos.hpp"
#include "sim/http.hpp"
#include "sim/options.hpp"
#include "sim/sim.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

namespace sim::testing {
namespace {

// Fills in only the method, the path and, if asked, the sparing header. The header key is in lower
// case here, while the client over a real connection sends it as X-Sim-Chaos.
Request requestTo(const std::string& method, const std::string& path, bool spareHeader = false) {
  Request r;
  r.method = method;
  r.path = path;
  if (spareHeader) r.headers["x-sim-chaos"] = "spare";
  return r;
}

// Throws the parser's error text, so a mistyped rates text ends the test instead of letting it run
// on with no faults.
ChaosRates rates(const std::string& text) {
  auto parsed = parseChaosRates(text);
  if (auto* e = std::get_if<std::string>(&parsed)) throw std::runtime_error(*e);
  return std::get<ChaosRates>(parsed);
}

TEST(ChaosRatesText, ParsesEveryFaultAndRefusesWhatItCannotRead) {
  // Pairs that are easily swapped, 500 and 503, malformed and truncated, repeat and reorder, carry
  // different rates, so a value stored in its neighbour's field fails below.
  const ChaosRates all = rates(
      "drop=0.05,500=0.05,503=0.04,malformed=0.02,truncated=0.03,stall=0.01,wsreset=0.01,repeat=0.06,reorder=0.07,"
      "clockjump=0.01");
  EXPECT_EQ(all.drop, 0.05);
  EXPECT_EQ(all.status500, 0.05);
  EXPECT_EQ(all.status503, 0.04);
  EXPECT_EQ(all.malformed, 0.02);
  EXPECT_EQ(all.truncated, 0.03);
  EXPECT_EQ(all.stall, 0.01);
  EXPECT_EQ(all.wsreset, 0.01);
  EXPECT_EQ(all.repeat, 0.06);
  EXPECT_EQ(all.reorder, 0.07);
  EXPECT_EQ(all.clockjump, 0.01);
  // The text comes back in the order the faults are drawn, with the same digits that went in.
  EXPECT_EQ(chaosRatesText(all),
            "drop=0.05,500=0.05,503=0.04,malformed=0.02,truncated=0.03,stall=0.01,wsreset=0.01,repeat=0.06,"
            "reorder=0.07,clockjump=0.01");
  EXPECT_FALSE(rates("off").any());
  EXPECT_FALSE(rates("").any());
  EXPECT_FALSE(rates("drop=0").any());
  // Rates of zero are left out of the text, and a whole number is written without decimals.
  EXPECT_EQ(chaosRatesText(rates("503=1")), "503=1");

  // Each text breaks a rule of the format: no value, not a number, outside 0..1, a name given
  // twice or unknown, a trailing comma, a wrong separator. NaN needs its own case because it
  // compares false with both bounds, so a test for "below 0 or above 1" would let it pass.
  // "drop=0,1" is a decimal comma, which splits into drop=0 and a "1" without a name.
  for (const char* bad : {"drop", "drop=", "drop=x", "drop=1.5", "drop=-0.1", "drop=0.1,drop=0.2", "flood=0.1",
                          "drop=0.1,", "drop=0.1;500=0.1", "drop=nan", "drop=0,1"}) {
    SCOPED_TRACE(bad);
    EXPECT_TRUE(std::holds_alternative<std::string>(parseChaosRates(bad)));
  }
  // The site's command line takes the same text.
  auto opts = parseOptions({"--chaos", "stall=1", "--chaos-seed", "9"}, [](const std::string&) { return std::nullopt; });
  ASSERT_TRUE(std::holds_alternative<Options>(opts));
  EXPECT_EQ(std::get<Options>(opts).chaos->stall, 1.0);
  EXPECT_EQ(std::get<Options>(opts).chaosSeed, 9u);
  // A rate out of range makes the whole command line fail, not just the one option.
  EXPECT_TRUE(std::holds_alternative<std::string>(
      parseOptions({"--chaos", "stall=2"}, [](const std::string&) { return std::nullopt; })));
}

// Rates of 0 and 1 leave nothing to luck, so the expected fault must come in each of the 50 rounds
// whatever the seed is.
TEST(ChaosDecisions, AtRateOneEveryRequestMeetsItsFaultAndAtZeroNone) {
  const struct {
    const char* rates;
    HttpFault http;
    LiveFault live;
  } cases[] = {
      {"drop=1", HttpFault::Drop, LiveFault::None},
      {"500=1", HttpFault::Status500, LiveFault::None},
      {"503=1", HttpFault::Status503, LiveFault::None},
      {"malformed=1", HttpFault::Malformed, LiveFault::None},
      {"truncated=1", HttpFault::Truncated, LiveFault::None},
      {"stall=1", HttpFault::Stall, LiveFault::None},
      {"wsreset=1", HttpFault::None, LiveFault::Reset},
      {"repeat=1", HttpFault::None, LiveFault::Repeat},
      {"reorder=1", HttpFault::None, LiveFault::Reorder},
      // One fault per request, taken in order.
      {"500=1,drop=1", HttpFault::Drop, LiveFault::None},
      {"reorder=1,wsreset=1", HttpFault::None, LiveFault::Reset},
      {"drop=0,500=0,503=0,malformed=0,truncated=0,stall=0,wsreset=0,repeat=0,reorder=0,clockjump=0",
       HttpFault::None, LiveFault::None},
      {"clockjump=1", HttpFault::None, LiveFault::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rates);
    // A new Chaos for each case starts the counts from zero.
    Chaos chaos(5);
    chaos.setRates(rates(c.rates));
    for (int i = 0; i < 50; ++i) {
      EXPECT_EQ(chaos.onRequest(requestTo(i % 2 ? "POST" : "GET", "/api/shift/open")), c.http);
      EXPECT_EQ(chaos.onLiveMessage(), c.live);
      // The site's own controls, health and a spared client never meet a fault.
      EXPECT_EQ(chaos.onRequest(requestTo("POST", "/api/sim/chaos")), HttpFault::None);
      EXPECT_EQ(chaos.onRequest(requestTo("GET", "/health")), HttpFault::None);
      EXPECT_EQ(chaos.onRequest(requestTo("GET", "/api/occupancy", true)), HttpFault::None);
    }
    // One count per round makes 50. The three spared requests in a round must add nothing; if they
    // met faults too, the drop case would count 200.
    const json counts = chaos.statsJson()["counts"];
    if (c.http != HttpFault::None) EXPECT_EQ(counts.value(faultName(c.http), 0), 50) << counts.dump();
    if (c.live != LiveFault::None) EXPECT_EQ(counts.value(faultName(c.live), 0), 50) << counts.dump();
  }

  // At rate 1 each tick must jump, by no less than a second and no more than kMaxClockJumpMs
  // (600,000 ms).
  Chaos clock(3);
  clock.setRates(rates("clockjump=1"));
  for (int i = 0; i < 50; ++i) {
    const auto jump = clock.onClockTick();
    ASSERT_TRUE(jump);
    EXPECT_GE(*jump, 1000);
    EXPECT_LE(*jump, Chaos::kMaxClockJumpMs);
  }
  // The rates of requests and live messages must not move the clock, even at 1.
  clock.setRates(rates("drop=1,wsreset=1"));
  EXPECT_FALSE(clock.onClockTick());
}

TEST(ChaosDecisions, TheSameSeedMeetsTheSameFaults) {
  // Writes all three kinds of decision into one text, interleaved as on a running site. They share
  // one generator, so a draw added or lost in any of them shifts the ones after it and changes the
  // rest of the text.
  auto sequence = [](std::uint64_t seed) {
    Chaos chaos(seed);
    chaos.setRates(rates("drop=0.1,500=0.1,503=0.1,malformed=0.1,truncated=0.1,stall=0.1,repeat=0.3,reorder=0.3,clockjump=0.5"));
    std::string out;
    for (int i = 0; i < 200; ++i) {
      out += faultName(chaos.onRequest(requestTo("GET", "/api/occupancy")));
      out += faultName(chaos.onLiveMessage());
      out += chaos.onClockTick() ? "J" : "-";
    }
    return out;
  };
  EXPECT_EQ(sequence(11), sequence(11));
  EXPECT_NE(sequence(11), sequence(12));
  // Roughly the rates asked: 60 % of the requests meet some fault.
  Chaos chaos(1);
  chaos.setRates(rates("drop=0.1,500=0.1,503=0.1,malformed=0.1,truncated=0.1,stall=0.1"));
  int faults = 0;
  for (int i = 0; i < 2000; ++i) faults += chaos.onRequest(requestTo("GET", "/api/occupancy")) != HttpFault::None;
  // Six faults at 0.1 add up to 0.6, and 0.6 x 2000 = 1200. Were each fault given its own separate
  // chance in turn, the share would be 1 - 0.9^6, about 47 % or 937 requests, which the tolerance
  // of 120 rejects. The seed is fixed, so the outcome does not vary between runs.
  EXPECT_NEAR(faults, 1200, 120);
}

// Each test gets a site of its own. The host must stay declared before the clients: they sign in
// at its port while they are initialised, and they are destroyed before it.
class ChaosServerTest : public ::testing::Test {
 protected:
  // Works while any fault is in force, because paths under /api/sim/ are spared. The seed is sent
  // each time, so a step's draws do not depend on the steps before it. A failed ASSERT leaves only
  // this helper, not the test that called it.
  void setChaos(const std::string& text) {
    const HttpResult r = admin->post("/api/sim/chaos", {{"rates", text}, {"seed", 1}});
    ASSERT_EQ(r.status, 200) << r.raw;
  }
  SimHost host;
  std::unique_ptr<SimClient> op = signedIn(host.port(), "operator1");
  std::unique_ptr<SimClient> admin = signedIn(host.port(), "admin");
};

TEST_F(ChaosServerTest, WhatAClientSeesOfEachFault) {
  // The answer without chaos is the yardstick for the truncated, the spared and the final answer.
  const HttpResult plain = op->get("/api/occupancy");
  ASSERT_EQ(plain.status, 200);
  ASSERT_TRUE(plain.body.is_object());

  setChaos("500=1");
  HttpResult r = op->get("/api/occupancy");
  EXPECT_EQ(r.status, 500);
  EXPECT_EQ(r.error(), "internal error (simulated fault)");

  // New rates replace the old ones as a whole: if 500=1 were still in force it would win here,
  // being drawn before 503.
  setChaos("503=1");
  r = op->get("/api/occupancy");
  EXPECT_EQ(r.status, 503);
  EXPECT_EQ(r.error(), "service unavailable (simulated fault)");

  setChaos("malformed=1");
  r = op->get("/api/occupancy");
  EXPECT_EQ(r.status, 200);
  // The body is null when the text does not parse as JSON; raw still holds what arrived.
  EXPECT_TRUE(r.body.is_null()) << r.raw;
  EXPECT_FALSE(r.raw.empty());

  setChaos("truncated=1");
  r = op->get("/api/occupancy");
  // Either outcome is right: the client may report the short answer as a transport error, or hand
  // over the shorter text, which then does not parse.
  EXPECT_TRUE(!r.transportError.empty() || (r.raw.size() < plain.raw.size() && r.body.is_null())) << r.raw;

  setChaos("drop=1");
  r = op->get("/api/occupancy");
  EXPECT_FALSE(r.transportError.empty()) << r.status << " " << r.raw;

  // The site's controls and a spared client are answered as usual.
  EXPECT_EQ(admin->get("/api/sim/chaos").status, 200);
  EXPECT_EQ(op->request("GET", "/api/occupancy", std::nullopt, {{"X-Sim-Chaos", "spare"}}).body, plain.body);

  setChaos("off");
  // The faults were in the answers only; the site's occupancy is what it was at the start.
  EXPECT_EQ(op->get("/api/occupancy").body, plain.body);
  const json stats = admin->get("/api/sim/chaos").body;
  // The default is the wrong value on purpose, so a missing "active" fails the test.
  EXPECT_EQ(stats.value("active", true), false);
  // Counts outlive a change of rates and a new seed: the 500 was met several settings ago and is
  // still listed once.
  EXPECT_EQ(stats["counts"].value("500", 0), 1) << stats.dump();
  EXPECT_EQ(stats["counts"].value("drop", 0), 1) << stats.dump();
}

TEST_F(ChaosServerTest, ALostAnswerStillChangedTheSiteAndTheChangeIsListedOnce) {
  setChaos("drop=1");
  // The drop comes after the request has been handled, so the shift is open although the client
  // got no answer.
  const HttpResult r = op->request("POST", "/api/shift/open", json{{"till", "booth"}}.dump(), {{"X-Request-Id", "click-1"}});
  EXPECT_FALSE(r.transportError.empty()) << r.status << " " << r.raw;
  // The operator's reads below are not spared, so chaos has to stop before them.
  setChaos("off");
  const json current = op->get("/api/shift/current").body;
  ASSERT_TRUE(current.is_object() && current["open"].is_object()) << current.dump();
  const json received = admin->get("/api/sim/chaos").body["received"];
  int opens = 0;
  for (const json& e : received)
    if (e.value("path", "") == "/api/shift/open") {
      ++opens;
      EXPECT_EQ(e.value("requestId", ""), "click-1");
      EXPECT_EQ(e.value("method", ""), "POST");
    }
  // The client did not send it again on its own.
  EXPECT_EQ(opens, 1) << received.dump();
}

TEST_F(ChaosServerTest, TheStalledAnswerComesTenSecondsLate) {
  setChaos("stall=1");
  // GLib's monotonic time is in microseconds, hence the division by 1000 below.
  const gint64 start = g_get_monotonic_time();
  const HttpResult r = op->get("/api/occupancy");
  const gint64 tookMs = (g_get_monotonic_time() - start) / 1000;
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(r.body.is_object());
  // Allows 100 ms of slack, so from 9,900 ms on the answer counts as stalled. It must also arrive
  // whole, as the checks above show.
  EXPECT_GE(tookMs, Chaos::kStallMs - 100);
}

TEST_F(ChaosServerTest, LiveMessagesAreRepeatedReorderedAndTheChannelReset) {
  // Each live channel needs a fresh ticket. The explicit move is needed because a member of a
  // local object is not moved implicitly on return.
  auto open = [&] {
    const HttpResult t = op->post("/api/ws/ticket", json::object());
    EXPECT_EQ(t.status, 200) << t.raw;
    auto up = op->openLive(t.body.value("ticket", ""));
    EXPECT_TRUE(up.socket) << up.error;
    return std::move(up.socket);
  };
  // The request itself is under /api/sim/ and so spared; only the live message it causes can meet
  // a fault.
  auto device = [&](const char* state) {
    ASSERT_EQ(admin->post("/api/sim/device", {{"deviceId", "printer-booth"}, {"state", state}}).status, 200);
  };
  auto states = [](const LiveSocket& live) {
    std::vector<std::string> out;
    for (const json& m : live.messages)
      if (m.is_object() && m.value("kind", "") == "device-status") out.push_back(m["event"].value("state", ""));
    return out;
  };
  {
    auto live = open();
    // Waits for the greeting before chaos starts, so the device message is the first one that can
    // meet the fault.
    ASSERT_TRUE(live->waitFor("hello"));
    setChaos("repeat=1");
    device("degraded");
    ASSERT_TRUE(SimClient::pumpUntil([&] { return states(*live).size() >= 2; }));
    EXPECT_EQ(states(*live), (std::vector<std::string>{"degraded", "degraded"}));
  }
  {
    // repeat=1 is still set while this channel opens. It acts on live messages only, so the ticket
    // request goes through.
    auto live = open();
    ASSERT_TRUE(live->waitFor("hello"));
    setChaos("reorder=1");
    device("offline");  // held back
    device("ready");    // goes out, then the held one
    ASSERT_TRUE(SimClient::pumpUntil([&] { return states(*live).size() >= 2; }));
    EXPECT_EQ(states(*live), (std::vector<std::string>{"ready", "offline"}));
    // A message held when chaos stops goes out then.
    device("degraded");
    setChaos("off");
    ASSERT_TRUE(SimClient::pumpUntil([&] { return states(*live).size() >= 3; }));
    EXPECT_EQ(states(*live).back(), "degraded");
  }
  {
    auto live = open();
    ASSERT_TRUE(live->waitFor("hello"));
    setChaos("wsreset=1");
    device("offline");
    EXPECT_TRUE(SimClient::pumpUntil([&] { return live->closed; }));
    // The message that met the reset is lost with the channel, not delivered first.
    EXPECT_TRUE(states(*live).empty());
  }
  setChaos("off");
}

TEST_F(ChaosServerTest, TheClockJumpsForwardWhileChaosAsks) {
  const Millis start = host.run([](Sim& s) { return s.now(); });
  setChaos("clockjump=1");
  // A jump is at least 1000 ms and the clock gets its chance once a second, so a single jump
  // within the five seconds is enough.
  ASSERT_TRUE(SimClient::pumpUntil([&] { return host.run([](Sim& s) { return s.now(); }) >= start + 1000; }, 5000));
  setChaos("off");
  const Millis stopped = host.run([](Sim& s) { return s.now(); });
  // Longer than the one-second tick, so a jump that still came after "off" would show.
  g_usleep(1500 * 1000);
  EXPECT_EQ(host.run([](Sim& s) { return s.now(); }), stopped);  // the site clock is frozen in the tests
}

}  // namespace
}  // namespace sim::testing
