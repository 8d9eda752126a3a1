// The terminal's own log, shipped to the server where the system logs view shows it.
//
// Booth computers stand unattended, so the interface reports its failures (uncaught errors in the
// page, failed requests, live-channel and update problems, screen crashes) to POST /api/logs.
// Shipping is best-effort: entries are batched, sent once, and lost when the send fails; nothing
// is retried, stored on disk or shown to the operator.
//
// - Entries below the minimum level (info) are dropped, and so are entries logged while a batch
//   is being sent (a failing send cannot feed itself) and entries about /api/logs itself.
// - The queue holds at most 100 entries; the oldest go first.
// - The first entry queued starts one flush timer (4 s); entries queued meanwhile ride along and
//   the delay is not restarted.
// - The batch goes straight through the HTTP transport, not through ApiClient::request, so its
//   failure never becomes a request_failed entry. It carries X-CSRF-Token when the token is
//   known; the answer is not read. A shipment that hangs is given up after 15 s so that the
//   sending flag cannot stay set for ever.
// - When the window is hidden the queue is sent at once, fire-and-forget, without the
//   anti-forgery header.
// - No entry carries a password, the anti-forgery token or a cookie: context fields with such
//   names become "[redacted]", "name=value" and "name": "value" forms in texts are masked, and
//   the current token's value is masked wherever it appears. Request bodies are never logged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/clock.hpp"
#include "core/http.hpp"
#include "ui/signal.hpp"

namespace ui {
class Page;
}

namespace core {

class ApiClient;

struct ClientLogEntry {
  std::string level = "info";  // trace, debug, info, warn, error, fatal
  std::string message;
  std::optional<std::string> stack;
  std::optional<std::string> path;  // the interface path, or the API path of a failed request
  std::optional<int> httpStatus;
  nlohmann::json context = nlohmann::json::object();  // always carries `kind`
  std::optional<std::string> at;                       // ISO 8601; set when queued if missing

  nlohmann::json toJson() const;
};

struct ClientLogSettings {
  std::string minLevel = "info";
  std::int64_t flushDelayMs = 4000;
  std::size_t queueLimit = 100;
  std::int64_t sendTimeoutMs = 15000;
};

class ClientLog {
 public:
  // `serverBaseUrl` and `csrfToken` are read when a batch is sent (and the token also when an
  // entry is queued, to mask it).
  ClientLog(Clock& clock, HttpTransport& http, std::function<std::string()> serverBaseUrl,
            std::function<std::string()> csrfToken, ClientLogSettings settings = {});
  // Takes the transport, the server address and the token from the request layer.
  ClientLog(Clock& clock, ApiClient& api, ClientLogSettings settings = {});
  ~ClientLog();
  ClientLog(const ClientLog&) = delete;
  ClientLog& operator=(const ClientLog&) = delete;

  // Rank of a level name (trace 10 … fatal 60); 0 for an unknown name.
  static int levelRank(const std::string& level);

  // Queues one entry (or drops it, see above).
  void log(ClientLogEntry entry);
  // Sends the queue now as one batch.
  void flush();
  // Sends the queue at once without waiting for the answer and without the anti-forgery header.
  void flushOnHide();

  // Once per run: uncaught page errors and unhandled rejections become entries, hiding the
  // window flushes, and every failed request other than 401 becomes a request_failed entry.
  // Handlers already set on the page or the client keep running. A second call does nothing.
  void install(ui::Page& page, ApiClient& api);
  bool installed() const { return installed_; }

  // The interface path shown at the moment (the `path` of entries other than request_failed).
  std::function<std::string()> currentPath;

  // A view failed to draw: the crash screen's entry (level fatal, kind crash_guard).
  void logFatal(const std::string& message, const std::string& stack, const std::vector<std::string>& viewStack);
  void logError(const std::string& kind, const std::string& message, nlohmann::json context = nlohmann::json::object());
  void logWarn(const std::string& kind, const std::string& message, nlohmann::json context = nlohmann::json::object());
  void logInfo(const std::string& kind, const std::string& message, nlohmann::json context = nlohmann::json::object());

  std::size_t queued() const { return queue_.size(); }
  bool sending() const { return sending_; }
  bool flushPending() const { return timer_ != 0; }

 private:
  void logKind(const std::string& level, const std::string& kind, const std::string& message,
               nlohmann::json context, std::optional<std::string> stack = std::nullopt);
  std::optional<std::string> pathNow() const;
  HttpRequest batchRequest(std::vector<ClientLogEntry> entries, bool withToken) const;

  Clock& clock_;
  HttpTransport& http_;
  std::function<std::string()> baseUrl_;
  std::function<std::string()> token_;
  ClientLogSettings settings_;
  std::vector<ClientLogEntry> queue_;
  TimerId timer_ = 0;
  bool sending_ = false;
  std::optional<RequestId> inFlight_;
  bool installed_ = false;
  std::vector<ui::Connection> connections_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Milliseconds since the epoch as an ISO 8601 UTC text ("2025-12-15T12:00:00.000Z").
std::string isoUtc(std::int64_t ms);
// Masks secrets in a text: the given token's value, and values written after a secret's name
// ("password=…", "\"csrfToken\": \"…\"", "Cookie: …").
std::string redactText(std::string text, const std::string& token);
// A copy of `value` with every field named like a secret set to "[redacted]" (at any depth) and
// every text masked with redactText.
nlohmann::json redactJson(const nlohmann::json& value, const std::string& token);

}  // namespace core
