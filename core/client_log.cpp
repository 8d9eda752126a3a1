/*
 * Collects diagnostic entries, masks secrets in them and ships them to the server in batches. The
 * level helpers and the handlers set by install build an entry and pass it to log, which filters,
 * completes and redacts it before it enters queue_. A timer then calls flush, which moves the
 * queue into one POST built by batchRequest; flushOnHide does the same without waiting. Two
 * members steer this flow: a nonzero timer_ means a flush is due, and while sending_ is set log
 * accepts nothing.
 */
#include "core/client_log.hpp"

#include "core/json_fields.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <utility>

#include "core/api_client.hpp"
#include "ui/page.hpp"

namespace core {

namespace {

constexpr std::string_view kRedacted = "[redacted]";
constexpr std::string_view kLogsPath = "/api/logs";

// Lower-case names of fields that must never reach the server's log.
constexpr std::array<std::string_view, 7> kSecretNames = {
    "password", "currentpassword", "newpassword", "csrftoken", "cookie", "x-csrf-token", "set-cookie"};

// Works byte by byte, so the result keeps the input's length and an offset found in it also holds
// in the original; maskAfterName relies on this.
std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool isSecretName(const std::string& name) {
  const std::string l = lower(name);
  return std::find(kSecretNames.begin(), kSecretNames.end(), l) != kSecretNames.end();
}

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The search resumes after the inserted text, so it cannot match its own replacement. An empty
// search text would match at every position and never end.
void replaceAll(std::string& s, const std::string& what, std::string_view with) {
  if (what.empty()) return;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + with.size())) {
    s.replace(p, what.size(), with);
  }
}

// Masks the value written after `name` ("name=value", "name: value", "\"name\":\"value\"").
void maskAfterName(std::string& text, std::string& low, std::string_view name) {
  // A cookie header holds several pairs parted by semicolons, so its value runs to the end of the
  // line; other unquoted values end at the first separator.
  const bool lineValue = name == "cookie" || name == "set-cookie";
  std::size_t from = 0;
  while (true) {
    const std::size_t p = low.find(name, from);
    if (p == std::string::npos) return;
    from = p + name.size();
    // The name must stand alone: in "currentpassword" the letter before "password" rejects the
    // match, and the longer name has its own pass. A hyphen is no word character, so "cookie" also
    // matches inside "set-cookie".
    if (p > 0 && isWordChar(low[p - 1])) continue;
    std::size_t q = p + name.size();
    if (q < low.size() && isWordChar(low[q])) continue;
    // Steps over the closing quote of a JSON key, so that "csrfToken": reaches its colon.
    if (q < low.size() && (low[q] == '"' || low[q] == '\'')) ++q;
    while (q < low.size() && (low[q] == ' ' || low[q] == '\t')) ++q;
    if (q >= low.size() || (low[q] != '=' && low[q] != ':')) continue;
    ++q;
    while (q < low.size() && (low[q] == ' ' || low[q] == '\t')) ++q;
    // For "password=hunter2&user=ana" the = sits at 8, begin is 9 and end stops at the & at 16,
    // which gives "password=[redacted]&user=ana".
    std::size_t begin = q;
    std::size_t end = q;
    if (q < low.size() && (low[q] == '"' || low[q] == '\'')) {
      const char quote = low[q];
      begin = q + 1;
      end = low.find(quote, begin);
      if (end == std::string::npos) end = low.size();
    } else {
      auto stop = [&](char c) {
        if (c == '\n' || c == '\r') return true;
        if (lineValue) return false;
        return std::isspace(static_cast<unsigned char>(c)) || c == '&' || c == ',' || c == ';' || c == '}' ||
               c == ']' || c == ')' || c == '"' || c == '\'';
      };
      while (end < low.size() && !stop(low[end])) ++end;
    }
    if (end <= begin) continue;
    if (std::string_view(low).substr(begin, end - begin) == kRedacted) continue;
    // Both strings get the same edit, or offsets found in low would no longer fit text.
    text.replace(begin, end - begin, kRedacted);
    low.replace(begin, end - begin, kRedacted);
    from = begin + kRedacted.size();
  }
}

// Rank 0 marks an unknown name, which then counts as info. Known names come back in lower case, so
// "ERROR" is stored as "error".
std::string levelOrInfo(const std::string& level) {
  std::string l = lower(level);
  return ClientLog::levelRank(l) ? l : "info";
}

}  // namespace

