/*
 * Opens WebSocket connections through libsoup and turns its signals into the owner's callbacks.
 * connect checks headers and address, then either starts an asynchronous handshake or queues a
 * refusal on the loop; once onConnected has hooked up the signals, onMessage, onError and onClosed
 * take over. These steps share one counted Link, in which each party that may still touch it has a
 * hold, while its `active` flag says whether the owner is still to be told anything. The count and
 * flag are unsynchronised, so connect, close and the callbacks belong on the same thread. The
 * owner hears at most one ending, because deactivate takes the handlers away before it is
 * reported.
 */
#include "shell/native/soup_websocket.hpp"

#include "shell/native/header_syntax.hpp"

#include <cstring>
#include <string_view>

namespace shell {

namespace {

// Checks the address before anything touches the network. Returns the parsed URI or sets `why`.
GUri* parseSocketUrl(const std::string& url, std::string& why) {
  // The parser takes a C string and would stop at a NUL, leaving the rest of the address
  // unchecked.
  if (url.empty() || url.find('\0') != std::string::npos) {
    why = "Invalid address";
    return nullptr;
  }
  GError* error = nullptr;
  GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), &error);
  if (!uri) {
    g_clear_error(&error);
    why = "Invalid address (expected a ws:// or wss:// address)";
    return nullptr;
  }
  const char* scheme = g_uri_get_scheme(uri);
  if (!scheme || (g_ascii_strcasecmp(scheme, "ws") != 0 && g_ascii_strcasecmp(scheme, "wss") != 0)) {
    std::string name = scheme ? scheme : "";
    // The scheme is echoed only if it is short and a plain token, so odd input cannot garble the
    // message: "http" is named, anything unfit becomes "?".
    if (name.size() > 20 || !isHeaderToken(name)) name = "?";
    why = "Only ws and wss addresses are allowed (not \"" + name + ":\")";
    g_uri_unref(uri);
    return nullptr;
  }
  const char* host = g_uri_get_host(uri);
  if (!host || !*host) {
    why = "Invalid address: no host";
    g_uri_unref(uri);
    return nullptr;
  }
  // The caller owns the returned reference; the refusals above drop it themselves.
  return uri;
}

// Drops a reference from the loop rather than from inside one of the object's own signals.
void unrefLater(gpointer object) {
  GSource* idle = g_idle_source_new();
  g_source_set_callback(
      idle,
      [](gpointer o) -> gboolean {
        g_object_unref(o);
        return G_SOURCE_REMOVE;
      },
      object, nullptr);
  // Attaching gives the context its own reference to the source, so ours can go at once.
  g_source_attach(idle, g_main_context_get_thread_default());
  g_source_unref(idle);
}

// Lets a connection the owner no longer wants finish its closing handshake, then releases it.
void retire(SoupWebsocketConnection* conn) {
  if (soup_websocket_connection_get_state(conn) == SOUP_WEBSOCKET_STATE_CLOSED) {
    unrefLater(conn);
    return;
  }
  // Hooked up before the close call below, so the signal that releases the connection cannot be
  // missed.
  g_signal_connect(conn, "closed", G_CALLBACK(+[](SoupWebsocketConnection* c, gpointer) { unrefLater(c); }),
                   nullptr);
  if (soup_websocket_connection_get_state(conn) == SOUP_WEBSOCKET_STATE_OPEN) {
    soup_websocket_connection_close(conn, SOUP_WEBSOCKET_CLOSE_NORMAL, nullptr);
  }
}

// One connection's shared record: held by the owner's handle, by a running connect operation, by
// the signal handlers while they are connected, and by a pending refusal. Freed with its last hold.
struct Link {
  int holds = 1;  // the handle's
  bool active = true;  // the owner still wants to hear from it
  core::WebSocketHandlers handlers;
  GCancellable* cancellable = nullptr;
  SoupMessage* message = nullptr;
  SoupWebsocketConnection* conn = nullptr;
  gulong messageSignal = 0, errorSignal = 0, closedSignal = 0;
  // Kept until "closed" arrives, where it decides between onError and onClosed.
  std::string brokenBy;  // an error reported while open
  // Set only while a refusal waits on the loop; close relies on that.
  GSource* refusal = nullptr;
  std::string refusalText;

  // `conn` needs no release here: while it is set the signal handlers' hold keeps the link alive,
  // and detach clears it before giving that hold back.
  ~Link() {
    g_clear_object(&cancellable);
    g_clear_object(&message);
  }
};

void hold(Link* link) { ++link->holds; }
// The link may be gone after this call.
void release(Link* link) {
  if (--link->holds == 0) delete link;
}

