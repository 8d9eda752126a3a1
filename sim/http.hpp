// Requests, answers and routing of the demo site's HTTP interface. Every answer is JSON except a
// snapshot image; every failure is an answer with an `error` text (and `problems` where a body
// did not validate).
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

using json = nlohmann::json;

struct User;
struct AuthSession;

// Thrown by handlers; becomes an answer with the status and a JSON body
// {"error": ..., "problems": [...], ...extra}.
struct HttpError {
  HttpError(int status, std::string error, std::vector<std::string> problems = {},
            json extra = json::object())
      : status(status), error(std::move(error)), problems(std::move(problems)), extra(std::move(extra)) {}

  int status;
  std::string error;
  std::vector<std::string> problems;
  json extra;
};

[[noreturn]] void fail(int status, std::string error, json extra = json::object());

struct Request {
  std::string method;                       // upper case
  std::string path;                         // as received (still percent-encoded)
  std::vector<std::string> segments;        // decoded path segments
  std::map<std::string, std::string> query; // decoded query parameters
  std::map<std::string, std::string> params;   // named segments of the matched route
  std::map<std::string, std::string> headers;  // lower-case names
  std::map<std::string, std::string> cookies;
  std::string body;

  // Set by the dispatcher from the session cookie.
  AuthSession* session = nullptr;
  User* user = nullptr;

  std::optional<std::string> header(const std::string& lowerName) const;
  std::optional<std::string> cookie(const std::string& name) const;
  std::optional<std::string> queryParam(const std::string& name) const;
  const std::string& param(const std::string& name) const;

  // The body as a JSON object. Malformed JSON or another JSON kind answers 400.
  const json& jsonBody();
  // Overwrites the text of a field of the parsed body with zero bytes (a password once read).
  void wipeField(const char* name);

 private:
  std::optional<json> parsed_;
};

// A body sent in pieces of `chunkBytes`, `intervalMs` apart (0: one after the other at once).
// With `cutAfterBytes` the connection closes once that many bytes of the body went out, while
// the Content-Length still promises the whole body.
struct Streaming {
  std::size_t chunkBytes = 16 * 1024;
  unsigned intervalMs = 0;
  std::optional<std::size_t> cutAfterBytes;
};

struct Response {
  int status = 200;
  json body = json::object();
  // When set, sent as is with `contentType` instead of the JSON body.
  std::optional<std::string> raw;
  std::string contentType = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;
  // When set, `raw` goes out in pieces (see Streaming).
  std::optional<Streaming> streaming;
  // When set, the answer goes out once the site clock has moved on this many milliseconds.
  std::optional<std::int64_t> afterSiteMs;

  static Response ok(json body) {
    Response r;
    r.body = std::move(body);
    return r;
  }
};

// Reads the fields of a JSON body, collecting every problem, then answers 400 with all of them.
class Fields {
 public:
  explicit Fields(const json& body) : body_(body) {}

  std::string string(const char* name, bool allowEmpty = false);
  std::optional<std::string> optString(const char* name);
  std::int64_t integer(const char* name, std::int64_t min, std::int64_t max);
  std::optional<std::int64_t> optInteger(const char* name, std::int64_t min, std::int64_t max);
  double number(const char* name, double min, double max);
  std::optional<bool> optBool(const char* name);
  std::optional<std::vector<std::string>> optStringList(const char* name);
  bool has(const char* name) const;

  // Answers 400 ("invalid request") with the problems when there are any.
  void done() const;

 private:
  const json& body_;
  std::vector<std::string> problems_;
};

enum class Access { Public, SignedIn };

struct Route {
  std::string method;
  std::vector<std::string> pattern;  // literal segments, or ":name" for a captured segment
  Access access = Access::SignedIn;
  std::optional<std::string> permission;
  bool csrfExempt = false;
  std::function<Response(Request&)> handler;
};

class Router {
 public:
  // `path` like "/api/session/:identity".
  void add(std::string method, std::string_view path, Access access,
           std::optional<std::string> permission, std::function<Response(Request&)> handler,
           bool csrfExempt = false);

  struct Match {
    const Route* route = nullptr;
    bool pathKnown = false;  // some route has the path, perhaps for another method
    std::vector<std::string> allowed;
  };
  Match match(const std::string& method, const std::vector<std::string>& segments,
              std::map<std::string, std::string>& params) const;

 private:
  std::vector<Route> routes_;
};

std::vector<std::string> splitPath(std::string_view path);  // decoded segments; empty ones dropped
std::string trim(std::string_view s);

}  // namespace sim