std::string isoUtc(std::int64_t ms) {
  using namespace std::chrono;
  const sys_time<milliseconds> tp{milliseconds{ms}};
  // Rounds down, not toward zero, so times before 1970 work: -1 ms falls on 1969-12-31 and leaves
  // 23:59:59.999 for the clock part.
  const auto day = floor<days>(tp);
  const year_month_day ymd{day};
  const hh_mm_ss hms{tp - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
  return buf;
}

std::string redactText(std::string text, const std::string& token) {
  // A token too short to be a real one would mask ordinary words.
  if (token.size() >= 6) replaceAll(text, token, kRedacted);
  // Taken after the token is replaced, because that step can change the length of text.
  std::string low = lower(text);
  for (auto name : kSecretNames) maskAfterName(text, low, name);
  return text;
}

nlohmann::json redactJson(const nlohmann::json& value, const std::string& token) {
  if (value.is_object()) {
    nlohmann::json out = nlohmann::json::object();
    for (auto it = value.begin(); it != value.end(); ++it) {
      // A secret name hides the whole value whatever its type; an object under it is not searched
      // further.
      out[it.key()] = isSecretName(it.key()) ? nlohmann::json(kRedacted) : redactJson(it.value(), token);
    }
    return out;
  }
  if (value.is_array()) {
    nlohmann::json out = nlohmann::json::array();
    for (const auto& v : value) out.push_back(redactJson(v, token));
    return out;
  }
  if (value.is_string()) return redactText(value.get<std::string>(), token);
  return value;
}

nlohmann::json ClientLogEntry::toJson() const {
  nlohmann::json j = {{"level", level}, {"message", message}};
  if (stack) j["stack"] = *stack;
  if (path) j["path"] = *path;
  if (httpStatus) j["httpStatus"] = *httpStatus;
  j["context"] = context;
  if (at) j["at"] = *at;
  return j;
}

int ClientLog::levelRank(const std::string& level) {
  static const std::pair<const char*, int> ranks[] = {{"trace", 10}, {"debug", 20}, {"info", 30},
                                                       {"warn", 40},  {"error", 50}, {"fatal", 60}};
  const std::string l = lower(level);
  for (const auto& [name, rank] : ranks) {
    if (l == name) return rank;
  }
  return 0;
}

ClientLog::ClientLog(Clock& clock, HttpTransport& http, std::function<std::string()> serverBaseUrl,
                     std::function<std::string()> csrfToken, ClientLogSettings settings)
    : clock_(clock),
      http_(http),
      baseUrl_(std::move(serverBaseUrl)),
      token_(std::move(csrfToken)),
      settings_(std::move(settings)) {}

// The lambdas hold api by reference and ask it at each call, so an address or token set later is
// picked up. The ApiClient must stay alive as long as this log uses it.
ClientLog::ClientLog(Clock& clock, ApiClient& api, ClientLogSettings settings)
    : ClientLog(
          clock, api.transport(), [&api] { return api.serverBaseUrl(); }, [&api] { return api.csrfToken(); },
          std::move(settings)) {}

ClientLog::~ClientLog() {
  *alive_ = false;
  // A pending flush must not run on a destroyed log. The callbacks also hold a weak pointer to
  // alive_, which expires with this object, so a late answer returns before touching a member.
  if (timer_) clock_.cancel(timer_);
}

void ClientLog::log(ClientLogEntry entry) {
  entry.level = levelOrInfo(entry.level);
  // The configured minimum passes through levelOrInfo too, so an unknown setting acts as info.
  // With "warn" (40), an info entry (30) ends here.
  if (levelRank(entry.level) < levelRank(levelOrInfo(settings_.minLevel))) return;
  if (sending_) return;
  if (entry.path && entry.path->rfind(kLogsPath, 0) == 0) return;

  if (!entry.at) entry.at = isoUtc(clock_.nowMs());
  // The context must be an object to carry a kind: 42 becomes {"value": 42}, and null becomes an
  // empty object.
  if (!entry.context.is_object()) {
    nlohmann::json wrapped = nlohmann::json::object();
    if (!entry.context.is_null()) wrapped["value"] = std::move(entry.context);
    entry.context = std::move(wrapped);
  }
  if (!fields::text(entry.context, "kind")) {
    entry.context["kind"] = "client";
  }

  // Masks with the token current at logging time, which may have changed by the time the batch
  // goes out.
  const std::string token = token_ ? token_() : std::string();
  entry.message = redactText(std::move(entry.message), token);
  if (entry.stack) entry.stack = redactText(std::move(*entry.stack), token);
  if (entry.path) entry.path = redactText(std::move(*entry.path), token);
  entry.context = redactJson(entry.context, token);

  queue_.push_back(std::move(entry));
  if (queue_.size() > settings_.queueLimit) {
    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(queue_.size() - settings_.queueLimit));
  }
  if (!timer_) {
    timer_ = clock_.schedule(settings_.flushDelayMs, [this, alive = std::weak_ptr<bool>(alive_)] {
      if (alive.expired()) return;
      // Cleared first, so flush does not cancel the timer that is running it.
      timer_ = 0;
      flush();
    });
  }
}

