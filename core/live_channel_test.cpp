/*
 * Drives the channel through scripted connections on a virtual clock and checks what reaches the
 * fakes and the state: attempt times, tickets, headers, log batches, the status sequence and the
 * feed. The tests move time with clock.advance(), which also delivers what is due, so after
 * start() an advance(0) is needed before the fake socket has an attempt to accept or fail. The
 * first group covers the connection loop, including stops at awkward moments; the second pushes
 * frames through an open channel and compares the state.
 */
#include "core/live_channel.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/testing/fake_websocket.hpp"
#include "core/testing/scripted_transport.hpp"
#include "core/testing/virtual_clock.hpp"

namespace core {
namespace {

using json = nlohmann::json;
using testing::FakeWebSocketClient;
using testing::ScriptedAnswer;
using Reply = FakeWebSocketClient::Reply;

}  // namespace

// GoogleTest finds this through the namespace of LiveStatus, a lookup that does not enter unnamed
// namespaces, so it has to stand outside the one used for the tests.
void PrintTo(LiveStatus status, std::ostream* os) { *os << toString(status); }

namespace {

constexpr std::int64_t kStart = 1'765'800'000'000;  // 2025-12-15T12:00:00.000Z

// The channel with everything around it: the request layer and client log against one scripted
// server, a scripted socket, the live table with the state every interface keeps, all on virtual
// time. (Which cached answers each message makes stale is the features' part of the table, tested
// where they are wired together: frame/live_table_test.cpp.)
struct ChannelFixture : ::testing::Test {
  // The order of these members matters: later ones are built from references to earlier ones, and
  // destruction runs in reverse, so the channel goes before the clock, server and state it uses.
  testing::VirtualClock clock{kStart};
  testing::ScriptedTransport server{clock};
  ApiClient api{server};
  ClientLog log{clock, api};
  LiveState state;
  LiveRoutes routes;
  FakeWebSocketClient sockets{clock};
  LiveChannel channel{api, sockets, clock, log, state, routes};

  int tickets = 0;
  std::vector<LiveStatus> statuses;
  ui::Connection statusWatch;

  ChannelFixture() {
    // Connects message kinds to the state; with an empty table the pushed frames would have no
    // state to change.
    addLiveStateRoutes(routes, state);
    api.setServerBaseUrl("http://srv:3000/");
    api.setCsrfToken("csrf-1");
    server.onCall("POST", "/api/ws/ticket", [this](const HttpRequest&) {
      // Numbering the tickets lets a test match each handshake to its request: the second attempt
      // must carry t-2.
      return ScriptedAnswer::json(200, {{"ticket", "t-" + std::to_string(++tickets)}, {"expiresInMs", 30000}});
    });
    server.on("POST", "/api/logs", ScriptedAnswer::json(204, nullptr));
    statuses.push_back(state.status());
    statusWatch = state.changed.connect([this] {
      // The signal also fires for changes of the feed and other values, so a status equal to the
      // last one is not added. The first attempt's Connecting merges with the starting value in
      // the same way.
      if (statuses.empty() || statuses.back() != state.status()) statuses.push_back(state.status());
    });
  }

