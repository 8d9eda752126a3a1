// The live channel: one-time tickets, the refused upgrades, the messages a terminal receives as
// things happen at the site, and a client that stops reading.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sim/sim.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

namespace sim::testing {
namespace {

class LiveTest : public ::testing::Test {
 protected:
  std::string ticket(SimClient& c) {
    const HttpResult r = c.post("/api/ws/ticket", json::object());
    EXPECT_EQ(r.status, 200) << r.raw;
    return r.body.value("ticket", "");
  }
  // Moves the frozen site clock and lets what is due happen.
  void advance(int seconds) {
    ASSERT_EQ(admin->post("/api/sim/clock", {{"advanceSeconds", seconds}}).status, 200);
  }

  SimHost host;
  std::unique_ptr<SimClient> op = signedIn(host.port(), "operator1");
  std::unique_ptr<SimClient> admin = signedIn(host.port(), "admin");
};

TEST_F(LiveTest, UpgradeIsRefusedWithoutAValidTicket) {
  auto refused = [&](const std::optional<std::string>& t) {
    auto up = op->openLive(t);
    EXPECT_EQ(up.status, 401);
    return !up.socket;
  };
  EXPECT_TRUE(refused(std::nullopt));          // no ticket header
  EXPECT_TRUE(refused(std::string()));         // empty ticket
  EXPECT_TRUE(refused(std::string(48, 'f')));  // made-up ticket

  const std::string used = ticket(*op);
  {
    auto first = op->openLive(used);
    ASSERT_TRUE(first.socket) << first.error;
  }
  EXPECT_TRUE(refused(used));  // a ticket opens one connection only

  const std::string expired = ticket(*op);
  host.run([](Sim& s) { s.clock().advanceReal(LiveHub::kTicketLifetimeMs + 1000); });
  EXPECT_TRUE(refused(expired));  // older than 30 s
  // The one connection that opened is forgotten by the server once it closed.
  EXPECT_TRUE(SimClient::pumpUntil(
      [&] { return host.run([](Sim& s) { return s.live().clientCount(); }) == 0; }));

  // A plain request that is no handshake is told so and does not use the ticket up.
  const std::string kept = ticket(*op);
  const HttpResult plain = op->request("GET", "/api/ws", std::nullopt, {{"x-ws-ticket", kept}});
  EXPECT_EQ(plain.status, 400);
  EXPECT_FALSE(plain.error().empty());
  EXPECT_TRUE(op->openLive(kept).socket);
}

TEST_F(LiveTest, TicketsGoOnlyToSignedInUsersWhoReceiveTheChannel) {
  SimClient anonymous(host.port());
  EXPECT_EQ(anonymous.post("/api/ws/ticket", json::object()).status, 403);  // no token to send
  auto merchant = signedIn(host.port(), "merchant");  // validations only: no live feed
  EXPECT_EQ(merchant->post("/api/ws/ticket", json::object()).status, 403);
  auto washer = signedIn(host.port(), "washer");  // car wash feed
  EXPECT_EQ(washer->post("/api/ws/ticket", json::object()).status, 200);
}

TEST_F(LiveTest, HelloThenWhatHappensAtTheSite) {
  auto up = op->openLive(ticket(*op));
  ASSERT_TRUE(up.socket) << up.error;
  LiveSocket& live = *up.socket;

  const auto hello = live.waitFor("hello");
  ASSERT_TRUE(hello);
  EXPECT_EQ(live.messages.front()["kind"], "hello");
  EXPECT_EQ((*hello)["occupancy"]["count"], 42);
  EXPECT_EQ((*hello)["occupancy"]["capacity"], 200);
  EXPECT_EQ((*hello)["lanes"], json({{"entry", false}, {"exit", false}}));
  EXPECT_EQ((*hello)["radar"], json({{"entry", false}, {"exit", false}}));
  ASSERT_TRUE((*hello)["devices"].is_array());
  std::set<std::string> categories;
  for (const auto& d : (*hello)["devices"]) {
    categories.insert(d["category"].get<std::string>());
    EXPECT_EQ(d["state"], "ready");
    EXPECT_TRUE(d["deviceId"].is_string());
    EXPECT_TRUE(d["checkedAt"].is_string());
  }
  EXPECT_EQ(categories, (std::set<std::string>{"access", "reader", "camera", "printer", "vision"}));

  // A car arrives: the radar sees it, then the camera, then it takes a ticket and its plate is
  // read a moment later.
  std::size_t mark = live.messages.size();
  const HttpResult arrival = admin->post("/api/sim/arrive", {{"plate", "AB 123 CD"}});
  ASSERT_EQ(arrival.status, 200);
  const auto presence = live.waitFor("lane-presence", mark);
  ASSERT_TRUE(presence);
  EXPECT_EQ((*presence)["radar"], json({{"entry", true}, {"exit", false}}));
  advance(1);
  const auto seen = live.waitFor("lane-status", mark);
  ASSERT_TRUE(seen);
  EXPECT_EQ((*seen)["lanes"]["entry"], true);
  advance(1);
  const auto entry = live.waitFor("ledger", mark);
  ASSERT_TRUE(entry);
  EXPECT_EQ((*entry)["event"]["type"], "vehicle_entry");
  EXPECT_EQ((*entry)["occupancy"]["count"], 43);
  const std::string identity = (*entry)["event"]["identity"];
  advance(5);
  const auto plate = live.waitFor("plate-recognized", mark);
  ASSERT_TRUE(plate);
  EXPECT_EQ((*plate)["plate"]["identity"], identity);
  EXPECT_EQ((*plate)["plate"]["plate"], "AB 123 CD");
  // The lane is clear again.
  ASSERT_TRUE(SimClient::pumpUntil([&] {
    for (std::size_t i = mark; i < live.messages.size(); ++i)
      if (live.messages[i].value("kind", "") == "lane-status" && live.messages[i]["lanes"]["entry"] == false)
        return true;
    return false;
  }));

  // A device degrades.
  mark = live.messages.size();
  ASSERT_EQ(admin->post("/api/sim/device", {{"deviceId", "printer-booth"}, {"state", "degraded"}, {"detail", "paper low"}}).status, 200);
  const auto device = live.waitFor("device-status", mark);
  ASSERT_TRUE(device);
  EXPECT_EQ((*device)["event"]["deviceId"], "printer-booth");
  EXPECT_EQ((*device)["event"]["state"], "degraded");
  EXPECT_EQ((*device)["event"]["detail"], "paper low");

  // An operator action reaches the channel as a ledger message.
  mark = live.messages.size();
  ASSERT_EQ(op->post("/api/shift/open", {{"till", "booth"}}).status, 200);
  const auto shift = live.waitFor("ledger", mark);
  ASSERT_TRUE(shift);
  EXPECT_EQ((*shift)["event"]["type"], "shift_open");
  EXPECT_EQ((*shift)["event"]["payload"]["operator"], "operator1");
}

// A raw TCP client that completes the handshake and then never reads.
int stalledClient(int port, const std::string& ticket) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int small = 4096;
  setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(std::uint16_t(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
  const std::string request =
      "GET /api/ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
      "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n"
      "x-ws-ticket: " + ticket + "\r\n\r\n";
  if (write(fd, request.data(), request.size()) != ssize_t(request.size())) return -1;
  return fd;
}

TEST_F(LiveTest, AClientThatStopsReadingIsDroppedWhileOthersKeepTheirMessages) {
  host.run([](Sim& s) { s.live().setBacklogLimit(64 * 1024); });
  auto up = op->openLive(ticket(*op));
  ASSERT_TRUE(up.socket);
  LiveSocket& reader = *up.socket;
  ASSERT_TRUE(reader.waitFor("hello"));

  const int stalled = stalledClient(host.port(), ticket(*op));
  ASSERT_GE(stalled, 0);
  ASSERT_TRUE(SimClient::pumpUntil(
      [&] { return host.run([](Sim& s) { return s.live().clientCount(); }) == 2; }));

  // 4 KiB messages in small batches; the reader takes each batch before the next one.
  const std::string filler(4000, 'x');
  const std::size_t before = reader.messages.size();
  int sent = 0;
  for (int batch = 0; batch < 100; ++batch) {
    host.run([&](Sim& s) {
      for (int i = 0; i < 8; ++i) s.live().broadcast({{"kind", "filler"}, {"n", sent + i}, {"x", filler}});
    });
    sent += 8;
    ASSERT_TRUE(SimClient::pumpUntil([&] { return reader.messages.size() >= before + std::size_t(sent); }))
        << "reader got " << reader.messages.size() - before << " of " << sent;
  }
  EXPECT_EQ(host.run([](Sim& s) { return s.live().clientsDropped(); }), 1u);
  EXPECT_EQ(host.run([](Sim& s) { return s.live().clientCount(); }), 1u);
  EXPECT_FALSE(reader.closed);
  EXPECT_EQ(reader.messages.back()["n"], sent - 1);
  close(stalled);
}

}  // namespace
}  // namespace sim::testing
