// The HTTP transport the core uses. The shell implements it on libsoup 3 (one session with a
// persistent cookie jar); results are delivered on the main loop, one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace core {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::optional<std::string> body;
  // Limit on the whole request; none unless a caller sets one.
  std::optional<int> timeoutMs;
};

struct HttpResponse {
  int status = 0;
  Headers headers;
  std::string body;
  const std::string* header(const std::string& name) const;  // case-insensitive
};

// No HTTP answer at all: refused, unresolved, timed out, cancelled, a URL that is not http(s).
struct TransportError {
  std::string message;
  bool timedOut = false;
  bool cancelled = false;
};

using HttpResult = std::variant<HttpResponse, TransportError>;
using RequestId = std::uint64_t;

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Sends the request; `done` runs exactly once on the loop, unless the request is cancelled.
  virtual RequestId send(HttpRequest request, std::function<void(HttpResult)> done) = 0;
  // Cancels a request still running; its `done` is not called.
  virtual void cancel(RequestId id) = 0;
};

}  // namespace core
