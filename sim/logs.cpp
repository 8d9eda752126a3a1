// The system log: the server's own entries (refused requests, administrators' changes, backup
// runs) and the entries the terminals ship (POST /api/logs, source `frontend`). GET answers the
// newest entries matching a level (that level and above), a source and a start time, at most
// 500; entries are kept written out, so an answer is a walk back from the newest end.
#include <algorithm>
#include <charconv>
#include <random>

#include "sim/sim.hpp"

namespace sim {

namespace {

// The order carries the rank: the name at index i has rank (i + 1) * 10, and both functions below
// convert by that rule.
constexpr const char* kLevels[] = {"trace", "debug", "info", "warn", "error", "fatal"};

}  // namespace

// For example warn, at index 3, gives 40. An unknown name gives 0, which callers test for as "not
// a level"; upper case does not match.
int logLevelRank(std::string_view level) {
  for (int i = 0; i < 6; ++i)
    if (level == kLevels[i]) return (i + 1) * 10;
  return 0;
}

// Integer division rounds ranks down, so 45 still reads warn; below 10 or from 70 on the name is
// info.
const char* logLevelName(int rank) {
  const int i = rank / 10 - 1;
  return i >= 0 && i < 6 ? kLevels[i] : "info";
}

json LogStore::entryJson(const LogEntry& e) {
  json j = {{"id", "log-" + std::to_string(e.seq)},
            {"createdAt", isoTime(e.createdAt)},
            {"level", logLevelName(e.rank)},
            {"source", e.frontend ? "frontend" : "backend"},
            {"message", e.message}};
  if (e.httpStatus) j["httpStatus"] = *e.httpStatus;
  if (e.path) j["path"] = *e.path;
  if (!e.context.is_null()) j["context"] = e.context;
  if (e.stack) j["stack"] = *e.stack;
  return j;
}

namespace {

// Time and number do not count. If either entry has a stack they are not folded, so each stack is
// kept.
bool sameKind(const LogEntry& a, const LogEntry& b) {
  if (a.rank != b.rank || a.frontend != b.frontend || a.message != b.message ||
      a.path != b.path || a.httpStatus != b.httpStatus || a.stack || b.stack)
    return false;
  // Contexts equal apart from the repeat marks.
  auto bare = [](const json& c) {
    if (!c.is_object()) return c;
    json out = c;
    out.erase("_repeat");
    out.erase("_firstAt");
    return out;
  };
  return bare(a.context) == bare(b.context);
}

}  // namespace

// entries_ and texts_ run in step: texts_[i] is the written-out JSON of entries_[i], so whatever
// changes one must change the other. Folding looks at the newest entry only; equal entries with
// another between them stay apart.
void LogStore::append(LogEntry e, bool fold) {
  auto& texts = texts_;
  // Times must not go backwards, because queryText bisects on createdAt. An entry stamped earlier
  // than the newest takes the newest's time.
  if (!entries_.empty() && e.createdAt < entries_.back().createdAt) e.createdAt = entries_.back().createdAt;
  if (fold && !entries_.empty() && sameKind(entries_.back(), e)) {
    LogEntry& last = entries_.back();
    if (!last.context.is_object()) last.context = json::object();
    const std::int64_t before =
        last.context.contains("_repeat") && last.context["_repeat"].is_number_integer()
            ? last.context["_repeat"].get<std::int64_t>()
            : 1;
    // Set only when absent, and before createdAt is overwritten below, since the first time would
    // be lost otherwise. An entry without a mark counts as 1, so its first repeat gives _repeat 2.
    if (!last.context.contains("_firstAt")) last.context["_firstAt"] = isoTime(last.createdAt);
    last.context["_repeat"] = before + 1;
    last.createdAt = e.createdAt;
    texts.back() = entryJson(last).dump(-1, ' ', false, json::error_handler_t::replace);
    return;
  }
  e.seq = nextSeq_++;
  texts.push_back(entryJson(e).dump(-1, ' ', false, json::error_handler_t::replace));
  entries_.push_back(std::move(e));
  while (entries_.size() > kMaxHeld) {
    entries_.pop_front();
    texts.pop_front();
  }
}

std::string LogStore::queryText(const LogFilter& f) const {
  const auto& texts = texts_;
  std::string out = "{\"logs\":[";
  std::size_t n = 0;
  // Entries at or after `since` are the tail: found by bisection.
  std::size_t first = 0;
  // With times 10, 20, 20, 30 and since 20, first is 1. A time after the newest entry makes first
  // equal the size, and the answer is an empty list.
  if (f.since)
    first = std::size_t(std::lower_bound(entries_.begin(), entries_.end(), *f.since,
                                         [](const LogEntry& e, Millis t) { return e.createdAt < t; }) -
                        entries_.begin());
  // i stands one past the entry looked at, so the unsigned index can stop at 0 without wrapping.
  // Entries the filters skip do not count towards the limit.
  for (std::size_t i = entries_.size(); i > first && n < f.limit; --i) {
    const LogEntry& e = entries_[i - 1];
    if (f.minRank && e.rank < *f.minRank) continue;
    if (f.frontend && e.frontend != *f.frontend) continue;
    if (n++) out += ',';
    out += texts[i - 1];
  }
  out += "]}";
  return out;
}

// ---- the server's own entries ----

void Sim::logBackend(const std::string& level, std::string message, json context,
                     std::optional<std::string> path, std::optional<int> httpStatus) {
  LogEntry e;
  e.createdAt = now();
  e.rank = logLevelRank(level) ? logLevelRank(level) : 30;
  e.message = std::move(message);
  e.context = std::move(context);
  e.path = std::move(path);
  e.httpStatus = httpStatus;
  logs.append(std::move(e));
}

void Sim::logAction(const Request& req, const std::string& action, const std::string& target) {
  const std::string who = req.user ? req.user->username : "?";
  logBackend("info", "admin " + who + ": " + action + " " + target,
             {{"kind", "admin_action"}, {"action", action}, {"target", target}, {"user", who}},
             req.path);
}

// rfind from position 0 is a prefix test, so paths below /api/logs are left out as well.
void Sim::logRefusal(const Request& req, int status, const std::string& error) {
  // What the terminals ship is not logged about itself.
  if (req.path.rfind("/api/logs", 0) == 0) return;
  logBackend(status >= 500 ? "error" : "warn",
             req.method + " " + req.path + " → " + std::to_string(status) + ": " + error,
             {{"kind", "request_refused"},
              {"method", req.method},
              {"user", req.user ? json(req.user->username) : json(nullptr)}},
             req.path, status);
}

// ---- seeding ----

void seedLogs(Sim& sim, int lines) {
  // Zero lines would also divide by zero where the step is worked out.
  if (lines <= 0) return;
  // One generator seeded from the site's seed feeds every choice, so adding, removing or
  // reordering a draw changes the entries after it.
  std::mt19937_64 rng(sim.seed() + 7);
  const Millis now = sim.now();
  // Spread over up to 30 days, a few seconds apart at the newest end.
  const Millis step = std::clamp<Millis>(30 * kDay / lines, 50, 60 * kSecond);
  // 1000 lines would allow 43 minutes each but are held to 60 s, about 16.7 hours in all; 100000
  // lines get 25920 ms and fill the 30 days. The last entry lies one step before now.
  const Millis start = now - step * lines;

  static const char* const backend[] = {
      "GET /api/sessions/active answered in 12 ms",
      "ledger event signed",
      "barrier relay pulse acknowledged by controller ctl-exit",
      "camera cam-entry: plate read with low confidence",
      "receipt printer printer-booth: paper low",
      "database checkpoint written",
      "subscription renewals checked",
      "device poll: reader-exit did not answer in time",
  };
  static const char* const frontend[] = {
      "GET /api/sessions/active → 502: Bad Gateway",
      "desktop live-feed connect failed: connection refused",
      "desktop update check/apply skipped: offline",
      "uncaught error",
      "PUT /api/site-config → 409: conflict",
  };
  // Runs parallel to frontend, and the tests on k in the loop pick path, status and stack by the
  // same index: reordering one list means changing all of them.
  static const char* const kinds[] = {"request_failed", "desktop_ws_connect_failed",
                                      "desktop_update_skipped", "window_error", "request_failed"};
  // Roughly: many info, some debug and warn, few error, rare trace and fatal.
  const int weights[] = {3, 12, 55, 18, 10, 2};
  std::discrete_distribution<int> level(std::begin(weights), std::end(weights));

  // Hostile entries sit among the newest 500, where a first read sees them.
  const int markupAt = lines - std::min(lines, 3);
  const int hugeAt = lines - std::min(lines, 40);
  const int deepAt = lines - std::min(lines, 120);

  for (int i = 0; i < lines; ++i) {
    LogEntry e;
    e.createdAt = start + Millis(i) * step;
    e.rank = (level(rng) + 1) * 10;
    e.frontend = rng() % 3 == 0;
    // One draw from 0 to 63 decides the message, the request id and the repeat marks. A frontend
    // entry with 33 gets "uncaught error" (33 % 5 is 3) and, as 33 % 11 is 0, repeat marks too.
    const auto pick = std::size_t(rng() % 64);
    if (e.frontend) {
      const std::size_t k = pick % std::size(frontend);
      e.message = frontend[k];
      e.context = {{"kind", kinds[k]}};
      e.path = k == 0 ? "/api/sessions/active" : k == 4 ? "/api/site-config" : "/booth";
      if (k == 0) e.httpStatus = 502;
      if (k == 4) e.httpStatus = 409;
      if (k == 3) {
        e.rank = 50;
        e.stack = "Error: uncaught error\n    at BoothView.render (booth/booth_view.cpp:212)\n"
                  "    at Frame.draw (frame/app_frame.cpp:88)";
      }
    } else {
      e.message = backend[pick % std::size(backend)];
      if (pick % 7 == 0) e.context = {{"requestId", "req-" + std::to_string(rng() % 100000)}};
    }
    if (pick % 11 == 0) {
      // Repeats, collapsed: how often and since when.
      if (!e.context.is_object()) e.context = json::object();
      e.context["_repeat"] = 2 + int(rng() % 40);
      e.context["_firstAt"] = isoTime(e.createdAt - Millis(rng() % 3600) * kSecond);
    }
    // With 1000 lines the special entries sit at i = 997, 960 and 880. With 40 or fewer, hugeAt
    // and deepAt are both 0 and the first matching branch wins, so the deep entry is left out;
    // with 3 or fewer only the markup one remains.
    if (i == markupAt) {
      e.rank = 40;
      e.frontend = false;
      e.message = "<script>alert('x')</script><b onclick=\"steal()\">bold</b> {{count}} &amp; \u202e";
      e.context = {{"kind", "<img src=x onerror=alert(1)>"}, {"<b>key</b>", "</div>"}};
    } else if (i == hugeAt) {
      e.rank = 50;
      e.message = "huge message " + std::string(1 << 20, 'x');
      e.context = nullptr;
      e.stack.reset();
    } else if (i == deepAt) {
      e.rank = 30;
      e.message = "deeply nested context";
      json inner = "bottom";
      // Built from the inside out; moving the inner value avoids copying the whole nest on each of
      // the 10000 rounds.
      for (int d = 0; d < 10'000; ++d) inner = json{{"d", std::move(inner)}};
      e.context = {{"kind", "deep"}, {"nested", std::move(inner)}};
    }
    // Without folding, each round appends its own entry, so equal neighbours cannot shift the
    // positions worked out above.
    sim.logs.append(std::move(e), /*fold=*/false);
  }
}

// ---- HTTP ----

void registerLogRoutes(Sim& sim) {
  Router& r = sim.router();

  r.add("GET", "/api/logs", Access::SignedIn, std::string("log:read"), [&sim](Request& req) {
    LogFilter f;
    // All parameters are checked before refusing, so the error carries the full list of problems
    // while its message names the first.
    std::vector<std::string> problems;
    if (auto v = req.queryParam("limit"); v && !v->empty()) {
      long long n = 0;
      // from_chars may stop early, so the end is compared too: 10x is refused, as are 0 and a
      // number beyond long long. 600 is no error and becomes 500.
      auto res = std::from_chars(v->data(), v->data() + v->size(), n);
      if (res.ec != std::errc() || res.ptr != v->data() + v->size() || n < 1)
        problems.push_back("limit must be a whole number from 1");
      else
        f.limit = std::size_t(std::min<long long>(n, 500));
    }
    if (auto v = req.queryParam("level"); v && !v->empty()) {
      if (const int rank = logLevelRank(*v)) f.minRank = rank;
      else problems.push_back("level must be trace, debug, info, warn, error or fatal");
    }
    if (auto v = req.queryParam("source"); v && !v->empty()) {
      if (*v == "frontend" || *v == "backend") f.frontend = *v == "frontend";
      else problems.push_back("source must be frontend or backend");
    }
    if (auto v = req.queryParam("since"); v && !v->empty()) {
      if (auto t = parseIsoTime(*v)) f.since = *t;
      else problems.push_back("since must be an ISO 8601 time");
    }
    if (!problems.empty()) throw HttpError{400, "invalid query: " + problems.front(), problems};
    Response res;
    res.raw = sim.logs.queryText(f);
    return res;
  });

  // The terminals' own entries (best effort: entries of the wrong shape are skipped). A terminal
  // ships them signed out too (an update or a failure at start, before anyone signs in) and on
  // hiding its window without the anti-forgery header, so this append-only route takes no token.
  r.add("POST", "/api/logs", Access::Public, std::nullopt, [&sim](Request& req) {
    const json& body = req.jsonBody();
    // find gives end() for a body that is not an object, so that case gets the same 400.
    auto it = body.find("entries");
    if (it == body.end() || !it->is_array()) fail(400, "entries must be a list");
    if (it->size() > 500) fail(413, "too many entries in one batch");
    int accepted = 0;
    for (const auto& item : *it) {
      if (!item.is_object()) continue;
      auto level = item.find("level");
      auto message = item.find("message");
      if (level == item.end() || !level->is_string() || !logLevelRank(level->get<std::string>()) ||
          message == item.end() || !message->is_string())
        continue;
      LogEntry e;
      e.createdAt = sim.now();
      e.rank = logLevelRank(level->get<std::string>());
      e.frontend = true;
      e.message = message->get<std::string>();
      if (auto p = item.find("path"); p != item.end() && p->is_string()) e.path = p->get<std::string>();
      if (auto s = item.find("stack"); s != item.end() && s->is_string()) e.stack = s->get<std::string>();
      if (auto h = item.find("httpStatus"); h != item.end() && h->is_number_integer()) {
        // Checked at 64 bits before narrowing: 4294967500 cut to int would be 204 and pass. A
        // status out of range is left off while the entry is kept.
        const auto v = h->get<std::int64_t>();
        if (v >= 100 && v <= 599) e.httpStatus = int(v);
      }
      if (auto c = item.find("context"); c != item.end() && c->is_object()) e.context = *c;
      sim.logs.append(std::move(e));
      // Counts the entry even if append folded it into the one before.
      ++accepted;
    }
    return Response::ok({{"accepted", accepted}});
  }, /*csrfExempt=*/true);
}

}  // namespace sim
