// The server's system log as the logs view reads it: entries, the applied filter, the request and
// the cached read (polled every 15 s).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api_client.hpp"
#include "core/server_cache.hpp"

namespace admin {

// What a row may carry at most: the message on its one line, the context and stack of its details.
inline constexpr std::size_t kLogMessageShown = 2048;
inline constexpr std::size_t kLogDetailsShown = 64 * 1024;

enum class LogLevel { Trace, Debug, Info, Warn, Error, Fatal, Unknown };
LogLevel logLevelOf(const std::string& level);

struct LogEntry {
  std::string id;
  std::string createdAt;
  std::string level;              // as sent (cut short)
  LogLevel knownLevel = LogLevel::Unknown;
  std::string source;
  std::string message;            // cut to kLogMessageShown bytes
  std::optional<std::int64_t> httpStatus;
  std::optional<std::string> path;
  std::optional<std::int64_t> repeat;    // the context's _repeat when it is a whole number
  std::optional<std::string> firstAt;    // the context's _firstAt when it is a text
  std::string context;            // the context as indented text, cut to kLogDetailsShown; empty when none
  std::optional<std::string> stack;      // cut to kLogDetailsShown
  bool operator==(const LogEntry&) const = default;

  bool hasDetails() const { return !context.empty() || (stack && !stack->empty()); }
  static LogEntry fromJson(const nlohmann::json& j);
};

struct LogList {
  std::vector<LogEntry> entries;  // in the server's order
  bool operator==(const LogList&) const = default;
  static LogList fromJson(const nlohmann::json& answer);
};

// A filter as applied: empty fields are not sent.
struct LogFilter {
  std::string level;
  std::string source;
  std::string since;  // ISO 8601 UTC
  bool operator==(const LogFilter&) const = default;
};

// A JSON value as indented text, two spaces per level, cut to `limit` bytes (with "…"): however
// deep or large the value, the work stops soon after the limit.
std::string indentedText(const nlohmann::json& value, std::size_t limit = kLogDetailsShown);
// The text cut to at most `limit` bytes on a character boundary, with "…" when cut.
std::string cutText(std::string text, std::size_t limit);

// "/api/logs?limit=500&level=…&source=…&since=…" (the set ones, in this order).
std::string logsPath(const LogFilter& filter);
// GET /api/logs?limit=500[&level=<level>][&source=<source>][&since=<since>]
core::RequestId fetchLogs(core::ApiClient& api, const LogFilter& filter, core::ApiCallback done);

inline constexpr std::int64_t kLogsPollMs = 15'000;
// ['logs', level, source, since], read every 15 s while watched.
core::CacheKey logsKey(const LogFilter& filter);
core::QuerySpec<LogList> logsQuery(core::ApiClient& api, const LogFilter& filter);

}  // namespace admin