HttpRequest ClientLog::batchRequest(std::vector<ClientLogEntry> entries, bool withToken) const {
  std::string base = baseUrl_ ? baseUrl_() : std::string();
  while (!base.empty() && base.back() == '/') base.pop_back();
  nlohmann::json list = nlohmann::json::array();
  for (const auto& e : entries) list.push_back(e.toJson());
  HttpRequest req;
  req.method = "POST";
  req.url = base + std::string(kLogsPath);
  req.headers.emplace_back("Content-Type", "application/json");
  const std::string token = withToken && token_ ? token_() : std::string();
  if (!token.empty()) req.headers.emplace_back("X-CSRF-Token", token);
  // Texts from outside may hold broken UTF-8: replace it rather than fail the batch.
  req.body = nlohmann::json{{"entries", std::move(list)}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  req.timeoutMs = static_cast<int>(settings_.sendTimeoutMs);
  return req;
}

void ClientLog::flush() {
  if (timer_) {
    clock_.cancel(timer_);
    timer_ = 0;
  }
  if (queue_.empty() || sending_) return;
  std::vector<ClientLogEntry> batch = std::move(queue_);
  queue_.clear();
  // Must come before sending_ is set: with no request made, no answer would clear the flag.
  if (!baseUrl_ || baseUrl_().empty()) return;  // no server to ship to: the batch is lost
  // Set before the call, because the callback clears it and may run inside send.
  sending_ = true;
  const RequestId id = http_.send(batchRequest(std::move(batch), true), [this, alive = std::weak_ptr<bool>(alive_)](HttpResult) {
    if (alive.expired()) return;
    // The answer is not read: success and failure both end the send.
    sending_ = false;
    inFlight_.reset();
  });
  // If the answer already came, the callback has reset inFlight_, and storing the id now would
  // leave a finished request there.
  if (sending_) inFlight_ = id;
}

// Neither reads nor sets sending_, so it does not wait for a batch under way, and later entries
// are still accepted. The reply handler captures nothing and may run after this object is gone.
void ClientLog::flushOnHide() {
  if (timer_) {
    clock_.cancel(timer_);
    timer_ = 0;
  }
  if (queue_.empty()) return;
  std::vector<ClientLogEntry> batch = std::move(queue_);
  queue_.clear();
  if (!baseUrl_ || baseUrl_().empty()) return;
  http_.send(batchRequest(std::move(batch), false), [](HttpResult) {});
}

std::optional<std::string> ClientLog::pathNow() const {
  if (!currentPath) return std::nullopt;
  std::string p = currentPath();
  if (p.empty()) return std::nullopt;
  return p;
}

void ClientLog::logKind(const std::string& level, const std::string& kind, const std::string& message,
                        nlohmann::json context, std::optional<std::string> stack) {
  ClientLogEntry e;
  e.level = level;
  e.message = message;
  if (stack && !stack->empty()) e.stack = std::move(stack);
  e.path = pathNow();
  // A context that is no object is discarded here, and the kind argument overwrites one the caller
  // put in it.
  e.context = context.is_object() ? std::move(context) : nlohmann::json::object();
  e.context["kind"] = kind;
  log(std::move(e));
}

void ClientLog::logFatal(const std::string& message, const std::string& stack,
                         const std::vector<std::string>& viewStack) {
  logKind("fatal", "crash_guard", message, {{"viewStack", viewStack}}, stack);
}

void ClientLog::logError(const std::string& kind, const std::string& message, nlohmann::json context) {
  logKind("error", kind, message, std::move(context));
}

void ClientLog::logWarn(const std::string& kind, const std::string& message, nlohmann::json context) {
  logKind("warn", kind, message, std::move(context));
}

void ClientLog::logInfo(const std::string& kind, const std::string& message, nlohmann::json context) {
  logKind("info", kind, message, std::move(context));
}

void ClientLog::install(ui::Page& page, ApiClient& api) {
  if (installed_) return;
  installed_ = true;

  connections_.push_back(page.pageError.connect([this](const ui::PageError& err) {
    // Any kind other than unhandled_rejection is filed as window_error, and each of the two has a
    // fallback text for an empty message.
    const bool rejection = err.kind == "unhandled_rejection";
    const std::string kind = rejection ? "unhandled_rejection" : "window_error";
    const std::string fallback = rejection ? "unhandled rejection" : "uncaught error";
    logKind("error", kind, err.message.empty() ? fallback : err.message, nlohmann::json::object(), err.stack);
  }));

  connections_.push_back(page.visibilityChanged.connect([this](bool hidden) {
    if (hidden) flushOnHide();
  }));

  connections_.push_back(api.requestFailed.connect([this](const RequestFailure& f) {
    ClientLogEntry e;
    e.level = "error";
    e.message = f.method + " " + f.path + " \xE2\x86\x92 " + std::to_string(f.status);
    if (!f.errorText.empty()) e.message += ": " + f.errorText;
    e.httpStatus = f.status;
    e.path = f.path;
    e.context = {{"kind", "request_failed"}, {"method", f.method}, {"requestId", f.requestId}};
    log(std::move(e));
  }));
}

}  // namespace core
