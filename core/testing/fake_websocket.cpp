/*
 * Plays a WebSocket in memory. connect records the attempt, keeps a shared Conn and returns a
 * Handle to the owner; the test's calls or a scripted reply on the clock then drive that Conn.
 * Once ended, a Conn stays ended. Handlers are copied out before they are called, because a
 * handler may close the connection, and end clears them.
 */
#include "core/testing/fake_websocket.hpp"

#include <strings.h>

namespace core::testing {

class FakeWebSocketClient::Handle : public WebSocketConnection {
 public:
  explicit Handle(std::shared_ptr<Conn> conn) : conn_(std::move(conn)) {}
  // Dropping the handle counts as a close by the client.
  ~Handle() override { close(); }
  void close() override {
    // If the server side ended it first, closedByClient stays false.
    if (conn_->ended) return;
    conn_->closedByClient = true;
    end(*conn_);
  }

 private:
  std::shared_ptr<Conn> conn_;
};

const std::string* FakeWebSocketClient::Attempt::header(const std::string& name) const {
  // The returned pointer refers into this Attempt and must not outlive it.
  for (const auto& [k, v] : headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return &v;
  }
  return nullptr;
}

void FakeWebSocketClient::script(std::vector<Reply> replies) {
  script_.assign(replies.begin(), replies.end());
}

void FakeWebSocketClient::end(Conn& c) {
  c.ended = true;
  c.open = false;
  c.handlers = {};
}

std::unique_ptr<WebSocketConnection> FakeWebSocketClient::connect(const std::string& url, const Headers& headers,
                                                                  WebSocketHandlers handlers) {
  attempts_.push_back(Attempt{url, headers, clock_.monotonicMs()});
  auto conn = std::make_shared<Conn>();
  conn->handlers = std::move(handlers);
  conns_.push_back(conn);

  Reply reply;
  if (!script_.empty()) {
    reply = script_.front();
    // The last reply stays queued: with fail then open, the first attempt fails and all later ones
    // open.
    if (script_.size() > 1) script_.pop_front();
  }
  if (reply.kind != Reply::Kind::Hang) {
    // Held weakly, so a pending reply does not keep the connection alive.
    std::weak_ptr<Conn> weak = conn;
    clock_.schedule(reply.delayMs, [weak, reply] {
      auto c = weak.lock();
      // An owner that closes at 20 ms never sees a reply due at 50 ms.
      if (!c || c->ended) return;
      if (reply.kind == Reply::Kind::Open) {
        c->open = true;
        auto fn = c->handlers.onOpen;
        if (fn) fn();
      } else {
        auto fn = c->handlers.onError;
        // Ended before the callback, so a handler that reconnects finds this connection already
        // finished.
        end(*c);
        if (fn) fn(reply.message);
      }
    });
  }
  return std::make_unique<Handle>(conn);
}

std::shared_ptr<FakeWebSocketClient::Conn> FakeWebSocketClient::latest() const {
  // Looks only at the newest connection, even if an older one is still live.
  if (conns_.empty() || conns_.back()->ended) return nullptr;
  return conns_.back();
}

bool FakeWebSocketClient::accept() {
  auto c = latest();
  if (!c || c->open) return false;
  c->open = true;
  auto fn = c->handlers.onOpen;
  if (fn) fn();
  return true;
}

bool FakeWebSocketClient::push(const std::string& text) {
  auto c = latest();
  if (!c || !c->open) return false;
  auto fn = c->handlers.onText;
  if (fn) fn(text);
  return true;
}

bool FakeWebSocketClient::closeFromServer(std::string reason) {
  auto c = latest();
  if (!c || !c->open) return false;
  auto fn = c->handlers.onClosed;
  end(*c);
  if (fn) fn(reason);
  return true;
}

bool FakeWebSocketClient::fail(std::string message) {
  auto c = latest();
  // Unlike closeFromServer, this also works before the handshake is accepted.
  if (!c) return false;
  auto fn = c->handlers.onError;
  end(*c);
  if (fn) fn(message);
  return true;
}

bool FakeWebSocketClient::isOpen() const {
  auto c = latest();
  return c && c->open;
}

bool FakeWebSocketClient::closedByClient(std::size_t index) const {
  return index < conns_.size() && conns_[index]->closedByClient;
}

std::size_t FakeWebSocketClient::liveCount() const {
  std::size_t n = 0;
  for (const auto& c : conns_) n += !c->ended;
  return n;
}

}  // namespace core::testing
