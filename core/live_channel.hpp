// The live channel: one WebSocket to the server's /api/ws that keeps the LiveState current and
// marks the cached answers that a pushed message makes stale. The terminal never sends anything
// on it; every action goes through HTTP.
//
// Connection loop (n, the number of failed attempts since the last open, starts at 0):
// 1. Nothing happens while the channel is stopped.
// 2. The status becomes `connecting`.
// 3. A one-time ticket is asked for with POST /api/ws/ticket through the request layer (cookies
//    and the anti-forgery header ride along), before every attempt. The socket then opens at the
//    server address with http→ws / https→wss and "/api/ws", with the handshake headers
//    `x-ws-ticket` (the ticket) and `Origin` (the interface's own origin, varnell://localhost).
// 4. Open: n = 0, status `open`. Each text frame goes to the live routes on arrival
//    (core/live_routes.hpp: what each kind of message does is the features' table).
// 5. A failed ticket request or connection adds one `error` entry to the client log (kind
//    desktop_ws_connect_failed, with the socket address), at most one per 60 s, and then counts
//    as a close.
// 6. Close: status `closed`; after min(500 · 2^n, 10 000) ms (0.5, 1, 2, 4, 8, then 10 s) n grows
//    by one and the loop starts again at 1.
// Stopping cancels a ticket request or a wait, closes the socket and drops anything that still
// arrives for them; no reconnection follows. The LiveState keeps its values across losses and
// stops.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/api_client.hpp"
#include "core/client_log.hpp"
#include "core/clock.hpp"
#include "core/live_routes.hpp"
#include "core/live_state.hpp"
#include "core/websocket.hpp"

namespace core {

class LiveChannel {
 public:
  // The interface's own application origin, sent as the handshake's Origin header.
  static constexpr const char* kOrigin = "varnell://localhost";
  static constexpr std::int64_t kFirstWaitMs = 500;
  static constexpr std::int64_t kLongestWaitMs = 10'000;
  static constexpr std::int64_t kLogIntervalMs = 60'000;

  // `state` holds the connection's status; `routes` receives every text frame.
  LiveChannel(ApiClient& api, WebSocketClient& sockets, Clock& clock, ClientLog& log, LiveState& state,
              const LiveRoutes& routes);
  ~LiveChannel();
  LiveChannel(const LiveChannel&) = delete;
  LiveChannel& operator=(const LiveChannel&) = delete;

  // Starts the loop when `enabled` (the signed-in user may receive the channel); when not, the
  // channel stays down and the status is `closed`. A running channel started again with the same
  // value goes on as it is; with the other value it is stopped and started anew.
  void start(bool enabled);
  // Ends the channel: no socket, no ticket request, no reconnection; status `closed`.
  void stop();

  bool running() const { return running_; }
  bool enabled() const { return enabled_; }
  // n: waits taken since the socket last opened (0 after an open).
  int backoffStep() const { return step_; }

  // "http://h:3000" → "ws://h:3000/api/ws", "https://h" → "wss://h/api/ws".
  static std::string socketUrlFor(const std::string& serverBaseUrl);
  // The wait before the next attempt at step n: min(500 · 2^n, 10 000) ms.
  static std::int64_t waitAfter(int n);

 private:
  void attempt();
  void onTicket(std::uint64_t generation, ApiResult result);
  void onOpen(std::uint64_t generation);
  void onFrame(std::uint64_t generation, const std::string& text);
  void onFailure(std::uint64_t generation, const std::string& message);
  void onClose(std::uint64_t generation);
  void halt(bool notify);

  ApiClient& api_;
  WebSocketClient& sockets_;
  Clock& clock_;
  ClientLog& log_;
  LiveState& state_;
  const LiveRoutes& routes_;

  bool running_ = false;
  bool enabled_ = false;
  // Identifies the current attempt; anything reported for an older one is dropped.
  std::uint64_t generation_ = 0;
  int step_ = 0;
  TimerId waitTimer_ = 0;
  bool awaitingTicket_ = false;
  std::optional<RequestId> ticketRequest_;
  std::string socketUrl_;
  std::unique_ptr<WebSocketConnection> socket_;
  std::optional<std::int64_t> lastLogMs_;  // monotonic time of the last log entry
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace core
