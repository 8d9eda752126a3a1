// All traffic with the server's HTTP API: one operation, `request`, that resolves the path
// against the server address, carries the anti-forgery header, and turns every answer outside
// 200–299 into an ApiError.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/http.hpp"
#include "ui/signal.hpp"

namespace core {

// A failed call. An HTTP answer outside 200–299 carries its status, the server's `error` text
// as message (else "<path>: <status>"), its `problems` and the whole body. A transport failure
// (no answer at all) has status 0 and the transport's own message.
struct ApiError {
  std::string message;
  int status = 0;
  std::optional<std::vector<std::string>> problems;
  nlohmann::json body = nlohmann::json::object();
  bool transport = false;

  // The message, followed by ": " and the problems joined with "; " when there are any.
  std::string withProblems() const;
};

// The parsed answer (null for 204), or the failure.
struct ApiResult {
  nlohmann::json value;
  std::optional<ApiError> error;
  // The answer's own text (a good JSON answer only): what `value` no longer keeps, the order in
  // which the server wrote an object's members.
  std::shared_ptr<const std::string> text = {};
  bool ok() const { return !error.has_value(); }
};

using ApiCallback = std::function<void(ApiResult)>;

// The error of an answer outside 200–299, read as `request` reads it: the body's `error` text as
// message (else "<path>: <status>"), its `problems`, and the body (an empty object when it is
// not a JSON object). Also for answers that arrive by other ways than `request` (a download).
ApiError errorOfAnswer(const std::string& path, int status, const std::string& body);

struct RequestOptions {
  std::string method = "GET";
  Headers headers;
  std::optional<std::string> body;  // JSON text
};

// What the client log needs to hear about a failed request (everything but 401).
struct RequestFailure {
  std::string method;
  std::string path;
  int status = 0;
  std::string errorText;  // the server's `error`, may be empty
  // The answer's X-Request-Id when the server names its own, else the one the terminal sent.
  std::string requestId;
};

class ApiClient {
 public:
  explicit ApiClient(HttpTransport& http);

  void setServerBaseUrl(const std::string& url);
  const std::string& serverBaseUrl() const { return base_; }

  void setCsrfToken(std::string token) { csrf_ = std::move(token); }
  // Takes the token from a sign-in or session answer when present and not empty.
  void takeCsrfTokenFrom(const nlohmann::json& answer);
  const std::string& csrfToken() const { return csrf_; }

  // Sends the request with an X-Request-Id unique in the run (a failure's log entry names it, so
  // the server's own log can be matched); `done` runs once on the loop unless it is cancelled.
  RequestId request(const std::string& path, RequestOptions options, ApiCallback done);
  RequestId get(const std::string& path, ApiCallback done);
  RequestId send(const std::string& method, const std::string& path, const nlohmann::json& body, ApiCallback done);
  void cancel(RequestId id) { http_.cancel(id); }

  // Every failed answer except 401 (the client log listens).
  ui::Signal<const RequestFailure&> requestFailed;

  HttpTransport& transport() { return http_; }

 private:
  HttpTransport& http_;
  std::string base_;
  std::string csrf_;
  std::string runTag_;  // random, per run: ids of two terminals do not meet
  std::uint64_t sent_ = 0;
};

// --- conventions shared by every endpoint wrapper -------------------------------------------

// Percent-encodes a value for a path segment or a query value (RFC 3986 unreserved kept).
std::string urlEncode(const std::string& value);
// "?a=1&b=x%20y" from the parameters that are set: empty texts and zero numbers are left out.
// Parameters keep the order given.
using QueryParam = std::pair<std::string, std::optional<std::string>>;
std::string queryString(const std::vector<QueryParam>& params);
QueryParam param(std::string name, const std::string& value);
QueryParam param(std::string name, const char* value);
QueryParam param(std::string name, long long value);
QueryParam param(std::string name, const std::optional<std::string>& value);
// A till selector, left out for the default till when asked.
QueryParam tillParam(const std::string& till, bool omitDefault);

// Runs a callback only while its owner lives: views hold a Lifetime and wrap the callbacks of
// their requests, so an answer that arrives after the view went changes nothing.
class Lifetime {
 public:
  Lifetime() : alive_(std::make_shared<bool>(true)) {}
  ~Lifetime() { *alive_ = false; }
  Lifetime(const Lifetime&) = delete;
  Lifetime& operator=(const Lifetime&) = delete;

  template <class Fn>
  auto wrap(Fn fn) {
    return [weak = std::weak_ptr<bool>(alive_), fn = std::move(fn)](auto&&... args) mutable {
      auto alive = weak.lock();
      if (alive && *alive) fn(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  std::shared_ptr<bool> alive_;
};

}  // namespace core
