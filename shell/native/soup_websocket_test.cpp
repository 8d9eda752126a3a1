/*
 * Drives SoupWebSocketClient against a real libsoup server in the same process. Both sides run on
 * the test's main loop, so nothing travels until runLoopUntil or runLoopFor turns it. Recorder
 * writes each callback down as a string, which lets a test compare the whole sequence, and
 * SocketServer keeps the handshake headers and connections of the other side. After the expected
 * events several tests run the loop a little longer, so that a surplus report would show up.
 */
#include "shell/native/soup_websocket.hpp"

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "shell/native/soup_transport.hpp"
#include "shell/testing/loopback_server.hpp"

namespace shell {
namespace {

using testing::runLoopFor;
using testing::runLoopUntil;

// A WebSocket server on 127.0.0.1 (ephemeral port) at /ws. It records each handshake's headers
// and, once a client is connected, does what the test asks.
class SocketServer {
 public:
  SocketServer() {
    server_ = soup_server_new(nullptr, nullptr);
    GError* error = nullptr;
    // Port 0 lets the system choose a free port; it is read back from the server's address below.
    if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
      std::string message = error->message;
      g_clear_error(&error);
      throw std::runtime_error("cannot listen: " + message);
    }
    GSList* uris = soup_server_get_uris(server_);
    port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
    // The list and its URIs both belong to the caller, so the port is read before they are freed.
    g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    // Plain requests, and the upgrade request before the handshake: the upgrade goes ahead only
    // when that handler leaves the status unset.
    soup_server_add_handler(server_, nullptr, &SocketServer::onRequest, this, nullptr);
    soup_server_add_handler(server_, "/ws", &SocketServer::onRequest, this, nullptr);
    soup_server_add_websocket_handler(server_, "/ws", nullptr, nullptr, &SocketServer::onSocket, this, nullptr);
  }
  ~SocketServer() {
    for (auto* c : conns_) {
      // A connection may live on after our reference goes, so its "closed" handler, which points
      // at this object, has to be removed first.
      g_signal_handlers_disconnect_by_data(c, this);
      g_object_unref(c);
    }
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }

  std::string url(const std::string& scheme = "ws") const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + "/ws";
  }
  // Same port as the WebSocket address, so "/ws" under this scheme differs from a valid address in
  // the scheme alone.
  std::string httpUrl(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

  // Answers the next upgrades with this status instead of accepting them (0: accept).
  int refuseWith = 0;
  // Runs on the server when a client has connected.
  std::function<void(SoupWebsocketConnection*)> onConnect;

  // Holds refused upgrades too, as the headers are stored before the status is decided.
  std::vector<core::Headers> handshakes;
  // Counts "closed" signals on the server's connections, whichever side began the closing.
  int closedByPeer = 0;
  // Null until a client has connected. The pointer is borrowed; the server object keeps the
  // reference.
  SoupWebsocketConnection* latest() const { return conns_.empty() ? nullptr : conns_.back(); }

  // Names compare without regard to case. The result points into `h`, so it is valid only as long
  // as that list is; null means the header was not sent.
  static const std::string* header(const core::Headers& h, const std::string& name) {
    for (const auto& [k, v] : h) {
      if (g_ascii_strcasecmp(k.c_str(), name.c_str()) == 0) return &v;
    }
    return nullptr;
  }

 private:
  static void collect(const char* name, const char* value, gpointer data) {
    static_cast<core::Headers*>(data)->emplace_back(name, value);
  }
  static void onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable*, gpointer data) {
    auto* self = static_cast<SocketServer*>(data);
    if (std::string(path) == "/login") {
      // Gives the client's session a cookie for the whole host, so that a later handshake to /ws
      // can be seen to carry it.
      soup_message_headers_append(soup_server_message_get_response_headers(msg), "Set-Cookie",
                                  "sid=s3cr3t; Path=/; HttpOnly");
      soup_server_message_set_status(msg, 204, nullptr);
      return;
    }
    if (std::string(path) != "/ws") {
      soup_server_message_set_status(msg, 404, nullptr);
      return;
    }
    core::Headers h;
    soup_message_headers_foreach(soup_server_message_get_request_headers(msg), collect, &h);
    self->handshakes.push_back(std::move(h));
    // Setting a status here stops the upgrade, and the client sees a failed handshake such as HTTP
    // 401.
    if (self->refuseWith) soup_server_message_set_status(msg, static_cast<guint>(self->refuseWith), nullptr);
    // Left unset, libsoup checks the handshake and upgrades.
  }
  static void onSocket(SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* conn, gpointer data) {
    auto* self = static_cast<SocketServer*>(data);
    // The extra reference keeps the connection alive after this handler returns, so tests can send
    // on it and read its close code later.
    self->conns_.push_back(SOUP_WEBSOCKET_CONNECTION(g_object_ref(conn)));
    g_signal_connect(conn, "closed", G_CALLBACK(+[](SoupWebsocketConnection*, gpointer d) {
                       ++static_cast<SocketServer*>(d)->closedByPeer;
                     }),
                     self);
    // Runs last, when the connection is stored and its closing is being counted, so the test's
    // function may close it right away.
    if (self->onConnect) self->onConnect(conn);
  }

