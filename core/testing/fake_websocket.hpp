// A WebSocket client for tests: records every connection attempt as the server would see it
// (address and handshake headers) and lets the test play the server: accept or refuse the
// handshake, push text frames, close. Scripted replies arrive on the virtual clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/websocket.hpp"

namespace core::testing {

class FakeWebSocketClient : public WebSocketClient {
 public:
  // What happens to a new connection by itself, `delayMs` after it was asked for.
  struct Reply {
    enum class Kind { Hang, Open, Fail };
    Kind kind = Kind::Hang;
    std::int64_t delayMs = 0;
    std::string message;  // of a failure

    static Reply hang() { return {}; }
    static Reply open(std::int64_t delayMs = 0) { return {Kind::Open, delayMs, {}}; }
    static Reply fail(std::string message, std::int64_t delayMs = 0) { return {Kind::Fail, delayMs, std::move(message)}; }
  };

  struct Attempt {
    std::string url;
    Headers headers;
    std::int64_t atMs = 0;  // the clock's monotonic time of the attempt
    const std::string* header(const std::string& name) const;  // case-insensitive
  };

  explicit FakeWebSocketClient(Clock& clock) : clock_(clock) {}

  // Replies for the next connections, in order; the last one repeats. Without a script every
  // connection hangs until the test acts on it.
  void script(std::vector<Reply> replies);

  std::unique_ptr<WebSocketConnection> connect(const std::string& url, const Headers& headers,
                                               WebSocketHandlers handlers) override;

  const std::vector<Attempt>& attempts() const { return attempts_; }

  // The server's side of the latest connection. Each returns false (and does nothing) when that
  // connection has already ended or its owner closed it.
  bool accept();                               // handshake accepted
  bool push(const std::string& text);          // one text frame
  bool closeFromServer(std::string reason = {});
  bool fail(std::string message);              // refused, or broken while open

  // The latest connection is open and still held by its owner.
  bool isOpen() const;
  // The owner closed connection `index` (in attempt order) itself.
  bool closedByClient(std::size_t index) const;
  // Connections neither ended nor closed by their owner.
  std::size_t liveCount() const;

 private:
  struct Conn {
    WebSocketHandlers handlers;
    bool open = false;
    bool ended = false;
    bool closedByClient = false;
  };
  class Handle;

  std::shared_ptr<Conn> latest() const;
  static void end(Conn& c);

  Clock& clock_;
  std::deque<Reply> script_;
  std::vector<Attempt> attempts_;
  std::vector<std::shared_ptr<Conn>> conns_;
};

}  // namespace core::testing
