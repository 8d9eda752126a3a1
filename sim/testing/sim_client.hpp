// A client of the demo site on libsoup 3, as a terminal would talk to it: a cookie jar, the
// anti-forgery header from the sign-in, JSON bodies, and the live channel over WebSocket.
// Use it on one thread; it runs on that thread's default main context.
#pragma once

#include <libsoup/soup.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sim::testing {

using json = nlohmann::json;

struct HttpResult {
  int status = 0;
  json body;              // parsed JSON, or null when the body is not JSON
  std::string raw;        // the body as received
  std::string contentType;
  std::vector<std::string> setCookies;
  std::string transportError;  // set when no answer came at all

  std::string error() const {
    return body.is_object() && body.contains("error") && body["error"].is_string()
               ? body["error"].get<std::string>()
               : std::string();
  }
};

class LiveSocket;

class SimClient {
 public:
  explicit SimClient(int port);
  ~SimClient();
  SimClient(const SimClient&) = delete;
  SimClient& operator=(const SimClient&) = delete;

  // Sends `X-CSRF-Token` on every request other than GET and HEAD while `csrf` is not empty.
  std::string csrf;

  HttpResult request(const std::string& method, const std::string& path,
                     const std::optional<std::string>& body = std::nullopt,
                     const std::map<std::string, std::string>& headers = {});
  HttpResult get(const std::string& path) { return request("GET", path); }
  // One field of a GET answer, by value (null when missing): safe to loop over.
  json getField(const std::string& path, const std::string& field) {
    const HttpResult r = get(path);
    return r.body.is_object() && r.body.contains(field) ? r.body[field] : json(nullptr);
  }
  HttpResult post(const std::string& path, const json& body) { return request("POST", path, body.dump()); }
  HttpResult put(const std::string& path, const json& body) { return request("PUT", path, body.dump()); }

  // Signs in and keeps the anti-forgery token of the answer.
  HttpResult signIn(const std::string& username, const std::string& password);
  // The value of a cookie the jar holds for the site, or empty.
  std::string cookie(const std::string& name) const;

  // Opens the live channel with the given ticket header (none: no header). On failure the
  // status of the refused handshake is set and no socket is returned.
  struct Upgrade {
    std::unique_ptr<LiveSocket> socket;
    int status = 0;
    std::string error;
    std::string body;
  };
  Upgrade openLive(const std::optional<std::string>& ticket);

  // Iterates the main context until `done` holds or the guard time passes; returns `done()`.
  static bool pumpUntil(const std::function<bool()>& done, int guardMs = 20000);

  std::string base() const { return base_; }

 private:
  std::string base_;
  SoupSession* session_;
  SoupCookieJar* jar_;
};

// A client signed in as one of the demo users with its demo password; fails the calling test
// (by throwing) when the sign-in is refused.
std::unique_ptr<SimClient> signedIn(int port, const std::string& username);

// A connected live channel that collects what the server sends.
class LiveSocket {
 public:
  explicit LiveSocket(SoupWebsocketConnection* conn);
  ~LiveSocket();

  std::vector<json> messages;  // text frames in arrival order (non-JSON frames as strings)
  bool closed = false;

  // Waits (pumping the main context) for a message of `kind` after index `from`.
  std::optional<json> waitFor(const std::string& kind, std::size_t from = 0, int guardMs = 20000);
  std::size_t count(const std::string& kind) const;
  SoupWebsocketConnection* connection() { return conn_; }

 private:
  SoupWebsocketConnection* conn_;
  gulong messageHandler_ = 0, closedHandler_ = 0;
};

}  // namespace sim::testing
