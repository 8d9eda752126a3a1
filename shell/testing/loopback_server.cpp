#include "shell/testing/loopback_server.hpp"

#include <algorithm>
#include <stdexcept>

namespace shell::testing {

// Names match without regard to case and the first match wins. The pointer leads into headers, so
// it is valid only while this request lives unchanged.
const std::string* ReceivedRequest::header(const std::string& name) const {
  for (const auto& [k, v] : headers) {
    if (g_ascii_strcasecmp(k.c_str(), name.c_str()) == 0) return &v;
  }
  return nullptr;
}

// Parsing runs without exceptions; a body that is empty or not JSON gives a null value.
nlohmann::json ReceivedRequest::json() const {
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  return parsed.is_discarded() ? nlohmann::json() : parsed;
}

ServerResponse ServerResponse::json(int status, const nlohmann::json& body) {
  ServerResponse r;
  r.status = status;
  r.body = body.dump();
  return r;
}

ServerResponse ServerResponse::text(int status, std::string body, std::string contentType) {
  ServerResponse r;
  r.status = status;
  r.body = std::move(body);
  r.contentType = std::move(contentType);
  return r;
}

// A paused message waiting for its timer. It owns one reference to the message and one to the
// timer, released by onDelayElapsed or, if the server goes first, by the destructor.
struct LoopbackServer::Delayed {
  LoopbackServer* server;
  SoupServerMessage* msg;
  ServerResponse response;
  GSource* timer = nullptr;
};

LoopbackServer::LoopbackServer() {
  context_ = g_main_context_ref_thread_default();
  // The trailing space makes libsoup append its own name and version.
  server_ = soup_server_new("server-header", "varnell-loopback ", nullptr);
  GError* error = nullptr;
  // Port 0 lets the system choose a free port, which is read back below for baseUrl.
  if (!soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, &error)) {
    std::string message = error->message;
    g_clear_error(&error);
    // The destructor does not run when a constructor throws, so both references are released here.
    g_object_unref(server_);
    g_main_context_unref(context_);
    throw std::runtime_error("loopback server cannot listen: " + message);
  }
  GSList* uris = soup_server_get_uris(server_);
  if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  soup_server_add_handler(server_, nullptr, &LoopbackServer::onRequest, this, nullptr);
}

LoopbackServer::~LoopbackServer() {
  // New requests are stopped before the held messages are released.
  soup_server_remove_handler(server_, nullptr);
  soup_server_disconnect(server_);
  for (Delayed* d : delayed_) {
    // Destroying the timer keeps onDelayElapsed from running on a deleted entry.
    g_source_destroy(d->timer);
    g_source_unref(d->timer);
    g_object_unref(d->msg);
    delete d;
  }
  for (SoupServerMessage* msg : parked_) g_object_unref(msg);
  g_object_unref(server_);
  g_main_context_unref(context_);
}

std::string LoopbackServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

// A second call with the same method and path replaces the handler in place, so a test can change
// an answer midway.
void LoopbackServer::route(std::string method, std::string path, RouteHandler handler) {
  std::lock_guard lock(mutex_);
  auto it = std::find_if(routes_.begin(), routes_.end(), [&](const Route& r) {
    return r.method == method && r.path == path;
  });
  if (it != routes_.end()) {
    it->handler = std::move(handler);
  } else {
    routes_.push_back(Route{std::move(method), std::move(path), std::move(handler)});
  }
}

void LoopbackServer::route(std::string method, std::string path, ServerResponse response) {
  route(std::move(method), std::move(path),
        [response](const ReceivedRequest&) { return response; });
}

// Returns a copy, so the caller can read it while further requests are being recorded.
std::vector<ReceivedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(mutex_);
  return received_;
}

std::size_t LoopbackServer::requestCount() const {
  std::lock_guard lock(mutex_);
  return received_.size();
}

void LoopbackServer::clearRequests() {
  std::lock_guard lock(mutex_);
  received_.clear();
}

namespace {

void collectHeader(const char* name, const char* value, gpointer data) {
  static_cast<core::Headers*>(data)->emplace_back(name, value);
}

bool matches(const std::string& pattern, const std::string& value) {
  if (pattern == "*") return true;
  if (!pattern.empty() && pattern.back() == '*') {
    return value.compare(0, pattern.size() - 1, pattern, 0, pattern.size() - 1) == 0;
  }
  return pattern == value;
}

}  // namespace

