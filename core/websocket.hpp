// The WebSocket client the core uses. The shell implements it on libsoup 3; tests use a scripted
// one. Everything is delivered on the main loop, one callback at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/http.hpp"

namespace core {

// What a connection reports. Each connection reports at most one of onClosed and onError, and
// nothing after it:
// - onOpen: the handshake succeeded; text frames may follow.
// - onText: one text frame, in arrival order (binary frames are not reported).
// - onClosed: the connection ended after it had opened (a close frame from the server, or the
//   other side went away); `reason` is the server's close reason when it gave one.
// - onError: the connection could not be opened (refused, unresolved, handshake rejected, an
//   address that is not ws:// or wss://) or broke while open.
struct WebSocketHandlers {
  std::function<void()> onOpen;
  std::function<void(const std::string& text)> onText;
  std::function<void(const std::string& reason)> onClosed;
  std::function<void(const std::string& message)> onError;
};

// The owner's hold on one connection. Closing it (or destroying it) ends the connection without
// any further callback. It may be destroyed from inside any of its own callbacks.
class WebSocketConnection {
 public:
  virtual ~WebSocketConnection() = default;
  virtual void close() = 0;
};

class WebSocketClient {
 public:
  virtual ~WebSocketClient() = default;
  // Starts connecting to `url` (ws:// or wss://) with extra handshake headers (an `Origin` header
  // sets the connection's origin). Never calls a handler before returning.
  virtual std::unique_ptr<WebSocketConnection> connect(const std::string& url, const Headers& headers,
                                                       WebSocketHandlers handlers) = 0;
};

}  // namespace core