// Stops listening to the connection and lets it go.
void detach(Link* link) {
  if (!link->conn) return;
  SoupWebsocketConnection* conn = link->conn;
  link->conn = nullptr;
  g_signal_handler_disconnect(conn, link->messageSignal);
  g_signal_handler_disconnect(conn, link->errorSignal);
  g_signal_handler_disconnect(conn, link->closedSignal);
  retire(conn);
  release(link);  // the signal handlers' hold
}

// The owner hears nothing more from this connection.
core::WebSocketHandlers deactivate(Link* link) {
  link->active = false;
  auto handlers = std::move(link->handlers);
  // A moved-from std::function has an unspecified state, so the handlers are emptied explicitly.
  link->handlers = {};
  return handlers;
}

void onMessage(SoupWebsocketConnection*, gint type, GBytes* message, gpointer data) {
  auto* link = static_cast<Link*>(data);
  if (!link->active || type != SOUP_WEBSOCKET_DATA_TEXT || !link->handlers.onText) return;
  gsize size = 0;
  const auto* bytes = static_cast<const char*>(g_bytes_get_data(message, &size));
  std::string text = bytes && size ? std::string(bytes, size) : std::string();
  auto fn = link->handlers.onText;  // the owner may drop the connection while handling it
  // If the owner destroys its handle in the callback, both the signal handlers' hold and the
  // handle's are given back; this one keeps the link valid until the release below.
  hold(link);
  fn(text);
  release(link);
}

void onError(SoupWebsocketConnection*, GError* error, gpointer data) {
  auto* link = static_cast<Link*>(data);
  // The first error wins, and nothing is reported yet.
  if (link->brokenBy.empty()) {
    link->brokenBy = error && error->message ? error->message : "WebSocket connection failed";
  }
}

void onClosed(SoupWebsocketConnection* conn, gpointer data) {
  auto* link = static_cast<Link*>(data);
  // detach gives back the signal handlers' hold, and the owner's callback may drop the handle's.
  hold(link);
  const char* closeData = soup_websocket_connection_get_close_data(conn);
  // Copied now, since the text belongs to the connection that detach lets go.
  std::string reason = closeData ? closeData : "";
  std::string broken = link->brokenBy;
  const bool active = link->active;
  // Deactivated before the callback runs, so an owner that calls close from it finds nothing left
  // to do.
  auto handlers = active ? deactivate(link) : core::WebSocketHandlers{};
  detach(link);
  if (active) {
    if (!broken.empty()) {
      if (handlers.onError) handlers.onError(broken);
    } else if (handlers.onClosed) {
      handlers.onClosed(reason);
    }
  }
  release(link);
}

void onConnected(GObject* source, GAsyncResult* result, gpointer data) {
  auto* link = static_cast<Link*>(data);
  GError* error = nullptr;
  SoupWebsocketConnection* conn = soup_session_websocket_connect_finish(SOUP_SESSION(source), result, &error);
  if (!link->active) {  // closed by its owner meanwhile
    // The handshake may have succeeded before the cancellation took effect; such a connection is
    // still closed properly.
    if (conn) retire(conn);
    g_clear_error(&error);
    release(link);  // the operation's hold
    return;
  }
  if (!conn) {
    std::string message = error && error->message ? error->message : "WebSocket connection failed";
    const guint status = link->message ? soup_message_get_status(link->message) : 0;
    // Status 0 means no response came, and 101 is no refusal, so neither is added. A 401 with its
    // usual phrase appends " (HTTP 401 Unauthorized)".
    if (status != 0 && status != SOUP_STATUS_SWITCHING_PROTOCOLS) {
      const char* phrase = soup_message_get_reason_phrase(link->message);
      message += " (HTTP " + std::to_string(status) + (phrase && *phrase ? std::string(" ") + phrase : "") + ")";
    }
    g_clear_error(&error);
    auto handlers = deactivate(link);
    if (handlers.onError) handlers.onError(message);
    release(link);
    return;
  }
  g_clear_error(&error);

  soup_websocket_connection_set_max_incoming_payload_size(conn, SoupWebSocketClient::kMaxFrameBytes);
  soup_websocket_connection_set_keepalive_interval(conn, SoupWebSocketClient::kKeepaliveSeconds);
  // Newer libsoup closes a connection whose pings go unanswered; older ones lack the setting.
  if (g_object_class_find_property(G_OBJECT_GET_CLASS(conn), "keepalive-pong-timeout")) {
    // Two ping intervals, 60 seconds.
    g_object_set(conn, "keepalive-pong-timeout", 2 * SoupWebSocketClient::kKeepaliveSeconds, nullptr);
  }
  link->conn = conn;  // the operation's hold passes to the signal handlers
  link->messageSignal = g_signal_connect(conn, "message", G_CALLBACK(onMessage), link);
  link->errorSignal = g_signal_connect(conn, "error", G_CALLBACK(onError), link);
  link->closedSignal = g_signal_connect(conn, "closed", G_CALLBACK(onClosed), link);
  // Called last, when `conn` and the signal ids are set, so an owner that closes from onOpen gets
  // a complete detach.
  auto fn = link->handlers.onOpen;
  if (fn) {
    hold(link);
    fn();
    release(link);
  }
}