  std::size_t ticketRequests() const { return server.requestsTo("POST", "/api/ws/ticket").size(); }
  // Live-channel entries the server received in log batches.
  std::vector<json> connectFailureEntries() const {
    std::vector<json> out;
    for (const auto& r : server.requestsTo("POST", "/api/logs")) {
      // Parsed without exceptions: a missing or broken body becomes a discarded value, which the
      // next check skips.
      auto body = json::parse(r.body.value_or(""), nullptr, false);
      // body is not const, so [] on a missing key adds a null, which is no array, and the batch is
      // skipped.
      if (!body.is_object() || !body["entries"].is_array()) continue;
      for (const auto& e : body["entries"]) {
        if (e["context"]["kind"] == "desktop_ws_connect_failed") out.push_back(e);
      }
    }
    return out;
  }
  // Opens the channel with one accepted socket.
  void openChannel() {
    channel.start(true);
    // Lets the ticket answer arrive and the handshake begin without any time passing.
    clock.advance(0);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(sockets.attempts().size(), 1u);
    ASSERT_TRUE(sockets.accept());
    ASSERT_EQ(state.status(), LiveStatus::Open);
  }
  void push(const json& message) { ASSERT_TRUE(sockets.push(message.dump())); }
};

// Builds a ledger message around one event. Members of extra are added to the event or replace its
// defaults, so {"identity": "T-1"} adds an identity; callers tell their events apart by id.
json ledger(const std::string& id, const std::string& type, json extra = json::object()) {
  json e = {{"id", id}, {"index", 1}, {"type", type}, {"occurredAt", "2025-12-15T12:00:00Z"}};
  e.update(extra);
  return {{"kind", "ledger"}, {"event", e}};
}

// --- connection loop ------------------------------------------------------------------------

TEST_F(ChannelFixture, WaitsGrowFromHalfASecondToTenSecondsWithAFreshTicketForEveryAttempt) {
  // The single scripted reply serves every attempt, so no handshake succeeds and the step keeps
  // growing.
  sockets.script({Reply::fail("Connection refused")});
  channel.start(true);
  clock.advance(90'000);

  const auto& attempts = sockets.attempts();
  // Eight waits need nine attempts, which start at 0, 0.5, 1.5, 3.5, 7.5, 15.5, 25.5, 35.5 and
  // 45.5 s. This has to be an ASSERT because the loop below indexes up to the ninth.
  ASSERT_GE(attempts.size(), 9u);
  const std::vector<std::int64_t> expectedWaits = {500, 1000, 2000, 4000, 8000, 10000, 10000, 10000};
  for (std::size_t i = 0; i < expectedWaits.size(); ++i) {
    EXPECT_EQ(attempts[i + 1].atMs - attempts[i].atMs, expectedWaits[i]) << "wait before attempt " << i + 2;
  }
  ASSERT_EQ(ticketRequests(), attempts.size()) << "one ticket before every attempt";
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(attempts[i].url, "ws://srv:3000/api/ws");
    // Stops the test here if the header is missing, before the next line dereferences the pointer.
    ASSERT_NE(attempts[i].header("x-ws-ticket"), nullptr);
    EXPECT_EQ(*attempts[i].header("x-ws-ticket"), "t-" + std::to_string(i + 1)) << "each ticket is used once";
    ASSERT_NE(attempts[i].header("Origin"), nullptr);
    EXPECT_EQ(*attempts[i].header("Origin"), "varnell://localhost");
  }
  const auto ticket = server.requestsTo("POST", "/api/ws/ticket").front();
  bool antiForgery = false;
  for (const auto& [k, v] : ticket.headers) antiForgery = antiForgery || (k == "X-CSRF-Token" && v == "csrf-1");
  EXPECT_TRUE(antiForgery) << "the ticket request goes through the request layer";
  // The last attempt failed at 85.5 s and the next is due at 95.5 s, so 90 s falls inside a wait.
  EXPECT_EQ(state.status(), LiveStatus::Closed);
  // The value that seeded the list stands for the first attempt's Connecting, which is why the
  // count equals the attempts without an extra one.
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), LiveStatus::Connecting), std::ptrdiff_t(attempts.size()))
      << "connecting during every attempt, closed during every wait";
  EXPECT_EQ(std::count(statuses.begin(), statuses.end(), LiveStatus::Closed), std::ptrdiff_t(attempts.size()));
}

