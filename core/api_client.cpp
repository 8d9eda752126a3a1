/*
 * Builds HTTP requests for the server's API and turns whatever the transport reports into an
 * ApiResult. The get and send wrappers both end in request, which sets the headers and, when the
 * outcome arrives, sorts it into transport failure, error status, empty 204 or JSON body. The
 * server address and anti-forgery token are read when a request is made, so changing them affects
 * later requests only. The helpers at the end encode values and query strings for the path, which
 * request appends to the address as it stands.
 */
#include "core/api_client.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <random>

#include "core/json_fields.hpp"

namespace core {

std::string ApiError::withProblems() const {
  if (!problems || problems->empty()) return message;
  std::string out = message + ": ";
  for (std::size_t i = 0; i < problems->size(); ++i) {
    if (i) out += "; ";
    out += (*problems)[i];
  }
  return out;
}

void ApiClient::setServerBaseUrl(const std::string& url) {
  base_ = url;
  if (!base_.empty() && base_.back() == '/') base_.pop_back();
}

void ApiClient::takeCsrfTokenFrom(const nlohmann::json& answer) {
  if (!answer.is_object()) return;
  if (auto token = fields::nonEmptyText(answer, "csrfToken")) csrf_ = *token;
}

namespace {

// Names match whatever their case. The four-iterator std::equal also compares lengths, and the
// casts matter because tolower is undefined for negative chars.
bool hasHeader(const Headers& h, const std::string& name) {
  return std::any_of(h.begin(), h.end(), [&](const auto& kv) {
    return std::equal(kv.first.begin(), kv.first.end(), name.begin(), name.end(),
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b)); });
  });
}

std::string upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

ApiClient::ApiClient(HttpTransport& http) : http_(http) {
  std::random_device random;
  // Two 32-bit draws of eight hex digits each, plus the terminating NUL, make 17.
  char tag[17];
  std::snprintf(tag, sizeof tag, "%08x%08x", random(), random());
  runTag_ = tag;
}

RequestId ApiClient::request(const std::string& path, RequestOptions options, ApiCallback done) {
  HttpRequest req;
  req.method = options.method.empty() ? "GET" : upper(options.method);
  req.headers = std::move(options.headers);
  if (options.body && !hasHeader(req.headers, "content-type")) req.headers.emplace_back("Content-Type", "application/json");
  // The comparison relies on the method having been upper-cased above, so "get" counts as a read
  // too.
  if (req.method != "GET" && req.method != "HEAD" && !csrf_.empty()) req.headers.emplace_back("X-CSRF-Token", csrf_);
  req.headers.emplace_back("Accept", "application/json");
  std::string requestId = runTag_ + "-" + std::to_string(++sent_);
  if (!hasHeader(req.headers, "x-request-id")) req.headers.emplace_back("X-Request-Id", requestId);
  req.body = std::move(options.body);
  req.url = base_ + path;
  // Copied because req is moved into send, while the failure report still needs the method later.
  const std::string method = req.method;
  return http_.send(std::move(req), [this, path, method, requestId = std::move(requestId),
                                     done = std::move(done)](HttpResult result) {
    ApiResult out;
    // Reaches the caller through done only; requestFailed is not emitted here.
    if (auto* err = std::get_if<TransportError>(&result)) {
      ApiError e;
      e.message = err->message;
      e.transport = true;
      out.error = std::move(e);
      done(std::move(out));
      return;
    }
    auto& resp = std::get<HttpResponse>(result);
    if (resp.status < 200 || resp.status > 299) {
      ApiError e = errorOfAnswer(path, resp.status, resp.body);
      std::string errorText = fields::text(e.body, "error").value_or("");
      const std::string* named = resp.header("X-Request-Id");
      // Emitted before done runs. A 401 skips this report, yet still reaches the caller as an
      // error.
      if (resp.status != 401)
        requestFailed.emit(RequestFailure{method, path, resp.status, errorText, named && !named->empty() ? *named : requestId});
      out.error = std::move(e);
      done(std::move(out));
      return;
    }
    // Must come before parsing: an empty body is not JSON and would turn this success into an
    // error.
    if (resp.status == 204) {
      done(std::move(out));
      return;
    }
    auto body = nlohmann::json::parse(resp.body, nullptr, false);
    // The error keeps its 2xx status, so callers must test ok() rather than the status.
    if (body.is_discarded()) {
      ApiError e;
      e.status = resp.status;
      e.message = path + ": the answer is not JSON";
      out.error = std::move(e);
    } else {
      out.value = std::move(body);
      out.text = std::make_shared<const std::string>(std::move(resp.body));
    }
    done(std::move(out));
  });
}

ApiError errorOfAnswer(const std::string& path, int status, const std::string& body) {
  ApiError e;
  e.status = status;
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  // Covers unparsable text as well as arrays and plain values, so body is an object in every error
  // built here.
  if (!parsed.is_object()) parsed = nlohmann::json::object();
  std::string errorText;
  if (auto error = fields::text(parsed, "error")) errorText = *error;
  e.message = errorText.empty() ? path + ": " + std::to_string(status) : errorText;
  if (const auto* list = fields::list(parsed, "problems")) {
    std::vector<std::string> problems;
    for (const auto& p : *list) {
      // Entries that are not strings are dropped, which can leave the list present but empty;
      // withProblems then gives the bare message.
      if (p.is_string()) problems.push_back(p.get<std::string>());
    }
    e.problems = std::move(problems);
  }
  e.body = std::move(parsed);
  return e;
}

RequestId ApiClient::get(const std::string& path, ApiCallback done) { return request(path, {}, std::move(done)); }

RequestId ApiClient::send(const std::string& method, const std::string& path, const nlohmann::json& body,
                          ApiCallback done) {
  RequestOptions o;
  o.method = method;
  // Null means no body and hence no Content-Type, whereas an empty object is sent as "{}".
  if (!body.is_null()) o.body = body.dump();
  return request(path, std::move(o), std::move(done));
}

// Works on bytes, so é in UTF-8 becomes %C3%A9. A slash is encoded too, so pass single segments,
// not whole paths.
std::string urlEncode(const std::string& value) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size() * 3);
  for (unsigned char c : value) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

std::string queryString(const std::vector<QueryParam>& params) {
  std::string out;
  for (const auto& [name, v] : params) {
    if (!v || v->empty()) continue;
    // Testing out rather than the position gives the first parameter kept its '?', even when
    // earlier ones were skipped.
    out += out.empty() ? '?' : '&';
    out += urlEncode(name);
    out += '=';
    out += urlEncode(*v);
  }
  return out;
}

QueryParam param(std::string name, const std::string& value) { return {std::move(name), value}; }
QueryParam param(std::string name, const char* value) {
  return {std::move(name), value ? std::optional<std::string>(value) : std::nullopt};
}
// Zero counts as unset. A literal must be written 0LL, since plain 0 converts equally well to a
// null const char*.
QueryParam param(std::string name, long long value) {
  return {std::move(name), value == 0 ? std::nullopt : std::optional<std::string>(std::to_string(value))};
}
QueryParam param(std::string name, const std::optional<std::string>& value) { return {std::move(name), value}; }
QueryParam tillParam(const std::string& till, bool omitDefault) {
  if (till.empty() || (omitDefault && till == "booth")) return {"till", std::nullopt};
  return {"till", till};
}

}  // namespace core
