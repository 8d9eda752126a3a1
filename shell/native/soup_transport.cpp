#include "shell/native/soup_transport.hpp"

#include "shell/native/header_syntax.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

namespace shell {

namespace {

// Checks the address before anything touches the network. Returns the parsed URI or sets
// `why` to the reason it is refused.
GUri* parseHttpUrl(const std::string& url, std::string& why) {
  if (url.empty()) {
    why = "No address given";
    return nullptr;
  }
  if (url.find('\0') != std::string::npos) {
    why = "Invalid address";
    return nullptr;
  }
  GError* error = nullptr;
  GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
  if (!uri) {
    g_clear_error(&error);
    why = "Invalid address (expected an http:// or https:// address)";
    return nullptr;
  }
  const char* scheme = g_uri_get_scheme(uri);
  if (!scheme || (g_ascii_strcasecmp(scheme, "http") != 0 &&
                  g_ascii_strcasecmp(scheme, "https") != 0)) {
    std::string name = scheme ? scheme : "";
    if (name.size() > 20 || !isHeaderToken(name)) name = "?";
    why = "Only http and https addresses are allowed (not \"" + name + ":\")";
    g_uri_unref(uri);
    return nullptr;
  }
  const char* host = g_uri_get_host(uri);
  if (!host || !*host) {
    why = "Invalid address: no host";
    g_uri_unref(uri);
    return nullptr;
  }
  return uri;
}

// Drops every line of a cookie jar file that is not a well-formed cookie entry, so that a
// damaged file costs its damaged entries and nothing else.
void repairCookieJar(const std::string& path) {
  gchar* raw = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &raw, &length, nullptr)) return;
  std::string contents(raw, length);
  g_free(raw);

  std::string kept;
  int dropped = 0;
  std::size_t start = 0;
  while (start < contents.size()) {
    std::size_t end = contents.find_first_of("\r\n", start);
    if (end == std::string::npos) end = contents.size();
    std::string_view line(contents.data() + start, end - start);
    start = end + 1;
    if (line.empty()) continue;

    bool ok = true;
    std::string_view entry = line;
    if (entry.substr(0, 10) == "#HttpOnly_") {
      entry.remove_prefix(10);
    } else if (entry[0] == '#') {
      kept.append(line).push_back('\n');
      continue;
    }
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    while (true) {
      std::size_t tab = entry.find('\t', pos);
      fields.push_back(entry.substr(pos, tab == std::string_view::npos ? std::string_view::npos
                                                                        : tab - pos));
      if (tab == std::string_view::npos) break;
      pos = tab + 1;
    }
    if (fields.size() != 7 && fields.size() != 8) ok = false;
    if (ok && (fields[0].empty() || fields[2].empty() || fields[4].empty() ||
               fields[4].size() > 18 || g_ascii_isspace(entry[0]))) {
      ok = false;
    }
    if (ok) {
      for (char c : fields[4]) ok = ok && g_ascii_isdigit(c);
    }
    if (ok && fields.size() == 8) {
      ok = fields[7] == "Lax" || fields[7] == "Strict" || fields[7] == "None";
    }
    if (ok) {
      for (unsigned char c : line) {
        if ((c < 0x20 && c != '\t') || c == 0x7f) ok = false;
      }
    }
    if (ok && !g_utf8_validate(line.data(), static_cast<gssize>(line.size()), nullptr)) ok = false;
    if (ok) {
      kept.append(line).push_back('\n');
    } else {
      ++dropped;
    }
  }
  if (dropped == 0) return;
  g_warning("cookie jar %s: dropped %d unreadable line(s)", path.c_str(), dropped);
  GError* error = nullptr;
  if (!g_file_set_contents_full(path.c_str(), kept.data(), static_cast<gssize>(kept.size()),
                                G_FILE_SET_CONTENTS_CONSISTENT, 0600, &error)) {
    g_warning("cookie jar %s: cannot rewrite it: %s", path.c_str(), error->message);
    g_clear_error(&error);
  }
}

// The jar file holds session credentials: it is created readable by the user only, and an
// existing file with a wider mode is narrowed.
void prepareCookieJarFile(const std::string& path) {
  gchar* dir = g_path_get_dirname(path.c_str());
  if (g_mkdir_with_parents(dir, 0700) != 0) {
    g_warning("cookie jar: cannot create directory %s: %s", dir, g_strerror(errno));
  }
  g_free(dir);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    g_warning("cookie jar: cannot create %s: %s", path.c_str(), g_strerror(errno));
    return;
  }
  if (::fchmod(fd, 0600) != 0) {
    g_warning("cookie jar: cannot restrict the mode of %s: %s", path.c_str(), g_strerror(errno));
  }
  ::close(fd);
  repairCookieJar(path);
}

// How long a cookie the server sent without a lifetime is kept in the jar file. libsoup's text
// jar writes only cookies that carry an expiry, so a server that sets plain session cookies
// would sign the booth out at every restart; the server ends the sign-in when it wants to.
constexpr int kSessionCookieKeptDays = 400;

void collectHeader(const char* name, const char* value, gpointer data) {
  static_cast<core::Headers*>(data)->emplace_back(name, value);
}

}  // namespace

