// The demo site's HTTP and WebSocket server on libsoup 3, listening on 127.0.0.1 only.
#pragma once

#include <libsoup/soup.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

#include "sim/options.hpp"

namespace sim {

class Sim;
struct Request;
struct Response;
struct BodyStream;
class Chaos;
class ChaosClock;

class SimServer {
 public:
  // Builds the seeded site. Timers and sockets belong to the calling thread's default context.
  explicit SimServer(Options options);
  ~SimServer();
  SimServer(const SimServer&) = delete;
  SimServer& operator=(const SimServer&) = delete;

  // Listens on 127.0.0.1 at the port of the options (0: any free port) and starts the traffic.
  bool listen(std::string* error);
  int port() const { return port_; }
  Sim& sim() { return *sim_; }
  Chaos& chaos() { return *chaos_; }

  // Answers one request as the HTTP handler does (routing, session, anti-forgery, errors).
  // Refused requests are written to the system log (never with their bodies).
  Response dispatch(Request& req);

 private:
  static void onRequest(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                        gpointer self);
  static void onUpgradeRequest(SoupServer*, SoupServerMessage* msg, const char* path,
                               GHashTable* query, gpointer self);
  static void onWebsocket(SoupServer*, SoupServerMessage* msg, const char* path,
                          SoupWebsocketConnection* conn, gpointer self);
  Response route(Request& req);
  void handle(SoupServerMessage* msg, GHashTable* query);
  void write(SoupServerMessage* msg, const Response& res);
  // Runs `fn` after `ms` real milliseconds on the server's context, unless the server goes first.
  void later(unsigned ms, std::function<void()> fn);
  void dropConnection(SoupServerMessage* msg);

  std::unique_ptr<Sim> sim_;
  std::set<BodyStream*> streams_;  // answers still going out in pieces
  std::unique_ptr<Chaos> chaos_;
  std::unique_ptr<ChaosClock> chaosClock_;
  std::set<GSource*> pending_;  // see later()
  SoupServer* server_ = nullptr;
  gulong rawPathHook_ = 0;
  int port_ = 0;
};

}  // namespace sim