gboolean onRefused(gpointer data) {
  auto* link = static_cast<Link*>(data);
  g_source_unref(link->refusal);  // the context keeps its own reference until this returns
  link->refusal = nullptr;
  if (link->active) {
    auto handlers = deactivate(link);
    // The text lives in the link, which this refusal's hold preserves even if the owner drops its
    // handle in the callback.
    if (handlers.onError) handlers.onError(link->refusalText);
  }
  release(link);  // the refusal's hold
  return G_SOURCE_REMOVE;
}

class SoupConnection : public core::WebSocketConnection {
 public:
  explicit SoupConnection(Link* link) : link_(link) {}
  ~SoupConnection() override {
    close();
    release(link_);
  }
  void close() override {
    // While connecting, `conn` and `refusal` are both null but `active` is true, so the close goes
    // ahead; after an ending or an earlier close it returns here.
    if (!link_->active && !link_->conn && !link_->refusal) return;
    deactivate(link_);
    // onConnected still runs after a cancellation and gives back the operation's hold.
    if (link_->cancellable) g_cancellable_cancel(link_->cancellable);  // a running connect ends
    if (link_->refusal) {
      g_source_destroy(link_->refusal);
      g_source_unref(link_->refusal);
      link_->refusal = nullptr;
      // A destroyed source never runs onRefused, so its hold is given back here.
      release(link_);
    }
    detach(link_);
  }

 private:
  Link* link_;
};

}  // namespace

SoupWebSocketClient::SoupWebSocketClient(SoupSession* session) {
  // Either way the client ends up with one reference, which the destructor drops. A timeout of 0
  // keeps the session from cutting off a quiet connection.
  session_ = session ? SOUP_SESSION(g_object_ref(session)) : soup_session_new_with_options("timeout", 0u, nullptr);
}

SoupWebSocketClient::~SoupWebSocketClient() { g_object_unref(session_); }

std::unique_ptr<core::WebSocketConnection> SoupWebSocketClient::connect(const std::string& url,
                                                                        const core::Headers& headers,
                                                                        core::WebSocketHandlers handlers) {
  auto* link = new Link;
  link->handlers = std::move(handlers);
  // Reports a failure from the loop, so the owner has its handle before onError can run. The link
  // then has two holds, the handle's and the refusal's.
  auto refuse = [&](std::string why) {
    link->refusalText = std::move(why);
    hold(link);
    link->refusal = g_idle_source_new();
    // An idle source starts at a lower priority and could be held back by a busy loop.
    g_source_set_priority(link->refusal, G_PRIORITY_DEFAULT);
    g_source_set_callback(link->refusal, onRefused, link, nullptr);
    g_source_attach(link->refusal, g_main_context_get_thread_default());
    return std::make_unique<SoupConnection>(link);
  };

  std::string origin;
  // The headers are checked before a message exists, so one bad value refuses the whole
  // connection. If Origin occurs twice, the last one counts.
  for (const auto& [name, value] : headers) {
    if (!isHeaderToken(name) || !isHeaderValue(value)) return refuse("Invalid request header");
    if (g_ascii_strcasecmp(name.c_str(), "Origin") == 0) origin = value;
  }
  std::string why;
  GUri* uri = parseSocketUrl(url, why);
  if (!uri) return refuse(why);
  link->message = soup_message_new_from_uri("GET", uri);
  g_uri_unref(uri);
  if (!link->message) return refuse("Invalid address");

  SoupMessageHeaders* requestHeaders = soup_message_get_request_headers(link->message);
  for (const auto& [name, value] : headers) {
    if (g_ascii_strcasecmp(name.c_str(), "Origin") == 0) continue;  // set from `origin` below
    soup_message_headers_append(requestHeaders, name.c_str(), value.c_str());
  }
  link->cancellable = g_cancellable_new();
  hold(link);  // the operation's
  soup_session_websocket_connect_async(session_, link->message, origin.empty() ? nullptr : origin.c_str(), nullptr,
                                       G_PRIORITY_DEFAULT, link->cancellable, onConnected, link);
  return std::make_unique<SoupConnection>(link);
}

}  // namespace shell
