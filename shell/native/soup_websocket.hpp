// The terminal's WebSocket client on libsoup 3, running asynchronously on the main context of
// the thread that created it. It only receives: text frames are handed to the owner in arrival
// order, binary frames are ignored.
#pragma once

#include <memory>
#include <string>

#include <libsoup/soup.h>

#include "core/websocket.hpp"

namespace shell {

class SoupWebSocketClient : public core::WebSocketClient {
 public:
  // Largest frame accepted; a bigger one ends the connection with an error.
  static constexpr guint64 kMaxFrameBytes = 16u * 1024u * 1024u;
  // Pings keep a quiet connection alive through routers and reveal a dead one.
  static constexpr guint kKeepaliveSeconds = 30;

  // With a session (SoupHttpTransport::session()) the handshakes carry its cookies; without one
  // the client makes a session of its own.
  explicit SoupWebSocketClient(SoupSession* session = nullptr);
  ~SoupWebSocketClient() override;

  SoupWebSocketClient(const SoupWebSocketClient&) = delete;
  SoupWebSocketClient& operator=(const SoupWebSocketClient&) = delete;

  // Only ws:// and wss:// addresses are tried; anything else fails through onError, delivered on
  // the loop like every other result. An `Origin` header becomes the connection's origin.
  std::unique_ptr<core::WebSocketConnection> connect(const std::string& url, const core::Headers& headers,
                                                     core::WebSocketHandlers handlers) override;

 private:
  SoupSession* session_ = nullptr;
};

}  // namespace shell
