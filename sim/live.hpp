// The live channel: one-time tickets for the WebSocket upgrade, the connected clients and the
// messages pushed to them. A client that stops reading is dropped once what it has not taken
// off the wire exceeds a limit, so a stalled terminal cannot make the server hold ever more.
#pragma once

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "sim/clock.hpp"

namespace sim {

class Chaos;
using json = nlohmann::json;

class LiveHub {
 public:
  static constexpr std::int64_t kTicketLifetimeMs = 30'000;
  static constexpr std::uint64_t kDefaultBacklogLimit = 1u << 20;  // bytes not yet taken

  explicit LiveHub(const SiteClock& clock) : clock_(clock) {}
  ~LiveHub();
  LiveHub(const LiveHub&) = delete;
  LiveHub& operator=(const LiveHub&) = delete;

  struct Ticket {
    std::string value;
    std::int64_t expiresAtMono;
  };
  Ticket issueTicket(const std::string& username);

  enum class Redeem { Ok, Missing, Unknown, Used, Expired };
  // Marks the ticket used; only the first call for a ticket can answer Ok.
  Redeem redeem(const std::string& ticket);
  static const char* describe(Redeem r);

  // Takes a freshly opened connection: sends `hello` and adds it to the broadcast list.
  void attach(SoupWebsocketConnection* conn, SoupServerMessage* msg);
  void broadcast(const json& message);
  void closeAll();

  std::size_t clientCount() const { return clients_.size(); }
  std::uint64_t messagesSent() const { return messagesSent_; }
  std::uint64_t clientsDropped() const { return clientsDropped_; }
  void setBacklogLimit(std::uint64_t bytes) { backlogLimit_ = bytes; }

  std::function<json()> helloMessage;

  // Chaos may reset the clients, repeat a message or hold it back until the next one.
  void setChaos(Chaos* chaos) { chaos_ = chaos; }
  // Sends a message that chaos held back, if any.
  void flushHeld();

 private:
  struct Client {
    SoupWebsocketConnection* conn = nullptr;
    GSocket* socket = nullptr;
    std::uint64_t bytesQueued = 0;  // frames handed to the connection, headers included
    std::uint64_t ackedAtOpen = 0;
    gulong closedHandler = 0;
  };

  bool send(Client& c, const std::string& text);
  void sendToAll(const std::string& text);
  std::uint64_t backlog(const Client& c) const;
  void drop(std::size_t index, bool closeConnection);
  static void onClosed(SoupWebsocketConnection* conn, gpointer self);
  void pruneTickets();

  const SiteClock& clock_;
  std::map<std::string, std::pair<std::int64_t, bool>> tickets_;  // value → (expiry, used)
  std::vector<Client> clients_;
  std::uint64_t backlogLimit_ = kDefaultBacklogLimit;
  std::uint64_t messagesSent_ = 0;
  std::uint64_t clientsDropped_ = 0;
  Chaos* chaos_ = nullptr;
  std::optional<std::string> held_;
};

}  // namespace sim
