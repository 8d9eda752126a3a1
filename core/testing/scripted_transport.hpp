// An HTTP transport for view tests: answers come from a script and arrive on the virtual clock;
// every request is recorded as the server would have received it.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/http.hpp"

namespace core::testing {

struct ScriptedAnswer {
  int status = 200;
  std::string body;
  Headers headers;
  std::int64_t delayMs = 0;
  bool never = false;                      // the server never answers
  std::optional<std::string> transportError;  // no HTTP answer at all

  static ScriptedAnswer json(int status, const nlohmann::json& body, std::int64_t delayMs = 0);
  static ScriptedAnswer error(std::string message, std::int64_t delayMs = 0);
  static ScriptedAnswer silent();
};

class ScriptedTransport : public HttpTransport {
 public:
  explicit ScriptedTransport(Clock& clock) : clock_(clock) {}

  // Answers for "METHOD URL-or-path" (the path matches any base address). A queued list is used
  // in order, the last one repeating.
  void on(const std::string& method, const std::string& urlOrPath, ScriptedAnswer answer);
  void onSequence(const std::string& method, const std::string& urlOrPath, std::vector<ScriptedAnswer> answers);
  // Computes the answer from the request.
  void onCall(const std::string& method, const std::string& urlOrPath,
              std::function<ScriptedAnswer(const HttpRequest&)> fn);

  RequestId send(HttpRequest request, std::function<void(HttpResult)> done) override;
  void cancel(RequestId id) override;

  const std::vector<HttpRequest>& requests() const { return requests_; }
  std::vector<HttpRequest> requestsTo(const std::string& method, const std::string& path) const;
  std::size_t inFlight() const { return live_.size(); }

 private:
  struct Route {
    std::deque<ScriptedAnswer> answers;
    std::function<ScriptedAnswer(const HttpRequest&)> fn;
  };
  Route* match(const HttpRequest& r);

  Clock& clock_;
  std::map<std::string, Route> routes_;
  std::vector<HttpRequest> requests_;
  std::map<RequestId, std::vector<TimerId>> live_;
  RequestId next_ = 1;
};

// The path part of a URL ("http://h:1/api/x?y=1" → "/api/x").
std::string pathOf(const std::string& url);

}  // namespace core::testing