struct SoupHttpTransport::Pending {
  SoupHttpTransport* owner = nullptr;  // null once nobody waits for the result
  core::RequestId id = 0;
  std::function<void(core::HttpResult)> done;
  GCancellable* cancellable = nullptr;
  GSource* timer = nullptr;  // the time limit, or the delivery of a refusal
  bool inFlight = false;     // a soup operation owns this record and frees it when it ends
  int timeoutMs = 0;
  std::string refusal;

  ~Pending() {
    if (timer) {
      g_source_destroy(timer);
      g_source_unref(timer);
    }
    g_clear_object(&cancellable);
  }
};

SoupHttpTransport::SoupHttpTransport(std::optional<std::string> cookieJarPath) {
  session_ = soup_session_new_with_options("max-conns", 32, "max-conns-per-host", 8,
                                           "timeout", 0u, nullptr);
  if (cookieJarPath && !cookieJarPath->empty()) {
    prepareCookieJarFile(*cookieJarPath);
    jar_ = soup_cookie_jar_text_new(cookieJarPath->c_str(), FALSE);
  } else {
    jar_ = soup_cookie_jar_new();
  }
  soup_cookie_jar_set_accept_policy(jar_, SOUP_COOKIE_JAR_ACCEPT_ALWAYS);
  soup_session_add_feature(session_, SOUP_SESSION_FEATURE(jar_));
  if (soup_cookie_jar_is_persistent(jar_)) {
    g_signal_connect(jar_, "changed", G_CALLBACK(+[](SoupCookieJar*, SoupCookie*, SoupCookie* added, gpointer self) {
                       if (added && !soup_cookie_get_expires(added))
                         static_cast<SoupHttpTransport*>(self)->sessionCookiesToKeep_ = true;
                     }),
                     this);
  }
}

void SoupHttpTransport::keepSessionCookies() {
  sessionCookiesToKeep_ = false;
  // Replaced outside the jar's own change notification: a cookie is given a lifetime by adding
  // a copy that has one, which the text jar then writes to its file.
  GSList* all = soup_cookie_jar_all_cookies(jar_);
  GDateTime* now = g_date_time_new_now_utc();
  GDateTime* until = g_date_time_add_days(now, kSessionCookieKeptDays);
  for (GSList* l = all; l; l = l->next) {
    auto* cookie = static_cast<SoupCookie*>(l->data);
    if (soup_cookie_get_expires(cookie)) continue;
    SoupCookie* kept = soup_cookie_copy(cookie);
    soup_cookie_set_expires(kept, until);
    soup_cookie_jar_add_cookie(jar_, kept);  // takes the copy
  }
  g_date_time_unref(until);
  g_date_time_unref(now);
  soup_cookies_free(all);
}

SoupHttpTransport::~SoupHttpTransport() {
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, p] : pending) {
    if (p->timer) {
      g_source_destroy(p->timer);
      g_source_unref(p->timer);
      p->timer = nullptr;
    }
    p->done = nullptr;
    if (p->inFlight) {
      p->owner = nullptr;
      GCancellable* c = G_CANCELLABLE(g_object_ref(p->cancellable));
      g_cancellable_cancel(c);  // may finish (and free) the record right here
      g_object_unref(c);
    } else {
      delete p;
    }
  }
  g_object_unref(jar_);
  g_object_unref(session_);
}

core::RequestId SoupHttpTransport::refuse(core::RequestId id, std::string message,
                                          std::function<void(core::HttpResult)> done) {
  auto* p = new Pending;
  p->owner = this;
  p->id = id;
  p->done = std::move(done);
  p->refusal = std::move(message);
  p->timer = g_idle_source_new();
  g_source_set_priority(p->timer, G_PRIORITY_DEFAULT);
  g_source_set_callback(p->timer, &SoupHttpTransport::onRefused, p, nullptr);
  g_source_attach(p->timer, g_main_context_get_thread_default());
  pending_[id] = p;
  return id;
}