  SoupServer* server_ = nullptr;
  int port_ = 0;
  std::vector<SoupWebsocketConnection*> conns_;
};

// Everything a connection reported, in order: "open", "text:<t>", "closed:<reason>", "error:<m>".
struct Recorder {
  std::vector<std::string> events;
  // The handlers point at this recorder, so it must outlive the connection; the tests declare it
  // first for that reason.
  core::WebSocketHandlers handlers() {
    return {[this] { events.push_back("open"); }, [this](const std::string& t) { events.push_back("text:" + t); },
            [this](const std::string& r) { events.push_back("closed:" + r); },
            [this](const std::string& m) { events.push_back("error:" + m); }};
  }
  bool has(const std::string& prefix) const {
    for (const auto& e : events) {
      // Searching backwards from position 0 can only match at the start, which makes this a prefix
      // test.
      if (e.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
};

// One ordinary header and one Origin, because the client passes these to libsoup by different
// routes.
const core::Headers kHandshake = {{"x-ws-ticket", "tkt-0042"}, {"Origin", "varnell://localhost"}};

TEST(SoupWebSocket, HandshakeHeadersArriveAndTextFramesComeInOrder) {
  SocketServer server;
  server.onConnect = [](SoupWebsocketConnection* c) {
    // Four frames, the second of them binary. With "open" the owner should see four events, and
    // the gap must not disturb the order of the texts.
    soup_websocket_connection_send_text(c, R"({"kind":"hello"})");
    soup_websocket_connection_send_binary(c, "\x01\x02", 2);  // not for the terminal
    soup_websocket_connection_send_text(c, "second");
    soup_websocket_connection_send_text(c, "dritë — ç ë");
  };
  SoupWebSocketClient client;
  Recorder rec;
  auto conn = client.connect(server.url(), kHandshake, rec.handlers());
  EXPECT_TRUE(rec.events.empty()) << "nothing is reported before connect returns";
  ASSERT_TRUE(runLoopUntil([&] { return rec.events.size() >= 4; }, 10000));
  // Gives a wrongly forwarded binary frame time to appear.
  runLoopFor(50);
  EXPECT_EQ(rec.events,
            (std::vector<std::string>{"open", R"(text:{"kind":"hello"})", "text:second", "text:dritë — ç ë"}));

  ASSERT_EQ(server.handshakes.size(), 1u);
  const auto& h = server.handshakes[0];
  ASSERT_NE(SocketServer::header(h, "x-ws-ticket"), nullptr);
  EXPECT_EQ(*SocketServer::header(h, "x-ws-ticket"), "tkt-0042");
  // The client leaves Origin out of the appended headers and hands it over separately, so its
  // arrival is checked on its own.
  ASSERT_NE(SocketServer::header(h, "Origin"), nullptr);
  EXPECT_EQ(*SocketServer::header(h, "Origin"), "varnell://localhost");
}

TEST(SoupWebSocket, AServerCloseIsReportedOnceAsClosedWithItsReason) {
  SocketServer server;
  server.onConnect = [](SoupWebsocketConnection* c) {
    soup_websocket_connection_send_text(c, "last words");
    soup_websocket_connection_close(c, SOUP_WEBSOCKET_CLOSE_GOING_AWAY, "server restarting");
  };
  SoupWebSocketClient client;
  Recorder rec;
  auto conn = client.connect(server.url(), kHandshake, rec.handlers());
  // Waiting for either ending lets a wrong one fail at the comparison below instead of running
  // into the timeout.
  ASSERT_TRUE(runLoopUntil([&] { return rec.has("closed:") || rec.has("error:"); }, 10000));
  runLoopFor(50);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"open", "text:last words", "closed:server restarting"}));
  // The link is already inactive and has no connection, so close returns at its first check.
  conn->close();  // after the end: nothing more
  runLoopFor(20);
  EXPECT_EQ(rec.events.size(), 3u);
}

