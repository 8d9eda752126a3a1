/*
 * Builds the log request from a filter and turns its JSON answer into LogList values. The filter
 * supplies both the URL and the cache key, so each combination of level, source and time has its
 * own cached read, polled by logsQuery. The answer passes through LogList::fromJson to
 * LogEntry::fromJson, which cuts the texts it keeps, so that one huge entry cannot weigh down a
 * row. Contexts are written out by writeIndented, which stops early by size and by depth.
 */
#include "admin/logs_queries.hpp"

#include "core/json_fields.hpp"

namespace admin {

namespace fields = core::fields;
using nlohmann::json;

LogLevel logLevelOf(const std::string& level) {
  if (level == "trace") return LogLevel::Trace;
  if (level == "debug") return LogLevel::Debug;
  if (level == "info") return LogLevel::Info;
  if (level == "warn") return LogLevel::Warn;
  if (level == "error") return LogLevel::Error;
  if (level == "fatal") return LogLevel::Fatal;
  return LogLevel::Unknown;
}

std::string cutText(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  // Bytes of the form 10xxxxxx continue a UTF-8 character, so the cut steps back to that
  // character's first byte. "ëëë" has 6 bytes; with limit 3 the byte at 3 is a continuation, end
  // becomes 2 and the result is "ë…". The mark is added on top of the limit.
  std::size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  text += "…";
  return text;
}

namespace {

// Bounds the recursion when a caller passes a large limit. With the default 65536 bytes the size
// stops it first: d levels indent by d*(d+1) bytes, which passes the limit at 256.
constexpr int kMaxDepth = 400;

std::string scalarText(const json& v, std::size_t room) {
  if (v.is_string()) {
    // A long text is cut before it is quoted: the quoting of a megabyte is not needed.
    const auto& s = v.get_ref<const std::string&>();
    if (s.size() > room) return json(cutText(s, room)).dump(-1, ' ', false, json::error_handler_t::replace);
  }
  // By default dump() throws on invalid UTF-8; the replace handler writes a replacement character
  // instead.
  return v.dump(-1, ' ', false, json::error_handler_t::replace);
}

void writeIndented(const json& v, int depth, std::string& out, std::size_t limit) {
  if (out.size() >= limit) return;
  if (depth > kMaxDepth) {
    out += "…";
    return;
  }
  const bool object = v.is_object();
  if (!object && !v.is_array()) {
    out += scalarText(v, limit - out.size() + 1);
    return;
  }
  if (v.empty()) {
    out += object ? "{}" : "[]";
    return;
  }
  out += object ? "{\n" : "[\n";
  const std::string pad(static_cast<std::size_t>(depth + 1) * 2, ' ');
  bool first = true;
  for (auto it = v.begin(); it != v.end(); ++it) {
    // Returning here leaves brackets unclosed, which is fine because indentedText cuts the text at
    // this limit anyway.
    if (out.size() >= limit) return;
    if (!first) out += ",\n";
    first = false;
    out += pad;
    if (object) {
      out += json(it.key()).dump(-1, ' ', false, json::error_handler_t::replace);
      out += ": ";
    }
    writeIndented(*it, depth + 1, out, limit);
  }
  out += "\n";
  out += std::string(static_cast<std::size_t>(depth) * 2, ' ');
  out += object ? "}" : "]";
}

}  // namespace

std::string indentedText(const json& value, std::size_t limit) {
  std::string out;
  writeIndented(value, 0, out, limit);
  return cutText(std::move(out), limit);
}

LogEntry LogEntry::fromJson(const json& j) {
  LogEntry e;
  e.id = cutText(fields::textOrInteger(j, "id").value_or(""), 256);
  e.createdAt = cutText(fields::text(j, "createdAt").value_or(""), 64);
  e.level = cutText(fields::text(j, "level").value_or(""), 16);
  e.knownLevel = logLevelOf(e.level);
  e.source = cutText(fields::text(j, "source").value_or(""), 32);
  e.message = cutText(fields::text(j, "message").value_or(""), kLogMessageShown);
  e.httpStatus = fields::integer(j, "httpStatus");
  if (auto p = fields::text(j, "path")) e.path = cutText(std::move(*p), 4096);
  if (const json* context = fields::object(j, "context")) {
    e.repeat = fields::integer(*context, "_repeat");
    if (auto f = fields::text(*context, "_firstAt")) e.firstAt = cutText(std::move(*f), 64);
    // An empty context object stays an empty string, so it does not count as details.
    if (!context->empty()) e.context = indentedText(*context);
  }
  if (auto s = fields::text(j, "stack")) e.stack = cutText(std::move(*s), kLogDetailsShown);
  return e;
}

LogList LogList::fromJson(const json& answer) {
  LogList list;
  if (const json* logs = fields::list(answer, "logs")) {
    list.entries.reserve(logs->size());
    for (const auto& j : *logs) {
      if (j.is_object()) list.entries.push_back(LogEntry::fromJson(j));
    }
  }
  return list;
}

std::string logsPath(const LogFilter& filter) {
  return "/api/logs" + core::queryString({core::param("limit", 500LL), core::param("level", filter.level),
                                          core::param("source", filter.source), core::param("since", filter.since)});
}

core::RequestId fetchLogs(core::ApiClient& api, const LogFilter& filter, core::ApiCallback done) {
  return api.get(logsPath(filter), std::move(done));
}

core::CacheKey logsKey(const LogFilter& filter) { return {"logs", filter.level, filter.source, filter.since}; }

core::QuerySpec<LogList> logsQuery(core::ApiClient& api, const LogFilter& filter) {
  core::CacheOptions options;
  options.pollMs = kLogsPollMs;
  // The fetch runs again on every poll, so it holds its own copy of the filter; the client is held
  // by reference and must outlive the read.
  return {logsKey(filter), [&api, filter](core::ApiCallback done) { return fetchLogs(api, filter, std::move(done)); },
          LogList::fromJson, options};
}

}  // namespace admin
