/*
 * Turns parts of a received request into checked values and picks the route that answers it.
 * splitPath cuts and decodes the path, Router::match compares the segments with the registered
 * patterns, and Request::param looks up what was captured. Request::jsonBody parses the body on
 * first use and keeps the result for later calls. Fields reads a JSON object field by field and
 * notes problems instead of stopping, so a value it returns may be a placeholder until
 * Fields::done has returned without throwing. Failures leave as a thrown HttpError.
 */
#include "sim/http.hpp"

#include <glib.h>
#include <sodium.h>

#include <algorithm>
#include <cmath>

namespace sim {

// The empty braces fill the `problems` list, which stays empty for a single failure; Fields::done
// throws its own HttpError to fill it.
void fail(int status, std::string error, json extra) {
  throw HttpError{status, std::move(error), {}, std::move(extra)};
}

// The lookup is exact, so a name with upper-case letters finds nothing among the lower-cased keys.
std::optional<std::string> Request::header(const std::string& lowerName) const {
  auto it = headers.find(lowerName);
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Request::cookie(const std::string& name) const {
  auto it = cookies.find(name);
  if (it == cookies.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Request::queryParam(const std::string& name) const {
  auto it = query.find(name);
  if (it == query.end()) return std::nullopt;
  return it->second;
}

// Returns a reference to a static empty string for an unknown name, so the result stays valid
// without a copy and needs no null check.
const std::string& Request::param(const std::string& name) const {
  static const std::string empty;
  auto it = params.find(name);
  return it == params.end() ? empty : it->second;
}

// `parsed_` is set after the last check, so a body that failed is parsed and refused again on the
// next call. The reference points into this Request and must not outlive it.
const json& Request::jsonBody() {
  if (!parsed_) {
    if (trim(body).empty()) fail(400, "a JSON object body is required");
    // With exceptions off, a syntax error gives a discarded value, which becomes a 400 here
    // instead of a parser exception.
    json value = json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) fail(400, "malformed JSON body");
    // Valid JSON of another kind, such as `null` or `["a"]`, gets past the parser and is stopped
    // here.
    if (!value.is_object()) fail(400, "the body must be a JSON object");
    parsed_ = std::move(value);
  }
  return *parsed_;
}

// Does nothing before jsonBody has succeeded, or when the field is absent or not a string.
// Afterwards the field is null, so a Fields on the same object treats it as missing.
void Request::wipeField(const char* name) {
  if (!parsed_ || !parsed_->is_object()) return;
  auto it = parsed_->find(name);
  if (it == parsed_->end() || !it->is_string()) return;
  auto& text = it->get_ref<std::string&>();
  // The bytes must be zeroed before the null is assigned, because that assignment frees the
  // string. sodium_memzero is used since a plain memset ahead of a free may be optimised away.
  if (!text.empty()) sodium_memzero(text.data(), text.size());
  *it = nullptr;
}

// ---- Fields ----

bool Fields::has(const char* name) const {
  auto it = body_.find(name);
  return it != body_.end() && !it->is_null();
}

// Blankness is judged on a trimmed copy, but the text is returned untrimmed: " a " comes back with
// its spaces.
std::string Fields::string(const char* name, bool allowEmpty) {
  auto it = body_.find(name);
  if (it == body_.end() || it->is_null()) {
    problems_.push_back(std::string(name) + " is required");
    return {};
  }
  if (!it->is_string()) {
    problems_.push_back(std::string(name) + " must be a string");
    return {};
  }
  std::string v = it->get<std::string>();
  if (!allowEmpty && trim(v).empty()) problems_.push_back(std::string(name) + " must not be empty");
  return v;
}

std::optional<std::string> Fields::optString(const char* name) {
  auto it = body_.find(name);
  if (it == body_.end() || it->is_null()) return std::nullopt;
  if (!it->is_string()) {
    problems_.push_back(std::string(name) + " must be a string");
    return std::nullopt;
  }
  return it->get<std::string>();
}

std::optional<std::int64_t> Fields::optInteger(const char* name, std::int64_t min,
                                               std::int64_t max) {
  auto it = body_.find(name);
  if (it == body_.end() || it->is_null()) return std::nullopt;
  std::int64_t v;
  if (it->is_number_integer()) {
    // The parser stores non-negative integers as unsigned. Without this test 18446744073709551615
    // would convert to -1 and could pass a range that allows negatives.
    if (it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)) {
      problems_.push_back(std::string(name) + " is out of range");
      return std::nullopt;
    }
    v = it->get<std::int64_t>();
  } else if (it->is_number_float() && std::isfinite(it->get<double>()) &&
             std::floor(it->get<double>()) == it->get<double>() &&
             std::fabs(it->get<double>()) < 9e15) {
    // A whole number written as a float is accepted: 5.0 gives 5, while 5.5 is refused. The 9e15
    // bound lies below 2^53, where a double still holds each integer exactly, and keeps the cast
    // within 64 bits.
    v = std::int64_t(it->get<double>());
  } else {
    problems_.push_back(std::string(name) + " must be an integer");
    return std::nullopt;
  }
  if (v < min || v > max) {
    problems_.push_back(std::string(name) + " must be between " + std::to_string(min) + " and " +
                        std::to_string(max));
    return std::nullopt;
  }
  return v;
}

std::int64_t Fields::integer(const char* name, std::int64_t min, std::int64_t max) {
  if (!has(name)) {
    problems_.push_back(std::string(name) + " is required");
    return 0;
  }
  // A wrong kind or range has already been noted by optInteger, so the 0 is a placeholder and may
  // lie outside min..max.
  return optInteger(name, min, max).value_or(0);
}

double Fields::number(const char* name, double min, double max) {
  auto it = body_.find(name);
  if (it == body_.end() || it->is_null()) {
    problems_.push_back(std::string(name) + " is required");
    return 0;
  }
  // Integers pass as well as floats, so 1 and 1.0 are both accepted.
  if (!it->is_number() || !std::isfinite(it->get<double>())) {
    problems_.push_back(std::string(name) + " must be a number");
    return 0;
  }
  const double v = it->get<double>();
  if (v < min || v > max) {
    problems_.push_back(std::string(name) + " is out of range");
    return 0;
  }
  return v;
}

std::optional<bool> Fields::optBool(const char* name) {
  auto it = body_.find(name);
  if (it == body_.end() || it->is_null()) return std::nullopt;
  if (!it->is_boolean()) {
    problems_.push_back(std::string(name) + " must be true or false");
    return std::nullopt;
  }
  return it->get<bool>();
}

// An empty array gives an empty list, not nullopt. One element of another kind discards the whole
// list and notes a single problem.
std::optional<std::vector<std::string>> Fields::optStringList(const char* name) {
  auto it = body_.find(name);
  if (it == body_.end() || it->is_null()) return std::nullopt;
  if (!it->is_array()) {
    problems_.push_back(std::string(name) + " must be a list of strings");
    return std::nullopt;
  }
  std::vector<std::string> out;
  for (const auto& v : *it) {
    if (!v.is_string()) {
      problems_.push_back(std::string(name) + " must be a list of strings");
      return std::nullopt;
    }
    out.push_back(v.get<std::string>());
  }
  return out;
}

// The first problem goes into the error text, as in "invalid request: identity is required", and
// the full list travels beside it.
void Fields::done() const {
  if (problems_.empty()) return;
  throw HttpError{400, "invalid request: " + problems_.front(), problems_, json::object()};
}

// ---- Router ----

std::vector<std::string> splitPath(std::string_view path) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    if (j > i) {
      std::string raw(path.substr(i, j - i));
      // Decoding comes after the split, so an encoded slash stays inside its segment: "/a%2Fb/c"
      // gives "a/b" and "c".
      char* decoded = g_uri_unescape_string(raw.c_str(), nullptr);
      // A segment that cannot be decoded (bad escape, embedded NUL) is kept as received; it
      // then matches no identity.
      out.push_back(decoded ? decoded : raw);
      g_free(decoded);
    }
    i = j + 1;
  }
  return out;
}

