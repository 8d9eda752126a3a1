/*
 * Keeps the tickets that each open one connection, the list of connected WebSocket clients and at
 * most one held-back message. issueTicket and redeem work on the ticket map; attach puts an open
 * connection on the client list and greets it. broadcast writes a message out once, lets chaos
 * alter its delivery and passes it to sendToAll, which weighs each client's backlog before
 * sending. A client leaves the list through drop, whether it was too slow, closed by itself or the
 * hub is closing.
 */
#include "sim/live.hpp"

#include <linux/tcp.h>
#include <netinet/in.h>
#include <sodium.h>
#include <sys/socket.h>

#include <algorithm>

#include "sim/catalog.hpp"
#include "sim/chaos.hpp"
#include "sim/sim.hpp"

namespace sim {

namespace {

// Each byte becomes two hex digits, so 24 bytes give 48 characters. sodium_bin2hex also writes a
// closing NUL, hence the extra byte that is cut off again.
std::string randomToken(std::size_t bytes) {
  std::vector<unsigned char> buf(bytes);
  randombytes_buf(buf.data(), buf.size());
  std::string out(bytes * 2 + 1, '\0');
  sodium_bin2hex(out.data(), out.size(), buf.data(), buf.size());
  out.resize(bytes * 2);
  return out;
}

// Bytes of the peer's stream that its TCP stack has acknowledged so far.
std::uint64_t bytesAcked(GSocket* socket) {
  if (!socket) return 0;
  struct tcp_info info {};
  socklen_t len = sizeof info;
  if (getsockopt(g_socket_get_fd(socket), IPPROTO_TCP, TCP_INFO, &info, &len) != 0) return 0;
  if (len < offsetof(struct tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) return 0;
  return info.tcpi_bytes_acked;
}

std::uint64_t frameSize(std::size_t payload) {
  // Server frames are not masked: 2 header bytes, plus the extended length.
  return payload + (payload < 126 ? 2 : payload < 65536 ? 4 : 10);
}

}  // namespace

// closeAll also disconnects the closed handlers, which hold a pointer to this hub.
LiveHub::~LiveHub() { closeAll(); }

LiveHub::Ticket LiveHub::issueTicket(const std::string&) {
  pruneTickets();
  Ticket t{randomToken(24), clock_.monotonicMs() + kTicketLifetimeMs};
  tickets_[t.value] = {t.expiresAtMono, false};
  return t;
}

// The ticket is marked used before its expiry is looked at, so a late ticket answers Expired once
// and Used from then on. At exactly the expiry millisecond an unused one still answers Ok.
LiveHub::Redeem LiveHub::redeem(const std::string& ticket) {
  if (ticket.empty()) return Redeem::Missing;
  auto it = tickets_.find(ticket);
  if (it == tickets_.end()) return Redeem::Unknown;
  if (it->second.second) return Redeem::Used;
  it->second.second = true;
  if (clock_.monotonicMs() > it->second.first) return Redeem::Expired;
  return Redeem::Ok;
}

const char* LiveHub::describe(Redeem r) {
  switch (r) {
    case Redeem::Ok: return "ok";
    case Redeem::Missing: return "missing live-channel ticket (x-ws-ticket)";
    case Redeem::Unknown: return "unknown live-channel ticket";
    case Redeem::Used: return "live-channel ticket already used";
    case Redeem::Expired: return "live-channel ticket expired";
  }
  return "invalid ticket";
}

void LiveHub::pruneTickets() {
  // Used and expired tickets are kept a while longer so a replay is still told "already used".
  const std::int64_t cutoff = clock_.monotonicMs() - 10 * kTicketLifetimeMs;
  // A ticket issued at 0 expires at 30000 ms and is erased by the first issueTicket after 330000
  // ms.
  for (auto it = tickets_.begin(); it != tickets_.end();) {
    if (it->second.first < cutoff)
      it = tickets_.erase(it);
    else
      ++it;
  }
}

void LiveHub::attach(SoupWebsocketConnection* conn, SoupServerMessage* msg) {
  Client c;
  c.conn = SOUP_WEBSOCKET_CONNECTION(g_object_ref(conn));
  if (GSocket* s = soup_server_message_get_socket(msg)) c.socket = G_SOCKET(g_object_ref(s));
  // TCP may already count bytes of the handshake reply; backlog subtracts this start value, since
  // bytesQueued counts frames only.
  c.ackedAtOpen = bytesAcked(c.socket);
  // The terminal never sends on the channel; anything large from a client is refused.
  soup_websocket_connection_set_max_incoming_payload_size(conn, 4096);
  c.closedHandler = g_signal_connect(conn, "closed", G_CALLBACK(&LiveHub::onClosed), this);
  clients_.push_back(c);
  if (helloMessage) send(clients_.back(), helloMessage().dump(-1, ' ', false, json::error_handler_t::replace));
}

bool LiveHub::send(Client& c, const std::string& text) {
  if (soup_websocket_connection_get_state(c.conn) != SOUP_WEBSOCKET_STATE_OPEN) return false;
  soup_websocket_connection_send_text(c.conn, text.c_str());
  c.bytesQueued += frameSize(text.size());
  ++messagesSent_;
  return true;
}

// Example: 200 acknowledged at open, 4204 now and 8008 queued leaves 8008 - 4004 = 4004 bytes.
// std::min keeps the unsigned subtraction from wrapping when the count cannot be read and comes
// back as 0.
std::uint64_t LiveHub::backlog(const Client& c) const {
  if (!c.socket) return 0;
  const std::uint64_t acked = bytesAcked(c.socket) - std::min(bytesAcked(c.socket), c.ackedAtOpen);
  return c.bytesQueued > acked ? c.bytesQueued - acked : 0;
}

void LiveHub::broadcast(const json& message) {
  const std::string text = message.dump(-1, ' ', false, json::error_handler_t::replace);
  switch (chaos_ ? chaos_->onLiveMessage() : LiveFault::None) {
    case LiveFault::Reset:
      closeAll();  // the clients reconnect; this message is lost to them, as in a real outage
      return;
    case LiveFault::Reorder:
      // With a message already held, this one falls through: it goes out first and flushHeld sends
      // the older one after it.
      if (!held_) {
        held_ = text;  // goes out after the next message
        return;
      }
      break;
    case LiveFault::Repeat:
      sendToAll(text);
      break;
    case LiveFault::None:
      break;
  }
  sendToAll(text);
  flushHeld();
}

void LiveHub::flushHeld() {
  if (!held_) return;
  const std::string text = std::move(*held_);
  held_.reset();
  sendToAll(text);
}

// The backlog is checked before the message is added, so one message may take a client over the
// limit and a later one drops it. The index moves on only when the client stays, because drop
// shifts the rest down.
void LiveHub::sendToAll(const std::string& text) {
  for (std::size_t i = 0; i < clients_.size();) {
    Client& c = clients_[i];
    if (backlog(c) > backlogLimit_) {
      drop(i, true);
      ++clientsDropped_;
      continue;
    }
    send(c, text);
    ++i;
  }
}

void LiveHub::drop(std::size_t index, bool closeConnection) {
  // Copied, since erase destroys the list's element while its references are still needed. The
  // handler is disconnected before closing so that onClosed cannot change clients_ in the middle
  // of a drop.
  Client c = clients_[index];
  clients_.erase(clients_.begin() + std::ptrdiff_t(index));
  g_signal_handler_disconnect(c.conn, c.closedHandler);
  if (closeConnection && soup_websocket_connection_get_state(c.conn) == SOUP_WEBSOCKET_STATE_OPEN) {
    // Released once the connection reports itself closed.
    g_signal_connect(c.conn, "closed",
                     G_CALLBACK(+[](SoupWebsocketConnection* conn, gpointer) { g_object_unref(conn); }),
                     nullptr);
    soup_websocket_connection_close(c.conn, SOUP_WEBSOCKET_CLOSE_POLICY_VIOLATION,
                                    "client too slow");
    // The close frame would wait behind everything queued for a client that does not read:
    // shut the socket so the connection ends now and its queue is freed.
    if (c.socket) g_socket_shutdown(c.socket, TRUE, TRUE, nullptr);
  } else {
    g_object_unref(c.conn);
  }
  if (c.socket) g_object_unref(c.socket);
}

void LiveHub::onClosed(SoupWebsocketConnection* conn, gpointer self) {
  auto* hub = static_cast<LiveHub*>(self);
  for (std::size_t i = 0; i < hub->clients_.size(); ++i) {
    if (hub->clients_[i].conn == conn) {
      hub->drop(i, false);
      return;
    }
  }
}

void LiveHub::closeAll() {
  while (!clients_.empty()) drop(clients_.size() - 1, true);
}

}  // namespace sim

// ---- HTTP ----

namespace sim {

void registerLiveRoutes(Sim& sim) {
  sim.router().add("POST", "/api/ws/ticket", Access::SignedIn, std::nullopt, [&sim](Request& req) {
    // One of the feed permissions of the site's modules is enough; with none, no ticket is made.
    bool mayListen = false;
    for (const auto& p : feedPermissions(sim.config.modules())) mayListen = mayListen || req.user->can(p);
    if (!mayListen) fail(403, "forbidden: this user does not receive the live channel");
    const auto t = sim.live().issueTicket(req.user->username);
    return Response::ok({{"ticket", t.value}, {"expiresInMs", LiveHub::kTicketLifetimeMs}});
  });
}

}  // namespace sim
