/*
 * Answers HTTP requests from a table keyed by "METHOD URL-or-path". send() records the request,
 * picks its answer at once and leaves the delivery to a timer on the clock. live_ holds the timers
 * of each request in flight; an answer, a timeout or cancel() removes the entry, and that removal
 * is what limits `done` to one call.
 */
#include "core/testing/scripted_transport.hpp"

namespace core::testing {

ScriptedAnswer ScriptedAnswer::json(int status, const nlohmann::json& body, std::int64_t delayMs) {
  ScriptedAnswer a;
  a.status = status;
  a.body = body.dump();
  a.headers = {{"Content-Type", "application/json"}};
  a.delayMs = delayMs;
  return a;
}

ScriptedAnswer ScriptedAnswer::error(std::string message, std::int64_t delayMs) {
  ScriptedAnswer a;
  a.transportError = std::move(message);
  a.delayMs = delayMs;
  return a;
}

ScriptedAnswer ScriptedAnswer::silent() {
  ScriptedAnswer a;
  a.never = true;
  return a;
}

std::string pathOf(const std::string& url) {
  auto scheme = url.find("://");
  std::string rest = scheme == std::string::npos ? url : url.substr(scheme + 3);
  // Text without a scheme is taken as a path already, so "/api/x?y=1" gives "/api/x"; a URL with a
  // host and no slash gives "/".
  auto slash = scheme == std::string::npos ? 0 : rest.find('/');
  if (slash == std::string::npos) return "/";
  std::string path = rest.substr(slash);
  auto q = path.find('?');
  if (q != std::string::npos) path.resize(q);
  return path;
}

void ScriptedTransport::on(const std::string& method, const std::string& urlOrPath, ScriptedAnswer answer) {
  routes_[method + " " + urlOrPath] = Route{{std::move(answer)}, nullptr};
}

void ScriptedTransport::onSequence(const std::string& method, const std::string& urlOrPath,
                                   std::vector<ScriptedAnswer> answers) {
  Route r;
  for (auto& a : answers) r.answers.push_back(std::move(a));
  routes_[method + " " + urlOrPath] = std::move(r);
}

void ScriptedTransport::onCall(const std::string& method, const std::string& urlOrPath,
                               std::function<ScriptedAnswer(const HttpRequest&)> fn) {
  routes_[method + " " + urlOrPath] = Route{{}, std::move(fn)};
}

ScriptedTransport::Route* ScriptedTransport::match(const HttpRequest& r) {
  // The full URL, query included, goes before the bare path, so a route for one exact URL wins
  // over a route for its path.
  for (const std::string& k : {r.method + " " + r.url, r.method + " " + pathOf(r.url)}) {
    auto it = routes_.find(k);
    if (it != routes_.end()) return &it->second;
  }
  return nullptr;
}

RequestId ScriptedTransport::send(HttpRequest request, std::function<void(HttpResult)> done) {
  RequestId id = next_++;
  requests_.push_back(request);
  ScriptedAnswer a;
  if (request.url.rfind("http://", 0) != 0 && request.url.rfind("https://", 0) != 0) {
    a = ScriptedAnswer::error("unsupported URL scheme");
  } else if (Route* route = match(request)) {
    if (route->fn) {
      a = route->fn(request);
    } else if (!route->answers.empty()) {
      a = route->answers.front();
      // The last answer stays in the queue and repeats. With an empty list `a` keeps its defaults:
      // status 200 and no body.
      if (route->answers.size() > 1) route->answers.pop_front();
    }
  } else {
    a = ScriptedAnswer::json(404, {{"error", "not found"}});
  }
  auto finish = [this, id, done](HttpResult r) {
    auto it = live_.find(id);
    if (it == live_.end()) return;
    for (TimerId t : it->second) clock_.cancel(t);
    // Erased before `done` runs, so `done` sees this request as finished and may send or cancel
    // others.
    live_.erase(it);
    done(std::move(r));
  };
  auto& timers = live_[id];
  if (!a.never) {
    timers.push_back(clock_.schedule(a.delayMs, [a, finish] {
      if (a.transportError) {
        finish(TransportError{*a.transportError});
      } else {
        finish(HttpResponse{a.status, a.headers, a.body});
      }
    }));
  }
  if (request.timeoutMs) {
    // Scheduled after the answer: on a clock that keeps equal times in scheduling order, an answer
    // delayed by exactly timeoutMs still arrives first.
    timers.push_back(clock_.schedule(*request.timeoutMs, [finish] {
      finish(TransportError{"Operation timed out", true, false});
    }));
  }
  return id;
}

void ScriptedTransport::cancel(RequestId id) {
  auto it = live_.find(id);
  if (it == live_.end()) return;
  for (TimerId t : it->second) clock_.cancel(t);
  live_.erase(it);
}

std::vector<HttpRequest> ScriptedTransport::requestsTo(const std::string& method, const std::string& path) const {
  std::vector<HttpRequest> out;
  for (const auto& r : requests_) {
    if (r.method == method && pathOf(r.url) == path) out.push_back(r);
  }
  return out;
}

}  // namespace core::testing
