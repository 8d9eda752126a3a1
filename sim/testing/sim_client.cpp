/*
 * Talks to the demo site over two routes that share one session and cookie jar: blocking HTTP
 * calls through request(), and a WebSocket opened by openLive(). signIn() stores the token that
 * later request() calls send as a header, while the jar carries cookies from one call to the next.
 * Live frames reach LiveSocket through signal callbacks that need the default main context to be
 * iterated, so pumpUntil() drives both the handshake and waitFor().
 */
#include "sim/testing/sim_client.hpp"

#include <stdexcept>

#include "sim/seed.hpp"

namespace sim::testing {

SimClient::SimClient(int port)
    : base_("http://127.0.0.1:" + std::to_string(port)),
      session_(soup_session_new()),
      jar_(soup_cookie_jar_new()) {
  soup_session_add_feature(session_, SOUP_SESSION_FEATURE(jar_));
  soup_session_set_timeout(session_, 60);
}

SimClient::~SimClient() {
  // The session took its own reference when the jar was added as a feature, so the jar outlives
  // this call until the session goes.
  g_object_unref(jar_);
  g_object_unref(session_);
}

HttpResult SimClient::request(const std::string& method, const std::string& path,
                              const std::optional<std::string>& body,
                              const std::map<std::string, std::string>& headers) {
  HttpResult out;
  SoupMessage* msg = soup_message_new(method.c_str(), (base_ + path).c_str());
  // No message means the address did not parse; status stays 0, which no HTTP answer has.
  if (!msg) {
    out.transportError = "invalid address " + path;
    return out;
  }
  SoupMessageHeaders* h = soup_message_get_request_headers(msg);
  if (method != "GET" && method != "HEAD" && !csrf.empty())
    soup_message_headers_replace(h, "X-CSRF-Token", csrf.c_str());
  // Applied after the token header, so a caller's own X-CSRF-Token entry wins over `csrf`.
  for (const auto& [k, v] : headers) soup_message_headers_replace(h, k.c_str(), v.c_str());
  if (body) {
    GBytes* bytes = g_bytes_new(body->data(), body->size());
    soup_message_set_request_body_from_bytes(msg, "application/json", bytes);
    g_bytes_unref(bytes);
  }
  GError* error = nullptr;
  GBytes* answer = soup_session_send_and_read(session_, msg, nullptr, &error);
  // Null means a transport failure. A 404 or 500 still yields its body, so it leaves
  // transportError empty and shows in status.
  if (!answer) {
    out.transportError = error ? error->message : "no answer";
    g_clear_error(&error);
    g_object_unref(msg);
    return out;
  }
  gsize len = 0;
  const char* data = static_cast<const char*>(g_bytes_get_data(answer, &len));
  // An empty body can come back as a null pointer with length 0, and std::string must not be given
  // null.
  out.raw.assign(data ? data : "", len);
  g_bytes_unref(answer);
  out.status = int(soup_message_get_status(msg));
  SoupMessageHeaders* rh = soup_message_get_response_headers(msg);
  if (const char* ct = soup_message_headers_get_content_type(rh, nullptr)) out.contentType = ct;
  SoupMessageHeadersIter it;
  const char *name, *value;
  soup_message_headers_iter_init(&it, rh);
  while (soup_message_headers_iter_next(&it, &name, &value))
    if (g_ascii_strcasecmp(name, "Set-Cookie") == 0) out.setCookies.push_back(value);
  // With exceptions off, bad input gives a discarded value, turned into null below; an empty body
  // ends the same way.
  out.body = json::parse(out.raw, nullptr, false);
  if (out.body.is_discarded()) out.body = nullptr;
  g_object_unref(msg);
  return out;
}

HttpResult SimClient::signIn(const std::string& username, const std::string& password) {
  HttpResult r = post("/api/auth/login", {{"username", username}, {"password", password}});
  // Anything but a 200 with a string token leaves the former `csrf` in place, so a refused second
  // sign-in does not clear it.
  if (r.status == 200 && r.body.is_object() && r.body.contains("csrfToken") &&
      r.body["csrfToken"].is_string())
    csrf = r.body["csrfToken"].get<std::string>();
  return r;
}

std::string SimClient::cookie(const std::string& name) const {
  GUri* uri = g_uri_parse((base_ + "/").c_str(), G_URI_FLAGS_NONE, nullptr);
  // TRUE asks for HttpOnly cookies too, which would otherwise be left out. The list holds copies,
  // freed together with it.
  GSList* cookies = soup_cookie_jar_get_cookie_list(jar_, uri, TRUE);
  std::string value;
  for (GSList* l = cookies; l; l = l->next) {
    auto* c = static_cast<SoupCookie*>(l->data);
    if (name == soup_cookie_get_name(c)) value = soup_cookie_get_value(c);
  }
  g_slist_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
  g_uri_unref(uri);
  return value;
}

bool SimClient::pumpUntil(const std::function<bool()>& done, int guardMs) {
  // Monotonic time is in microseconds, so a guard of 20000 ms adds 20000000. `done` is tested
  // before the clock, so a condition that already holds succeeds even with a guard of 0.
  const gint64 until = g_get_monotonic_time() + gint64(guardMs) * 1000;
  GMainContext* ctx = g_main_context_default();
  while (!done()) {
    if (g_get_monotonic_time() > until) return false;
    // Blocks for at most a short while so the guard is checked regularly.
    GSource* tick = g_timeout_source_new(20);
    g_source_set_callback(tick, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
    g_source_attach(tick, ctx);
    g_main_context_iteration(ctx, TRUE);
    // Another source may have ended the iteration before the tick fired; without this, unfired
    // ticks would pile up on the context.
    g_source_destroy(tick);
    g_source_unref(tick);
  }
  return true;
}

SimClient::Upgrade SimClient::openLive(const std::optional<std::string>& ticket) {
  Upgrade out;
  SoupMessage* msg = soup_message_new("GET", (base_ + "/api/ws").c_str());
  if (ticket)
    soup_message_headers_replace(soup_message_get_request_headers(msg), "x-ws-ticket",
                                 ticket->c_str());
  struct State {
    bool done = false;
    SoupWebsocketConnection* conn = nullptr;
    std::string error;
  } state;
  soup_session_websocket_connect_async(
      session_, msg, "varnell://localhost", nullptr, G_PRIORITY_DEFAULT, nullptr,
      [](GObject* source, GAsyncResult* res, gpointer data) {
        auto* st = static_cast<State*>(data);
        GError* error = nullptr;
        st->conn = soup_session_websocket_connect_finish(SOUP_SESSION(source), res, &error);
        if (error) st->error = error->message;
        g_clear_error(&error);
        st->done = true;
      },
      &state);
  pumpUntil([&] { return state.done; }, 60000);
  if (state.conn) {
    out.socket = std::make_unique<LiveSocket>(state.conn);
    out.status = 101;
  } else {
    out.status = int(soup_message_get_status(msg));
    out.error = state.error.empty() ? "not connected" : state.error;
  }
  g_object_unref(msg);
  return out;
}

std::unique_ptr<SimClient> signedIn(int port, const std::string& username) {
  auto client = std::make_unique<SimClient>(port);
  std::string password;
  for (const auto& u : demoUsers())
    if (u.username == username) password = u.defaultPassword;
  const HttpResult r = client->signIn(username, password);
  // Also catches a missing answer: status is then 0 and the message ends in "refused: 0".
  if (r.status != 200)
    throw std::runtime_error("sign-in of " + username + " refused: " + std::to_string(r.status));
  return client;
}

// ---- LiveSocket ----

LiveSocket::LiveSocket(SoupWebsocketConnection* conn) : conn_(conn) {
  messageHandler_ = g_signal_connect(
      conn_, "message",
      G_CALLBACK(+[](SoupWebsocketConnection*, gint type, GBytes* message, gpointer self) {
        if (type != SOUP_WEBSOCKET_DATA_TEXT) return;
        gsize len = 0;
        const char* data = static_cast<const char*>(g_bytes_get_data(message, &len));
        std::string text(data ? data : "", len);
        json j = json::parse(text, nullptr, false);
        static_cast<LiveSocket*>(self)->messages.push_back(j.is_discarded() ? json(text) : j);
      }),
      this);
  closedHandler_ = g_signal_connect(
      conn_, "closed", G_CALLBACK(+[](SoupWebsocketConnection*, gpointer self) {
        static_cast<LiveSocket*>(self)->closed = true;
      }),
      this);
}

LiveSocket::~LiveSocket() {
  // Both handlers carry a raw pointer to this object, so they go first; the close below then
  // cannot call back into it.
  g_signal_handler_disconnect(conn_, messageHandler_);
  g_signal_handler_disconnect(conn_, closedHandler_);
  if (soup_websocket_connection_get_state(conn_) == SOUP_WEBSOCKET_STATE_OPEN)
    soup_websocket_connection_close(conn_, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
  g_object_unref(conn_);
}

std::optional<json> LiveSocket::waitFor(const std::string& kind, std::size_t from, int guardMs) {
  std::optional<json> found;
  SimClient::pumpUntil(
      [&] {
        // Rescans from `from`, itself included, on each pass. With 3 messages stored, passing 3
        // skips them and finds only later arrivals.
        for (std::size_t i = from; i < messages.size(); ++i) {
          if (messages[i].is_object() && messages[i].value("kind", "") == kind) {
            found = messages[i];
            return true;
          }
        }
        // A closed channel ends the wait early with an empty result, but only after the scan, so a
        // frame that came before the close is still found.
        return closed;
      },
      guardMs);
  return found;
}

std::size_t LiveSocket::count(const std::string& kind) const {
  std::size_t n = 0;
  // value() throws on anything but an object, and non-JSON frames are stored as strings, so
  // is_object() comes first.
  for (const auto& m : messages)
    if (m.is_object() && m.value("kind", "") == kind) ++n;
  return n;
}

}  // namespace sim::testing