TEST(SoupWebSocket, FailuresToConnectArriveAsErrorsOnTheLoop) {
  SocketServer server;
  server.refuseWith = 401;
  std::string deadPort;
  {
    // The server is destroyed at the end of the block, leaving an address on which it no longer
    // listens.
    SocketServer gone;
    deadPort = gone.url();
  }
  struct Case {
    std::string url;
    const char* expect;  // part of the error message
  };
  const std::vector<Case> cases = {
      {server.url(), "401"},
      {deadPort, ""},
      {server.httpUrl("/ws"), "Only ws and wss"},
      {"ws://", "Invalid"},
      {"", "Invalid address"},
  };
  SoupWebSocketClient client;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    Recorder rec;
    auto conn = client.connect(c.url, kHandshake, rec.handlers());
    // Even an address refused on the spot is reported from the loop, not from within connect.
    EXPECT_TRUE(rec.events.empty());
    ASSERT_TRUE(runLoopUntil([&] { return !rec.events.empty(); }, 10000));
    runLoopFor(20);
    // Exactly one report: a failed connection does not also say that it closed.
    ASSERT_EQ(rec.events.size(), 1u);
    EXPECT_EQ(rec.events[0].rfind("error:", 0), 0u) << rec.events[0];
    EXPECT_NE(rec.events[0].find(c.expect), std::string::npos) << rec.events[0];
  }

  Recorder rec;
  // The line break in the value would start a second header if it were sent.
  auto conn = client.connect(server.url(), {{"x-ws-ticket", "bad\r\nInjected: 1"}}, rec.handlers());
  ASSERT_TRUE(runLoopUntil([&] { return !rec.events.empty(); }, 10000));
  EXPECT_EQ(rec.events[0], "error:Invalid request header");
  // The single handshake is the one answered with 401; the other cases never reached this server's
  // /ws.
  EXPECT_EQ(server.handshakes.size(), 1u) << "a header that could split the request is never sent";
}

TEST(SoupWebSocket, ClosingByTheOwnerEndsTheConnectionWithoutAnotherWord) {
  SocketServer server;
  SoupWebSocketClient client;
  Recorder rec;
  auto conn = client.connect(server.url(), kHandshake, rec.handlers());
  ASSERT_TRUE(runLoopUntil([&] { return rec.has("open"); }, 10000));
  conn->close();
  // The owner's close detaches the signals but still lets the closing handshake finish, which is
  // how the server gets to see it.
  ASSERT_TRUE(runLoopUntil([&] { return server.closedByPeer == 1; }, 10000)) << "the server sees the close";
  if (auto* s = server.latest()) {
    EXPECT_EQ(soup_websocket_connection_get_close_code(s), SOUP_WEBSOCKET_CLOSE_NORMAL);
  }
  runLoopFor(50);
  // A close by the owner is not echoed back as "closed:".
  EXPECT_EQ(rec.events, (std::vector<std::string>{"open"}));

  // Closed while still connecting: no report ever arrives, not even the open.
  Recorder early;
  auto pending = client.connect(server.url(), kHandshake, early.handlers());
  // The loop has not run since connect, so the handshake is cancelled before any result can be
  // delivered.
  pending->close();
  runLoopFor(300);
  EXPECT_TRUE(early.events.empty());

  // Dropped from inside its own frame handler: the rest of the frames go nowhere.
  server.onConnect = [](SoupWebsocketConnection* c) {
    // Sent back to back, so "b" and "c" may already be on their way when "a" is handled.
    for (const char* t : {"a", "b", "c"}) soup_websocket_connection_send_text(c, t);
  };
  std::vector<std::string> got;
  std::unique_ptr<core::WebSocketConnection> self;
  core::WebSocketHandlers h;
  h.onText = [&](const std::string& t) {
    got.push_back(t);
    // Destroys the connection that is calling this function. onMessage runs its own copy of the
    // handler and has a hold on the link, so both last until the call returns.
    self.reset();
  };
  // `h` is copied into the call, so the captured `self` is assigned before the loop delivers the
  // first frame.
  self = client.connect(server.url(), kHandshake, h);
  ASSERT_TRUE(runLoopUntil([&] { return !got.empty(); }, 10000));
  runLoopFor(100);
  EXPECT_EQ(got, (std::vector<std::string>{"a"}));
}

TEST(SoupWebSocket, SharingTheHttpSessionSendsItsCookiesWithTheHandshake) {
  SocketServer server;
  SoupHttpTransport http;
  std::optional<core::HttpResult> result;
  http.send(core::HttpRequest{"GET", server.httpUrl("/login"), {}, std::nullopt, std::nullopt},
            [&](core::HttpResult r) { result = std::move(r); });
  ASSERT_TRUE(runLoopUntil([&] { return result.has_value(); }, 10000));

  // The client takes its own reference to the transport's session and with it shares the cookies
  // stored there.
  SoupWebSocketClient client(http.session());
  Recorder rec;
  auto conn = client.connect(server.url(), kHandshake, rec.handlers());
  // Any event will do: the server stores the headers before the handshake can succeed or fail.
  ASSERT_TRUE(runLoopUntil([&] { return !rec.events.empty(); }, 10000));
  ASSERT_EQ(server.handshakes.size(), 1u);
  const std::string* cookie = SocketServer::header(server.handshakes[0], "Cookie");
  // With a session of its own the client would have no cookie to send, and the header would be
  // missing.
  ASSERT_NE(cookie, nullptr);
  EXPECT_NE(cookie->find("sid=s3cr3t"), std::string::npos);
}

}  // namespace
}  // namespace shell
