// A real HTTP server on 127.0.0.1 (ephemeral port) for tests of the native clients and of the
// core: tests script its answers per route and assert on the requests it received.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include "core/http.hpp"

namespace shell::testing {

struct ReceivedRequest {
  std::string method;
  std::string path;   // as sent on the wire, percent-encoding kept
  std::string query;  // without the "?"; empty when there is none
  core::Headers headers;
  std::string body;

  const std::string* header(const std::string& name) const;  // case-insensitive
  // The body parsed as JSON; null when it is not JSON.
  nlohmann::json json() const;
};

struct ServerResponse {
  int status = 200;
  core::Headers headers;
  std::string body;
  std::string contentType = "application/json";
  int delayMs = 0;           // answer only after this long
  bool neverAnswer = false;  // keep the client waiting until the server is destroyed
  bool hangUp = false;       // close the connection after reading the request, without answering

  static ServerResponse json(int status, const nlohmann::json& body);
  static ServerResponse text(int status, std::string body,
                             std::string contentType = "text/plain; charset=utf-8");
};

using RouteHandler = std::function<ServerResponse(const ReceivedRequest&)>;

class LoopbackServer {
 public:
  // Listens at once; its sources run on the thread-default main context of the caller.
  LoopbackServer();
  ~LoopbackServer();

  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  // "http://127.0.0.1:<port>", without a trailing slash.
  std::string baseUrl() const;
  int port() const { return port_; }

  // Answers `method` (exact, "*" for any) on `path` (exact, or a prefix when it ends in "*").
  // A later route for the same method and path replaces the earlier one. Requests that match no
  // route are answered 404 {"error":"not found"}.
  void route(std::string method, std::string path, RouteHandler handler);
  // Shorthand for a fixed answer.
  void route(std::string method, std::string path, ServerResponse response);

  // Every request received so far, in order of arrival (unmatched ones included).
  std::vector<ReceivedRequest> requests() const;
  std::size_t requestCount() const;
  void clearRequests();

 private:
  struct Route {
    std::string method;
    std::string path;
    RouteHandler handler;
  };
  struct Delayed;

  static void onRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                        gpointer self);
  static gboolean onDelayElapsed(gpointer data);
  static void respond(SoupServerMessage* msg, const ServerResponse& response);

  SoupServer* server_ = nullptr;
  GMainContext* context_ = nullptr;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<Route> routes_;
  std::vector<ReceivedRequest> received_;
  std::vector<Delayed*> delayed_;
  std::vector<SoupServerMessage*> parked_;
};

// Iterates the thread-default main context until `done()` holds or `timeoutMs` have passed;
// returns `done()`.
bool runLoopUntil(const std::function<bool()>& done, int timeoutMs);

// Iterates the thread-default main context for `ms` milliseconds.
void runLoopFor(int ms);

}  // namespace shell::testing