TEST_F(ChannelFixture, RefusedTicketsBackOffTheSameWayAndNeverOpenASocket) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
  };
  // Three ways to end up without a ticket: an error status, no HTTP answer at all, and a 200 whose
  // ticket is a number, which nonEmptyText() reads as absent.
  const std::vector<Case> cases = {
      {"session expired", ScriptedAnswer::json(401, {{"error", "Not signed in"}})},
      {"server down", ScriptedAnswer::error("Could not connect to srv: Connection refused")},
      {"no ticket in the answer", ScriptedAnswer::json(200, {{"ticket", 17}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own set, so the backoff step, the request count and the log limit start
    // afresh.
    testing::VirtualClock clock2{kStart};
    testing::ScriptedTransport server2{clock2};
    ApiClient api2{server2};
    api2.setServerBaseUrl("https://srv.example");
    ClientLog log2{clock2, api2};
    LiveState state2;
    // Left empty: no socket opens in these cases, so no frame is dispatched.
    LiveRoutes routes2;
    FakeWebSocketClient sockets2{clock2};
    LiveChannel channel2{api2, sockets2, clock2, log2, state2, routes2};
    server2.on("POST", "/api/ws/ticket", c.answer);
    server2.on("POST", "/api/logs", ScriptedAnswer::json(204, nullptr));

    channel2.start(true);
    // Just past the sixth request at 15.5 s; the seventh is not due before 25.5 s.
    clock2.advance(15'600);
    EXPECT_EQ(server2.requestsTo("POST", "/api/ws/ticket").size(), 6u) << "tickets at 0, 0.5, 1.5, 3.5, 7.5 and 15.5 s";
    EXPECT_TRUE(sockets2.attempts().empty());
    EXPECT_EQ(state2.status(), LiveStatus::Closed);

    // Ends at 20.6 s, still before the seventh request, so the log can only speak of the six
    // failures above.
    clock2.advance(5000);
    auto batches = server2.requestsTo("POST", "/api/logs");
    ASSERT_EQ(batches.size(), 1u);
    auto entries = json::parse(*batches[0].body)["entries"];
    ASSERT_EQ(entries.size(), 1u) << "one entry for six failures within a minute";
    // The address is logged although no socket was tried, because onTicket() sets it before
    // looking at the answer.
    EXPECT_EQ(entries[0]["context"]["url"], "wss://srv.example/api/ws");
  }
}

TEST_F(ChannelFixture, AnOpenResetsTheWaitAndTheStatusFollowsTheConnection) {
  // No reply is scripted in this test, so each handshake stays pending until the test accepts or
  // fails it.
  channel.start(true);
  clock.advance(0);
  ASSERT_TRUE(sockets.fail("Connection refused"));
  // Exactly the first wait; with the 1000 ms after the second failure, the third attempt starts at
  // 1.5 s.
  clock.advance(500);
  ASSERT_TRUE(sockets.fail("Connection refused"));
  clock.advance(1000);
  ASSERT_EQ(sockets.attempts().size(), 3u);
  ASSERT_TRUE(sockets.accept());
  EXPECT_EQ(channel.backoffStep(), 0);
  clock.advance(120'000);  // a quiet open socket stays as it is
  ASSERT_EQ(sockets.attempts().size(), 3u);

  ASSERT_TRUE(sockets.closeFromServer("going away"));
  EXPECT_EQ(state.status(), LiveStatus::Closed);
  // One millisecond short of the wait and then exactly at it, which pins the wait to 500 ms from
  // both sides.
  clock.advance(499);
  EXPECT_EQ(sockets.attempts().size(), 3u);
  clock.advance(1);
  ASSERT_EQ(sockets.attempts().size(), 4u) << "after an open the first wait is 0.5 s again";
  ASSERT_TRUE(sockets.fail("Connection refused"));
  // The step grows again from its reset, so this second wait is 1000 ms and 999 ms is still too
  // early.
  clock.advance(999);
  EXPECT_EQ(sockets.attempts().size(), 4u);
  clock.advance(1);
  EXPECT_EQ(sockets.attempts().size(), 5u);

  // Ten entries for five attempts: two fail, the third opens and is then closed, the fourth fails
  // and the fifth is still connecting.
  const std::vector<LiveStatus> expected = {LiveStatus::Connecting, LiveStatus::Closed, LiveStatus::Connecting,
                                            LiveStatus::Closed,     LiveStatus::Connecting, LiveStatus::Open,
                                            LiveStatus::Closed,     LiveStatus::Connecting, LiveStatus::Closed,
                                            LiveStatus::Connecting};
  EXPECT_EQ(statuses, expected);
}

TEST_F(ChannelFixture, ConnectFailuresAreLoggedAtMostOnceAMinute) {
  sockets.script({Reply::fail("Connection refused")});
  channel.start(true);
  clock.advance(150'000);
  clock.advance(5'000);  // the last batch leaves 4 s after its entry

  // Failures at 0, 0.5, 1.5, 3.5, 7.5, 15.5, 25.5, … 125.5, 135.5, 145.5 s: the entries are those
  // more than a minute after the previous entry.
  const auto entries = connectFailureEntries();
  ASSERT_EQ(entries.size(), 3u);
  // After the entry at 0, the failure at 55.5 s falls within the minute and the one at 65.5 s is
  // logged. The failure at 125.5 s comes exactly 60 000 ms later, which the strict comparison
  // still drops, so the third entry waits until 135.5 s.
  const std::vector<std::int64_t> at = {0, 65'500, 135'500};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(i);
    // The entry carries the wall-clock time of the failure, not of the batch that delivered it.
    EXPECT_EQ(entries[i]["at"], isoUtc(kStart + at[i]));
    EXPECT_EQ(entries[i]["level"], "error");
    EXPECT_EQ(entries[i]["message"], "desktop live-feed connect failed: Connection refused");
    EXPECT_EQ(entries[i]["context"]["url"], "ws://srv:3000/api/ws");
  }
}

TEST_F(ChannelFixture, StoppingDuringTheTicketRequestDropsTheAnswerAndNeverReconnects) {
  // Replaces the fixture's immediate answer with one that takes 1000 ms, so the stop at 400 ms
  // falls inside the request.
  server.onCall("POST", "/api/ws/ticket", [this](const HttpRequest&) {
    return ScriptedAnswer::json(200, {{"ticket", "t-" + std::to_string(++tickets)}}, 1000);
  });
  channel.start(true);
  clock.advance(400);
  channel.stop();
  EXPECT_EQ(server.inFlight(), 0u) << "the ticket request is cancelled";
  // Well past both the answer's due time and the longest wait, so a late answer or a reconnection
  // would show in the counts below.
  clock.advance(60'000);
  EXPECT_EQ(ticketRequests(), 1u);
  EXPECT_TRUE(sockets.attempts().empty());
  EXPECT_EQ(state.status(), LiveStatus::Closed);
}

TEST_F(ChannelFixture, StoppingDuringTheHandshakeClosesTheSocketThatWouldHaveOpened) {
  channel.start(true);
  // The ticket has arrived by now, and with no scripted reply the handshake stays open for the
  // stop to interrupt.
  clock.advance(0);
  ASSERT_EQ(sockets.attempts().size(), 1u);
  channel.stop();
  EXPECT_TRUE(sockets.closedByClient(0));
  // A false return means that the fake has no attempt left to accept.
  EXPECT_FALSE(sockets.accept()) << "nothing reaches the channel after the stop";
  clock.advance(60'000);
  EXPECT_EQ(sockets.attempts().size(), 1u);
  EXPECT_EQ(ticketRequests(), 1u);
  EXPECT_EQ(state.status(), LiveStatus::Closed);
  // A deliberate stop does not pass through onFailure(), so it leaves no log entry.
  EXPECT_TRUE(connectFailureEntries().empty());
}

TEST_F(ChannelFixture, StoppingAnOpenChannelKeepsWhatItShowedAndStaysDown) {
  openChannel();
  // Gives the state one value of each sort to keep: the occupancy from the greeting and a feed
  // entry from the event.
  push({{"kind", "hello"}, {"occupancy", {{"count", 31}, {"capacity", 120}, {"free", 89}, {"full", false}}}});
  push(ledger("ev-1", "vehicle_entry", {{"identity", "T-1"}}));
  channel.stop();
  EXPECT_TRUE(sockets.closedByClient(0));
  EXPECT_EQ(sockets.liveCount(), 0u);
  clock.advance(60'000);
  EXPECT_EQ(sockets.attempts().size(), 1u);
  EXPECT_EQ(state.status(), LiveStatus::Closed);
  // Guards the dereference that follows, since the occupancy can be absent.
  ASSERT_TRUE(state.occupancy());
  EXPECT_EQ(state.occupancy()->count, 31);
  EXPECT_EQ(state.feed().size(), 1u);

  // Lost connections keep the values too, and a restart builds on them.
  channel.start(true);
  clock.advance(0);
  ASSERT_TRUE(sockets.accept());
  ASSERT_TRUE(sockets.closeFromServer());
  // Nothing was pushed on the second connection, so these values can only come from the first one.
  EXPECT_EQ(state.occupancy()->count, 31);
  EXPECT_EQ(state.feed().size(), 1u);
}

TEST_F(ChannelFixture, ADisabledChannelAsksForNoTicketAndEnablingItConnects) {
  // A disabled start still marks the channel as running, so the start(true) below takes the path
  // that halts and begins anew.
  channel.start(false);
  clock.advance(60'000);
  EXPECT_EQ(ticketRequests(), 0u);
  EXPECT_TRUE(sockets.attempts().empty());
  EXPECT_EQ(state.status(), LiveStatus::Closed);

  channel.start(true);
  clock.advance(0);
  ASSERT_EQ(sockets.attempts().size(), 1u);
  ASSERT_TRUE(sockets.accept());
  channel.start(true);  // the same value again changes nothing
  // A restart would have closed this socket; finding it open shows that start() returned early.
  EXPECT_TRUE(sockets.isOpen());

  // The value differs, so the running channel is halted, and the new start ends before attempt();
  // the ticket count therefore stays at 1.
  channel.start(false);  // the user no longer receives the channel
  EXPECT_TRUE(sockets.closedByClient(0));
  clock.advance(60'000);
  EXPECT_EQ(ticketRequests(), 1u);
  EXPECT_EQ(state.status(), LiveStatus::Closed);
}

// The listener runs inside dispatch(), within the socket's own text callback, so stop() closes and
// releases the connection while that callback is still on the stack.
TEST_F(ChannelFixture, AListenerThatStopsTheChannelFromInsideAFrameIsSafe) {
  openChannel();
  ui::Connection stopper = state.changed.connect([this] {
    // stop() changes the status and so can call this listener again; running_ is false by then,
    // and the second stop() returns at once.
    if (state.feed().size() == 1) channel.stop();
  });
  push(ledger("ev-1", "payment"));
  EXPECT_TRUE(sockets.closedByClient(0));
  // With the socket closed, the second event is not delivered at all.
  EXPECT_FALSE(sockets.push(ledger("ev-2", "payment").dump()));
  clock.advance(30'000);
  EXPECT_EQ(sockets.attempts().size(), 1u);
}

// --- messages -------------------------------------------------------------------------------

TEST_F(ChannelFixture, EachMessageKindChangesItsPartOfTheState) {
  using Check = std::function<void(const LiveState&)>;
  struct Case {
    const char* name;
    json message;
    Check check;
  };
  // The cases run in order on one open channel and build on each other: the device update needs
  // the greeting's devices, and the repeated event needs ev-1 and ev-2 in the feed. Moving or
  // removing one can break those after it.
  std::vector<Case> cases = {
      {"hello",
       {{"kind", "hello"},
        {"occupancy", {{"count", 12}, {"capacity", 100}, {"free", 88}, {"full", false}}},
        {"devices", json::array({{{"deviceId", "cam-1"}, {"category", "camera"}, {"state", "ready"}},
                                 {{"deviceId", "prn-1"}, {"category", "printer"}, {"state", "offline"}}})},
        {"lanes", {{"entry", true}, {"exit", false}}},
        {"radar", {{"entry", false}, {"exit", true}}}},
       [](const LiveState& s) {
         EXPECT_EQ(s.occupancy(), (Occupancy{12, 100, 88, false}));
         EXPECT_EQ(s.devices().size(), 2u);
         EXPECT_EQ(s.devices().at("prn-1").state, "offline");
         EXPECT_EQ(s.lanes(), (LaneState{true, false}));
         // The later lane-presence case sends only entry and expects exit to be false, so this
         // value is replaced as a whole, not merged.
         EXPECT_EQ(s.radar(), (LaneState{false, true}));
       }},
      {"device-status",
       {{"kind", "device-status"}, {"event", {{"deviceId", "cam-1"}, {"state", "degraded"}, {"detail", "no frames"}}}},
       [](const LiveState& s) {
         EXPECT_EQ(s.devices().at("cam-1").state, "degraded");
         EXPECT_EQ(s.devices().at("cam-1").detail, "no frames");
         // Still two: the event updated cam-1 from the greeting and added no device.
         EXPECT_EQ(s.devices().size(), 2u);
       }},
      {"lane-status", {{"kind", "lane-status"}, {"lanes", {{"entry", false}, {"exit", true}}}},
       [](const LiveState& s) { EXPECT_EQ(s.lanes(), (LaneState{false, true})); }},
      {"lane-presence", {{"kind", "lane-presence"}, {"radar", {{"entry", true}}}},
       [](const LiveState& s) { EXPECT_EQ(s.radar(), (LaneState{true, false})); }},
      {"ledger payment", ledger("ev-1", "payment", {{"identity", "T-9"}}),
       [](const LiveState& s) {
         // The plate case that follows names the same identity, T-9, and expects its plate on this
         // event.
         ASSERT_EQ(s.feed().size(), 1u);
         EXPECT_EQ(s.feed().front()->id, "ev-1");
         EXPECT_EQ(s.feed().front()->type, "payment");
       }},
      {"plate-recognized", {{"kind", "plate-recognized"}, {"plate", {{"identity", "T-9"}, {"plate", "AB-123-CD"}}}},
       [](const LiveState& s) { EXPECT_EQ(s.feed().front()->plate, "AB-123-CD"); }},
      {"ledger with occupancy",
       [] {
         // The occupancy sits beside the event in the message, not inside it, so it cannot be
         // passed through the helper's extra argument.
         auto m = ledger("ev-2", "vehicle_exit");
         m["occupancy"] = {{"count", 11}, {"capacity", 100}, {"free", 89}, {"full", false}};
         return m;
       }(),
       [](const LiveState& s) {
         EXPECT_EQ(s.occupancy()->count, 11);
         EXPECT_EQ(s.feed().front()->id, "ev-2");
       }},
      {"repeated ledger event", ledger("ev-1", "payment", {{"identity", "T-changed"}}),
       [](const LiveState& s) {
         EXPECT_EQ(s.feed().size(), 2u) << "not duplicated";
         // ev-1 is the older event and so stands at the back; it keeps T-9, which shows that a
         // repeat does not overwrite the first version.
         EXPECT_EQ(s.feed().back()->identity, "T-9");
       }},
      {"printer-status", {{"kind", "printer-status"}, {"printers", json::array()}}, [](const LiveState&) {}},
  };
  // Gives the added events the ids ev-11 to ev-14, clear of ev-1 and ev-2, which would count as
  // repeats.
  int n = 10;
  for (const char* type : {"shift_open", "cash_in", "vehicle_entry", "anomaly"}) {
    // Initialisers in braces are evaluated left to right, so ++n in the message comes before the
    // capture reads n, and both name the same event. The capture holds its own string because the
    // check runs after the loop.
    cases.push_back({type, ledger("ev-" + std::to_string(++n), type),
                     [id = "ev-" + std::to_string(n)](const LiveState& s) { EXPECT_EQ(s.feed().front()->id, id); }});
  }

  openChannel();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    push(c.message);
    clock.advance(10);
    c.check(state);
    EXPECT_TRUE(sockets.isOpen());
  }
}

TEST_F(ChannelFixture, MalformedFramesChangeNothingAndCloseNothing) {
  openChannel();
  // Fills the state first, so that a bad frame which clears or overwrites something is noticed as
  // well as one which adds.
  push({{"kind", "hello"},
        {"occupancy", {{"count", 12}, {"capacity", 100}, {"free", 88}, {"full", false}}},
        {"devices", json::array({{{"deviceId", "cam-1"}, {"state", "ready"}}})},
        {"lanes", {{"entry", true}, {"exit", false}}}});
  push(ledger("ev-1", "payment", {{"identity", "T-1"}}));
  clock.advance(10);

  // Turns the visible state into one JSON value that a single comparison can cover. Devices and
  // feed entries go in as their raw JSON, so a change to any member counts, not just one to the
  // fields a test names.
  auto snapshot = [this] {
    json s;
    s["occupancy"] = state.occupancy() ? state.occupancy()->toJson() : json();
    for (const auto& [id, d] : state.devices()) s["devices"][id] = d.raw;
    for (const auto& e : state.feed()) s["feed"].push_back(e->raw);
    s["lanes"] = state.lanes() ? state.lanes()->toJson() : json();
    s["radar"] = state.radar() ? state.radar()->toJson() : json();
    s["status"] = toString(state.status());
    return s;
  };
  const json before = snapshot();
  // The frames range from broken JSON and values that are not objects, through a missing or
  // unknown kind, to known kinds with unusable content; the last holds bytes that are not UTF-8.
  // In the ledger frame with a null id, the occupancy beside the event must be ignored too.
  const std::vector<std::string> frames = {
      "this is not JSON",
      "{\"kind\": \"ledger\", \"event\": {\"id\": \"ev-9\"",
      "",
      "[]",
      "42",
      "null",
      R"({"no":"kind"})",
      R"({"kind":7})",
      R"({"kind":"bogus","event":{"id":"ev-9"}})",
      R"({"kind":"ledger","event":{"type":"payment","identity":"T-1"}})",
      R"({"kind":"ledger","event":{"id":null,"type":"payment"},"occupancy":{"count":1}})",
      R"({"kind":"ledger","event":"ev-9"})",
      R"({"kind":"ledger"})",
      R"({"kind":"hello","devices":{"cam-2":{"deviceId":"cam-2"}}})",
      R"({"kind":"hello","devices":"cam-2"})",
      R"({"kind":"hello","occupancy":{"count":"12"}})",
      R"({"kind":"hello","occupancy":{"count":13,"capacity":"lots"}})",
      R"({"kind":"hello","lanes":[true,true],"radar":"on"})",
      R"({"kind":"device-status","event":{"state":"offline"}})",
      R"({"kind":"device-status","event":[{"deviceId":"cam-1","state":"offline"}]})",
      R"({"kind":"lane-status","lanes":"busy"})",
      R"({"kind":"lane-status"})",
      R"({"kind":"lane-presence","radar":null})",
      R"({"kind":"plate-recognized","plate":"AB-123"})",
      R"({"kind":"plate-recognized","plate":{"identity":"T-1","plate":42}})",
      R"({"kind":"plate-recognized","plate":{"plate":"AB-123"}})",
      "{\"kind\":\"ledger\",\"event\":{\"id\":\"\xff\xfe\"}}",
  };
  for (const auto& frame : frames) {
    SCOPED_TRACE(frame);
    ASSERT_TRUE(sockets.push(frame));
    clock.advance(10);
    // Compared after each frame, so the trace names the one that changed something.
    EXPECT_EQ(snapshot(), before);
    EXPECT_TRUE(sockets.isOpen());
    EXPECT_FALSE(sockets.closedByClient(0));
  }
  // A valid event at the end shows that frames are still being processed, which an unchanged state
  // alone would not prove.
  push(ledger("ev-2", "payment"));
  EXPECT_EQ(state.feed().front()->id, "ev-2") << "the connection still works after all that";
}

TEST_F(ChannelFixture, TenThousandPushedEventsKeepTheNewestTwoHundred) {
  openChannel();
  // The ids run from ev-0 to ev-9999. With the newest at the front, the 200 that remain end at
  // 9999 - 199 = 9800.
  for (int i = 0; i < 10'000; ++i) push(ledger("ev-" + std::to_string(i), "vehicle_entry"));
  clock.advance(10);
  ASSERT_EQ(state.feed().size(), 200u);
  EXPECT_EQ(state.feed().front()->id, "ev-9999");
  EXPECT_EQ(state.feed().back()->id, "ev-9800");
}

TEST(LiveChannelAddress, SchemeBecomesTheSocketScheme) {
  EXPECT_EQ(LiveChannel::socketUrlFor("http://srv:3000"), "ws://srv:3000/api/ws");
  EXPECT_EQ(LiveChannel::socketUrlFor("https://parking.example/"), "wss://parking.example/api/ws");
  // The scheme is matched whatever its case and written in lower case, while the host keeps its
  // capitals and its port.
  EXPECT_EQ(LiveChannel::socketUrlFor("HTTPS://Parking.Example:8443"), "wss://Parking.Example:8443/api/ws");
  // A path in the server address stays in front of /api/ws.
  EXPECT_EQ(LiveChannel::socketUrlFor("http://10.0.0.5/varnell"), "ws://10.0.0.5/varnell/api/ws");
}

}  // namespace
}  // namespace core