// Strips spaces, tabs, CR and LF at both ends. Once a first kept character exists a last one does
// too, so `e` needs no check.
std::string trim(std::string_view s) {
  const char* ws = " \t\r\n";
  const auto b = s.find_first_not_of(ws);
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(ws);
  return std::string(s.substr(b, e - b + 1));
}

void Router::add(std::string method, std::string_view path, Access access,
                 std::optional<std::string> permission, std::function<Response(Request&)> handler,
                 bool csrfExempt) {
  Route r;
  r.method = std::move(method);
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    // Empty segments are dropped as in splitPath, but nothing is decoded: literals must be
    // registered in decoded form to match.
    if (j > i) r.pattern.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  r.access = access;
  r.permission = std::move(permission);
  r.csrfExempt = csrfExempt;
  r.handler = std::move(handler);
  routes_.push_back(std::move(r));
}

// Tries each route, even after a hit, to find the one with the fewest captures; on a tie the first
// registered stays. `params` is left untouched when no route fits. The returned pointer refers
// into `routes_`, so a later add may invalidate it.
Router::Match Router::match(const std::string& method, const std::vector<std::string>& segments,
                            std::map<std::string, std::string>& params) const {
  Match m;
  for (const auto& r : routes_) {
    if (r.pattern.size() != segments.size()) continue;
    std::map<std::string, std::string> captured;
    bool ok = true;
    for (std::size_t i = 0; i < segments.size() && ok; ++i) {
      const std::string& p = r.pattern[i];
      if (!p.empty() && p[0] == ':')
        captured[p.substr(1)] = segments[i];
      else
        ok = p == segments[i];
    }
    if (!ok) continue;
    m.pathKnown = true;
    const bool methodOk = r.method == method || (method == "HEAD" && r.method == "GET");
    if (!methodOk) {
      // Collected so that a known path with the wrong method can be told apart from an unknown
      // path.
      m.allowed.push_back(r.method);
      continue;
    }
    // Literal routes win over captured ones ("/api/shift/tills" before "/api/shift/:x").
    if (!m.route || captured.size() < params.size()) {
      m.route = &r;
      params = std::move(captured);
    }
  }
  return m;
}

}  // namespace sim