core::RequestId SoupHttpTransport::send(core::HttpRequest request,
                                        std::function<void(core::HttpResult)> done) {
  const core::RequestId id = nextId_++;

  if (!isHeaderToken(request.method)) {
    return refuse(id, "Invalid request method", std::move(done));
  }
  for (const auto& [name, value] : request.headers) {
    if (!isHeaderToken(name) || !isHeaderValue(value)) {
      return refuse(id, "Invalid request header", std::move(done));
    }
  }
  std::string why;
  GUri* uri = parseHttpUrl(request.url, why);
  if (!uri) return refuse(id, why, std::move(done));

  SoupMessage* message = soup_message_new_from_uri(request.method.c_str(), uri);
  g_uri_unref(uri);
  if (!message) return refuse(id, "Invalid address", std::move(done));
  // Every request gets a connection of its own. When a server closes a kept-alive connection
  // after reading a GET, PUT or DELETE without answering, libsoup sends that request again on
  // its own: a change would be made twice, and the repeat races the first attempt's completion
  // (a request that never ends, or a crash inside libsoup). On a fresh connection the same loss
  // ends the request once, as a failure the caller sees.
  soup_message_add_flags(message, SOUP_MESSAGE_NEW_CONNECTION);

  if (request.body) {
    GBytes* bytes = g_bytes_new(request.body->data(), request.body->size());
    soup_message_set_request_body_from_bytes(message, nullptr, bytes);
    g_bytes_unref(bytes);
  }
  SoupMessageHeaders* headers = soup_message_get_request_headers(message);
  for (const auto& [name, value] : request.headers) {
    // The length is the body's; libsoup writes it.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Length") == 0) continue;
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
    } else {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
  }

  auto* p = new Pending;
  p->owner = this;
  p->id = id;
  p->done = std::move(done);
  p->cancellable = g_cancellable_new();
  p->inFlight = true;
  if (request.timeoutMs) {
    p->timeoutMs = std::max(0, *request.timeoutMs);
    p->timer = g_timeout_source_new(static_cast<guint>(p->timeoutMs));
    g_source_set_callback(p->timer, &SoupHttpTransport::onTimeout, p, nullptr);
    g_source_attach(p->timer, g_main_context_get_thread_default());
  }
  pending_[id] = p;
  soup_session_send_and_read_async(session_, message, G_PRIORITY_DEFAULT, p->cancellable,
                                   &SoupHttpTransport::onSent, p);
  g_object_unref(message);
  return id;
}

void SoupHttpTransport::onSent(GObject* source, GAsyncResult* result, gpointer userData) {
  auto* p = static_cast<Pending*>(userData);
  GError* error = nullptr;
  GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
  SoupHttpTransport* self = p->owner;
  if (!self) {  // cancelled, timed out, or the transport is gone
    if (body) g_bytes_unref(body);
    g_clear_error(&error);
    delete p;
    return;
  }
  if (self->sessionCookiesToKeep_) self->keepSessionCookies();

  core::HttpResult outcome;
  if (!body) {
    core::TransportError failure;
    failure.message = error && error->message ? error->message : "Request failed";
    outcome = std::move(failure);
  } else {
    SoupMessage* message = soup_session_get_async_result_message(SOUP_SESSION(source), result);
    core::HttpResponse response;
    response.status = static_cast<int>(soup_message_get_status(message));
    soup_message_headers_foreach(soup_message_get_response_headers(message), collectHeader,
                                 &response.headers);
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(body, &size));
    if (data && size) response.body.assign(data, size);
    g_bytes_unref(body);
    outcome = std::move(response);
  }
  g_clear_error(&error);

  self->pending_.erase(p->id);
  auto done = std::move(p->done);
  delete p;
  if (done) done(std::move(outcome));
}

gboolean SoupHttpTransport::onTimeout(gpointer userData) {
  auto* p = static_cast<Pending*>(userData);
  SoupHttpTransport* self = p->owner;
  g_source_unref(p->timer);  // the context drops its own reference when this returns
  p->timer = nullptr;
  auto done = std::move(p->done);
  core::TransportError failure;
  failure.message = "Request timed out after " + std::to_string(p->timeoutMs) + " ms";
  failure.timedOut = true;
  self->drop(p);
  if (done) done(std::move(failure));
  return G_SOURCE_REMOVE;
}

gboolean SoupHttpTransport::onRefused(gpointer userData) {
  auto* p = static_cast<Pending*>(userData);
  SoupHttpTransport* self = p->owner;
  g_source_unref(p->timer);
  p->timer = nullptr;
  auto done = std::move(p->done);
  core::TransportError failure;
  failure.message = std::move(p->refusal);
  self->pending_.erase(p->id);
  delete p;
  if (done) done(std::move(failure));
  return G_SOURCE_REMOVE;
}

void SoupHttpTransport::drop(Pending* p) {
  pending_.erase(p->id);
  if (p->timer) {
    g_source_destroy(p->timer);
    g_source_unref(p->timer);
    p->timer = nullptr;
  }
  p->done = nullptr;
  if (!p->inFlight) {
    delete p;
    return;
  }
  p->owner = nullptr;
  GCancellable* c = G_CANCELLABLE(g_object_ref(p->cancellable));
  g_cancellable_cancel(c);  // may finish (and free) the record right here
  g_object_unref(c);
}

void SoupHttpTransport::cancel(core::RequestId id) {
  auto it = pending_.find(id);
  if (it == pending_.end()) return;
  drop(it->second);
}

std::vector<std::pair<std::string, std::string>> SoupHttpTransport::cookiesFor(
    const std::string& url) const {
  std::vector<std::pair<std::string, std::string>> out;
  std::string why;
  GUri* uri = parseHttpUrl(url, why);
  if (!uri) return out;
  GSList* cookies = soup_cookie_jar_get_cookie_list(jar_, uri, TRUE);
  for (GSList* l = cookies; l; l = l->next) {
    auto* cookie = static_cast<SoupCookie*>(l->data);
    out.emplace_back(soup_cookie_get_name(cookie), soup_cookie_get_value(cookie));
  }
  soup_cookies_free(cookies);
  g_uri_unref(uri);
  return out;
}

}  // namespace shell