void LoopbackServer::onRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable*,
                               gpointer data) {
  auto* self = static_cast<LoopbackServer*>(data);
  GUri* uri = soup_server_message_get_uri(msg);

  ReceivedRequest request;
  request.method = soup_server_message_get_method(msg);
  request.path = g_uri_get_path(uri) ? g_uri_get_path(uri) : "";
  request.query = g_uri_get_query(uri) ? g_uri_get_query(uri) : "";
  soup_message_headers_foreach(soup_server_message_get_request_headers(msg), collectHeader,
                               &request.headers);
  GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(body, &size));
  if (bytes && size) request.body.assign(bytes, size);
  g_bytes_unref(body);

  // The handler is copied out and called after the lock is released, so it may itself call route
  // or requests without locking mutex_ twice.
  RouteHandler handler;
  {
    std::lock_guard lock(self->mutex_);
    self->received_.push_back(request);
    // The most specific route wins: exact paths before prefixes, longer prefixes first.
    const Route* best = nullptr;
    for (const Route& r : self->routes_) {
      if (!matches(r.method, request.method) || !matches(r.path, request.path)) continue;
      auto rank = [](const Route& x) {
        bool prefix = !x.path.empty() && x.path.back() == '*';
        return std::make_pair(prefix ? 0 : 1, x.path.size());
      };
      // The method does not count in the rank. On a tie the route registered first stays, because
      // only a strictly higher rank replaces it.
      if (!best || rank(r) > rank(*best)) best = &r;
    }
    if (best) handler = best->handler;
  }

  // An unmatched request gets a 404, but it has already been recorded.
  ServerResponse response =
      handler ? handler(request) : ServerResponse::json(404, {{"error", "not found"}});

  if (response.hangUp) {
    // Closed from the loop, once the server is done with the handler.
    soup_server_message_pause(msg);
    GSource* later = g_idle_source_new();
    g_source_set_callback(
        later,
        +[](gpointer m) -> gboolean {
          auto* message = static_cast<SoupServerMessage*>(m);
          if (GIOStream* io = soup_server_message_steal_connection(message)) {
            g_io_stream_close(io, nullptr, nullptr);
            g_object_unref(io);
          }
          return G_SOURCE_REMOVE;
        },
        g_object_ref(msg), g_object_unref);
    // The context now keeps the source, and the source keeps the message until the callback has
    // run.
    g_source_attach(later, self->context_);
    g_source_unref(later);
    return;
  }
  if (response.neverAnswer) {
    soup_server_message_pause(msg);
    std::lock_guard lock(self->mutex_);
    // The reference keeps the unanswered message until the destructor, so the client is left
    // waiting.
    self->parked_.push_back(SOUP_SERVER_MESSAGE(g_object_ref(msg)));
    return;
  }
  if (response.delayMs > 0) {
    soup_server_message_pause(msg);
    auto* d = new Delayed{self, SOUP_SERVER_MESSAGE(g_object_ref(msg)), std::move(response)};
    // The delay is read from d because response has just been moved from.
    d->timer = g_timeout_source_new(static_cast<guint>(d->response.delayMs));
    g_source_set_callback(d->timer, &LoopbackServer::onDelayElapsed, d, nullptr);
    {
      std::lock_guard lock(self->mutex_);
      // Listed before the timer is attached, so the entry can be found and removed whenever it
      // fires.
      self->delayed_.push_back(d);
    }
    g_source_attach(d->timer, self->context_);
    return;
  }
  respond(msg, response);
}

gboolean LoopbackServer::onDelayElapsed(gpointer data) {
  auto* d = static_cast<Delayed*>(data);
  LoopbackServer* self = d->server;
  {
    std::lock_guard lock(self->mutex_);
    // Taken off the list first, so that the destructor cannot release the same entry again.
    self->delayed_.erase(std::remove(self->delayed_.begin(), self->delayed_.end(), d),
                         self->delayed_.end());
  }
  respond(d->msg, d->response);
  // The answer must be complete before this, since unpausing lets the server send it.
  soup_server_message_unpause(d->msg);
  g_object_unref(d->msg);
  g_source_unref(d->timer);
  delete d;
  return G_SOURCE_REMOVE;
}

void LoopbackServer::respond(SoupServerMessage* msg, const ServerResponse& response) {
  soup_server_message_set_status(msg, static_cast<guint>(response.status), nullptr);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  for (const auto& [name, value] : response.headers) {
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  }
  if (!response.body.empty()) {
    // The body is copied because response may be destroyed before the bytes are sent.
    soup_server_message_set_response(
        msg, response.contentType.empty() ? nullptr : response.contentType.c_str(),
        SOUP_MEMORY_COPY, response.body.data(), response.body.size());
  }
}

// Turns the calling thread's default context until done() holds or the time is up. done() is
// checked again after each iteration, and each iteration may block; the timer guarantees a wake-up
// at the deadline.
bool runLoopUntil(const std::function<bool()>& done, int timeoutMs) {
  GMainContext* context = g_main_context_ref_thread_default();
  bool expired = false;
  GSource* timer = g_timeout_source_new(static_cast<guint>(std::max(0, timeoutMs)));
  g_source_set_callback(
      timer,
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired, nullptr);
  g_source_attach(timer, context);
  while (!done() && !expired) g_main_context_iteration(context, TRUE);
  // If done() held early the timer is still pending, and it would write to expired after this
  // function had returned.
  g_source_destroy(timer);
  g_source_unref(timer);
  g_main_context_unref(context);
  // Asked once more, so a condition met just at the deadline still counts as success.
  return done();
}

void runLoopFor(int ms) {
  // The condition never holds, so the loop runs for the full time.
  runLoopUntil([] { return false; }, ms);
}

}  // namespace shell::testing
