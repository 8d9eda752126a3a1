/*
 * Answers the site's HTTP requests and opens its live WebSocket channel. A libsoup message becomes
 * a Request, gets its simulated fault, if any, from the chaos object, and goes through dispatch()
 * and route(), where refusals are thrown as HttpError and turned into JSON answers. write() then
 * sends the answer at once, holds it until a later site time, or hands it to a self-owning stream
 * that sends it in pieces. Waiting answers are libsoup messages kept alive by a reference and
 * resumed from the main context or the site's scheduler. The destructor therefore stops streams
 * and timers before it closes the server, and drops the site last.
 */
#include "sim/server.hpp"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "sim/chaos.hpp"
#include "sim/sim.hpp"

namespace sim {

namespace {

// 1 MiB. handle() compares with "greater than", so a body of exactly 1,048,576 bytes is still
// accepted.
constexpr std::size_t kMaxBody = 1 << 20;

// Changes ASCII letters only and ignores the locale, so a header name gives the same map key
// everywhere.
std::string lower(std::string s) {
  for (auto& c : s) c = char(g_ascii_tolower(c));
  return s;
}

// Splits at ";" and trims each part; a part without "=" or with an empty name is skipped. The
// first of two equal names wins, because emplace does not overwrite: "a=1; b=x=y; a=2" gives a =
// "1" and b = "x=y".
std::map<std::string, std::string> parseCookies(const std::string& header) {
  std::map<std::string, std::string> out;
  std::size_t i = 0;
  while (i < header.size()) {
    std::size_t j = header.find(';', i);
    if (j == std::string::npos) j = header.size();
    const std::string part = trim(std::string_view(header).substr(i, j - i));
    const auto eq = part.find('=');
    if (eq != std::string::npos && eq > 0) out.emplace(part.substr(0, eq), part.substr(eq + 1));
    i = j + 1;
  }
  return out;
}

// Two empty tokens do not match, so a request with neither header nor cookie is refused. The sizes
// are compared first because sodium_memcmp reads the same number of bytes from both; it takes the
// same time wherever they differ.
bool sameToken(const std::string& a, const std::string& b) {
  return !a.empty() && a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Starts from the error's extra members when they form an object, then sets "error" over them, so
// an extra member of that name cannot hide the message.
Response errorResponse(const HttpError& e) {
  Response r;
  r.status = e.status;
  r.body = e.extra.is_object() ? e.extra : json::object();
  r.body["error"] = e.error;
  if (!e.problems.empty()) r.body["problems"] = e.problems;
  return r;
}

// Headers are appended, not replaced, so a name may occur more than once, as Set-Cookie needs.
// "no-store" is the fallback when the answer brings no Cache-Control of its own.
void writeHeaders(SoupServerMessage* msg, const Response& res) {
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  for (const auto& [name, value] : res.headers)
    soup_message_headers_append(headers, name.c_str(), value.c_str());
  if (!soup_message_headers_get_one(headers, "Cache-Control"))
    soup_message_headers_replace(headers, "Cache-Control", "no-store");
}

void writeResponse(SoupServerMessage* msg, const Response& res) {
  writeHeaders(msg, res);
  soup_server_message_set_status(msg, guint(res.status), nullptr);
  // A raw body takes precedence over the JSON one. Text that is not valid UTF-8 is written with
  // replacement characters; the default handler would throw here, outside the try block of
  // route().
  const std::string body =
      res.raw ? *res.raw : res.body.dump(-1, ' ', false, json::error_handler_t::replace);
  soup_server_message_set_response(msg, res.contentType.c_str(), SOUP_MEMORY_COPY, body.data(),
                                   body.size());
}

// libsoup hands its handlers the path decoded, so an encoded "/" inside a segment ("a%2Fb")
// would split it. The path as the client sent it is noted on each message when its headers
// arrive, before libsoup rewrites it.
constexpr const char* kRawPath = "varnell-raw-path";

// Runs for the messages of any SoupServer in the process, since an emission hook belongs to the
// signal and not to one object. TRUE keeps the hook installed, so each early return gives it too.
// The copied path is freed together with the message.
gboolean noteRawPath(GSignalInvocationHint*, guint n, const GValue* params, gpointer) {
  if (n < 1) return TRUE;
  auto* msg = static_cast<SoupServerMessage*>(g_value_get_object(&params[0]));
  if (!msg || g_object_get_data(G_OBJECT(msg), kRawPath)) return TRUE;
  GUri* uri = soup_server_message_get_uri(msg);
  if (uri && g_uri_get_path(uri))
    g_object_set_data_full(G_OBJECT(msg), kRawPath, g_strdup(g_uri_get_path(uri)), g_free);
  return TRUE;
}

}  // namespace

// An answer whose body goes out in pieces on the server's main context: the next piece when the
// timer fires, and with a cut, the connection closed once the bytes before the cut were written.
struct BodyStream {
  // The server's set of running streams: start() enters this one and end() takes it out, so the
  // server's destructor can end what is left.
  std::set<BodyStream*>* registry = nullptr;
  SoupServerMessage* msg = nullptr;  // held while the body goes out
  std::string body;
  // Equals the body's size unless the answer is cut.
  std::size_t limit = 0;  // bytes of the body that go out
  bool cut = false;
  Streaming pace;
  // `appended` counts the bytes handed to libsoup, `written` those it reports as sent. A cut waits
  // for `written`, or the client could lose bytes that were meant to arrive.
  std::size_t appended = 0, written = 0;
  GSource* timer = nullptr;
  GSource* closer = nullptr;
  gulong onWroteData = 0, onWroteHeaders = 0, onFinished = 0;

  // Needs registry, msg, body, limit, cut and pace to be set before. From here on the stream owns
  // itself: it lives until end() deletes it, so nobody else may keep or delete it.
  void start() {
    registry->insert(this);
    g_object_ref(msg);
    onWroteData = g_signal_connect(msg, "wrote-body-data", G_CALLBACK(+[](SoupServerMessage*, guint n, gpointer self) {
      auto* s = static_cast<BodyStream*>(self);
      s->written += n;
      if (s->cut && s->written >= s->limit) s->closeSoon();
    }), this);
    // With a limit of 0 no body data is ever reported as written, so the sent headers are the sign
    // to close. A one-byte body cut in half is such a case (1 / 2 = 0).
    onWroteHeaders = g_signal_connect(msg, "wrote-headers", G_CALLBACK(+[](SoupServerMessage*, gpointer self) {
      auto* s = static_cast<BodyStream*>(self);
      if (s->cut && s->limit == 0) s->closeSoon();
    }), this);
    onFinished = g_signal_connect(msg, "finished", G_CALLBACK(+[](SoupServerMessage*, gpointer self) {
      static_cast<BodyStream*>(self)->end();
    }), this);
    // Without an interval all pieces are queued at once. The loop ends because appendPiece() moves
    // at least one byte while some are left, even with a chunk size of 0.
    if (pace.intervalMs == 0) {
      while (appended < limit) appendPiece();
      return;
    }
    // The first piece goes out now and the timer brings the rest: a limit of 10 with chunks of 4
    // sends 4 at once, then 4, then 2.
    appendPiece();
    if (appended < limit) {
      timer = g_timeout_source_new(pace.intervalMs);
      g_source_set_callback(timer, [](gpointer self) -> gboolean {
        auto* s = static_cast<BodyStream*>(self);
        s->appendPiece();
        const bool more = s->appended < s->limit;
        if (!more) {
          // After the last piece the stream gives up its timer here, so that end() does not
          // destroy and release it a second time.
          g_source_unref(s->timer);
          s->timer = nullptr;
        }
        soup_server_message_unpause(s->msg);  // may end the stream: nothing of it is read after
        return more ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
      }, this, nullptr);
      g_source_attach(timer, g_main_context_get_thread_default());
    }
  }

  void appendPiece() {
    const std::size_t n = std::min(std::max<std::size_t>(pace.chunkBytes, 1), limit - appended);
    SoupMessageBody* out = soup_server_message_get_response_body(msg);
    if (n > 0) soup_message_body_append(out, SOUP_MEMORY_COPY, body.data() + appended, n);
    appended += n;
    // Marks the body as finished only when it goes out whole. A cut body is never completed: it
    // ends when closeSoon() closes the connection.
    if (!cut && appended == body.size()) soup_message_body_complete(out);
  }

  void closeSoon() {
    // Several writes may report that the limit was reached; one closer is enough. It runs from an
    // idle source, so the connection is not taken away while libsoup is still inside the signal
    // that led here.
    if (closer) return;
    closer = g_idle_source_new();
    g_source_set_callback(closer, [](gpointer self) -> gboolean {
      auto* s = static_cast<BodyStream*>(self);
      SoupServerMessage* msg = s->msg;
      // end() drops the stream's own reference and deletes the stream, so the message needs
      // another one to last until its connection is closed.
      g_object_ref(msg);
      // Comes before the steal: it disconnects "finished", which would otherwise call end() on a
      // stream already deleted.
      s->end();
      // Taken from the server and closed: the client sees the connection end mid-body.
      if (GIOStream* io = soup_server_message_steal_connection(msg)) {
        g_io_stream_close(io, nullptr, nullptr);
        g_object_unref(io);
      }
      g_object_unref(msg);
      return G_SOURCE_REMOVE;
    }, this, nullptr);
    g_source_attach(closer, g_main_context_get_thread_default());
  }

  // Stops and forgets the stream (the message finished, the body was cut, or the server goes).
  void end() {
    // Either source may be the one running right now; GLib allows a source to be destroyed from
    // its own callback.
    for (GSource** src : {&timer, &closer}) {
      if (!*src) continue;
      g_source_destroy(*src);
      g_source_unref(*src);
      *src = nullptr;
    }
    // The handlers carry a pointer to this stream, so they must be off before it is deleted, as
    // the message may outlive it.
    for (gulong* h : {&onWroteData, &onWroteHeaders, &onFinished}) {
      if (*h) g_signal_handler_disconnect(msg, *h);
      *h = 0;
    }
    // The server's destructor loops until the set is empty, so each end() has to take its stream
    // out.
    registry->erase(this);
    g_object_unref(msg);
    delete this;
  }
};

// An answer held back until a later site time: the message stays paused until then, and is
// dropped quietly when the client went away in the meantime.
struct HeldAnswer {
  // Kept by a reference of its own, so the pointer stays valid after the client has left.
  SoupServerMessage* msg;
  bool gone = false;
  gulong onFinished = 0, onDisconnected = 0;

  // Both signals set the same flag, which the delayed callback reads before it touches the answer.
  // The object is shared through a shared_ptr because std::function copies its callback.
  explicit HeldAnswer(SoupServerMessage* m) : msg(SOUP_SERVER_MESSAGE(g_object_ref(m))) {
    auto mark = G_CALLBACK(+[](SoupServerMessage*, gpointer self) { static_cast<HeldAnswer*>(self)->gone = true; });
    onFinished = g_signal_connect(msg, "finished", mark, this);
    onDisconnected = g_signal_connect(msg, "disconnected", mark, this);
  }
  // Also runs when the waiting callback is thrown away without being called, so the message is
  // released either way.
  ~HeldAnswer() {
    g_signal_handler_disconnect(msg, onFinished);
    g_signal_handler_disconnect(msg, onDisconnected);
    g_object_unref(msg);
  }
  // The signal handlers hold this object's address, so a copy would disconnect them twice and
  // release the message twice.
  HeldAnswer(const HeldAnswer&) = delete;
  HeldAnswer& operator=(const HeldAnswer&) = delete;
};

SimServer::SimServer(Options options) : sim_(std::make_unique<Sim>(std::move(options))) {
  // The space at the end of the server header makes libsoup add its own name and version.
  server_ = SOUP_SERVER(g_object_new(SOUP_TYPE_SERVER, "server-header", "varnell-sim ", nullptr));
  // Frames go out uncompressed: what a client has not read can then be measured in bytes.
  soup_server_remove_websocket_extension(server_, SOUP_TYPE_WEBSOCKET_EXTENSION_DEFLATE);
  // A signal can be looked up by name only once its class was initialised. Taking and releasing a
  // class reference does that before any message exists.
  g_type_class_unref(g_type_class_ref(SOUP_TYPE_SERVER_MESSAGE));
  rawPathHook_ = g_signal_add_emission_hook(g_signal_lookup("got-headers", SOUP_TYPE_SERVER_MESSAGE), 0,
                                            &noteRawPath, nullptr, nullptr);
  soup_server_add_handler(server_, nullptr, &SimServer::onRequest, this, nullptr);
  // The upgrade path first runs an ordinary handler that checks the ticket; the handshake only
  // goes ahead when that handler left the status unset.
  soup_server_add_handler(server_, "/api/ws", &SimServer::onUpgradeRequest, this, nullptr);
  soup_server_add_websocket_handler(server_, "/api/ws", nullptr, nullptr, &SimServer::onWebsocket,
                                    this, nullptr);
  const Options& o = sim_->options();
  // Without a chaos seed of its own the site's seed is used, so one number fixes both.
  chaos_ = std::make_unique<Chaos>(o.chaosSeed.value_or(sim_->seed()));
  if (o.chaos) chaos_->setRates(*o.chaos);
  sim_->live().setChaos(chaos_.get());
  registerChaosRoutes(*sim_, *chaos_, [this] { sim_->live().flushHeld(); });
}

SimServer::~SimServer() {
  if (rawPathHook_)
    g_signal_remove_emission_hook(g_signal_lookup("got-headers", SOUP_TYPE_SERVER_MESSAGE), rawPathHook_);
  while (!streams_.empty()) (*streams_.begin())->end();
  // Destroying a source deletes its Job and the callback in it without running it, so no delayed
  // work reaches a server that is half gone.
  for (GSource* src : pending_) {
    g_source_destroy(src);
    g_source_unref(src);
  }
  pending_.clear();
  chaosClock_.reset();
  // The live hub was given a plain pointer to the chaos object, so it is cleared before that
  // object goes.
  sim_->live().setChaos(nullptr);
  if (server_) {
    soup_server_disconnect(server_);
    g_object_unref(server_);
  }
  // Released by hand because the members would otherwise go in reverse order, chaos_ before sim_,
  // while the site's routes still refer to the chaos object.
  sim_.reset();
}

bool SimServer::listen(std::string* error) {
  GError* err = nullptr;
  if (!soup_server_listen_local(server_, guint(sim_->options().port), SOUP_SERVER_LISTEN_IPV4_ONLY,
                                &err)) {
    if (error) *error = err ? err->message : "could not listen";
    g_clear_error(&err);
    return false;
  }
  GSList* uris = soup_server_get_uris(server_);
  // With port 0 the system picks one, so the real port is read back from the address the server
  // listens on.
  if (uris) port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
  g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
  // The site starts once the port is bound: a failed listen() leaves it unstarted.
  sim_->start();
  chaosClock_ = std::make_unique<ChaosClock>(*sim_, *chaos_);
  return true;
}

// Logs a refusal with its "error" text, or with an empty text when the body has none. Simulated
// 500 and 503 answers never come through here, so they leave no entry in this log.
Response SimServer::dispatch(Request& req) {
  Response res = route(req);
  if (res.status >= 400) {
    const auto e = res.body.find("error");
    sim_->logRefusal(req, res.status, e != res.body.end() && e->is_string() ? e->get<std::string>() : "");
  }
  return res;
}

// The order of the checks decides the answer: path, route, session, anti-forgery token, sign-in,
// permission, handler. An unsigned POST without a token thus gets 403, not 401. Each refusal is an
// exception, and the catch blocks below turn it into a response.
Response SimServer::route(Request& req) {
  try {
    if (req.path != "/health" && req.path.rfind("/api/", 0) != 0)
      fail(404, "not found: " + req.path);
    std::map<std::string, std::string> params;
    const Router::Match m = sim_->router().match(req.method, req.segments, params);
    if (!m.route) {
      // The path exists for other methods: 405, with those methods in Allow, instead of 404.
      if (m.pathKnown) {
        std::string allow;
        for (const auto& a : m.allowed) allow += (allow.empty() ? "" : ", ") + a;
        Response r = errorResponse({405, "method " + req.method + " not allowed here"});
        r.headers.push_back({"Allow", allow});
        return r;
      }
      fail(404, "not found: " + req.path);
    }
    req.params = std::move(params);

    // An unknown session, or one whose user no longer exists, is no error here. The request goes
    // on as not signed in, and the route's access rule decides.
    if (auto id = req.cookie("varnell_session")) {
      auto it = sim_->authSessions.find(*id);
      if (it != sim_->authSessions.end()) {
        auto u = sim_->users.find(it->second.username);
        if (u != sim_->users.end()) {
          req.session = &it->second;
          req.user = &u->second;
        }
      }
    }

    // Anti-forgery: every request that may change something carries the token of the
    // `varnell_csrf` cookie in the X-CSRF-Token header.
    if (req.method != "GET" && req.method != "HEAD" && !m.route->csrfExempt) {
      const std::string header = req.header("x-csrf-token").value_or("");
      const std::string cookie = req.cookie("varnell_csrf").value_or("");
      // The header must equal the cookie, and for a signed-in request also the token kept in the
      // session, so a cookie left from another session is not enough.
      const bool ok = sameToken(header, cookie) && (!req.session || sameToken(header, req.session->csrf));
      if (!ok) fail(403, "missing or invalid anti-forgery token (X-CSRF-Token)");
    }
    if (m.route->access == Access::SignedIn && !req.user) fail(401, "not signed in");
    if (m.route->permission) requirePermission(req, *m.route->permission);
    return m.route->handler(req);
  } catch (const HttpError& e) {
    return errorResponse(e);
  } catch (const json::exception& e) {
    // JSON errors count as the client's mistake wherever they are thrown, in the handlers too.
    // Other exceptions become a 500 whose details go to stderr and not into the answer.
    return errorResponse({400, std::string("invalid request: ") + e.what()});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "varnell-sim: %s %s failed: %s\n", req.method.c_str(), req.path.c_str(),
                 e.what());
    return errorResponse({500, "internal error"});
  }
}

void SimServer::handle(SoupServerMessage* msg, GHashTable* query) {
  Request req;
  req.method = soup_server_message_get_method(msg);
  GUri* uri = soup_server_message_get_uri(msg);
  const auto* raw = static_cast<const char*>(g_object_get_data(G_OBJECT(msg), kRawPath));
  // Prefers the path as it was sent, then libsoup's decoded one, then "/".
  req.path = raw ? raw : g_uri_get_path(uri) ? g_uri_get_path(uri) : "/";
  req.segments = splitPath(req.path);
  if (query) {
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, query);
    while (g_hash_table_iter_next(&it, &k, &v))
      req.query[static_cast<const char*>(k)] = v ? static_cast<const char*>(v) : "";
  }
  SoupMessageHeadersIter hit;
  const char *name, *value;
  soup_message_headers_iter_init(&hit, soup_server_message_get_request_headers(msg));
  while (soup_message_headers_iter_next(&hit, &name, &value)) {
    // A header sent several times becomes one value: "X-A: 1" and "X-A: 2" are stored under "x-a"
    // as "1, 2".
    auto& slot = req.headers[lower(name)];
    slot = slot.empty() ? value : slot + ", " + value;
  }
  if (auto c = req.header("cookie")) req.cookies = parseCookies(*c);

  SoupMessageBody* body = soup_server_message_get_request_body(msg);
  // Refused before the chaos object sees the request, so an oversized body neither gets a fault
  // nor is noted as received.
  if (body && body->length > goffset(kMaxBody)) {
    writeResponse(msg, errorResponse({413, "request body too large"}));
    return;
  }
  if (body && body->data) req.body.assign(body->data, std::size_t(body->length));

  const HttpFault fault = chaos_->onRequest(req);
  chaos_->noteReceived(req);
  if (fault == HttpFault::Status500 || fault == HttpFault::Status503) {
    // Refused before the handler runs: nothing happened at the site.
    Response r = errorResponse({fault == HttpFault::Status500 ? 500 : 503,
                                fault == HttpFault::Status500 ? "internal error (simulated fault)"
                                                              : "service unavailable (simulated fault)"});
    if (fault == HttpFault::Status503) r.headers.push_back({"Retry-After", "1"});
    writeResponse(msg, r);
    return;
  }
  Response res = dispatch(req);
  // The other faults strike after the handler ran: the site did what was asked, the answer is lost.
  switch (fault) {
    case HttpFault::Drop:
      dropConnection(msg);
      return;
    case HttpFault::Malformed:
      // Spoils JSON answers only; other raw content, such as a picture, goes out as it is. The
      // text lacks a comma between its two strings, so no JSON parser accepts it. Pacing is
      // dropped so that it is sent whole.
      if (!res.raw || res.contentType == "application/json") {
        res.raw = "{\"error\": \"simulated fault\" \"malformed";
        res.contentType = "application/json";
        res.streaming.reset();
      }
      break;
    case HttpFault::Truncated: {
      // write() streams raw bodies only, so a JSON answer is turned into text first.
      if (!res.raw) res.raw = res.body.dump(-1, ' ', false, json::error_handler_t::replace);
      Streaming cut;
      // A chunk larger than the body sends everything up to the cut in one piece. Of 101 bytes, 50
      // go out while Content-Length still says 101.
      cut.chunkBytes = res.raw->size() + 1;
      cut.cutAfterBytes = res.raw->size() / 2;
      res.streaming = cut;
      break;
    }
    case HttpFault::Stall: {
      // The handler has already run and only the answer waits. The pause keeps libsoup from
      // finishing the message when this function returns.
      soup_server_message_pause(msg);
      auto held = std::make_shared<HeldAnswer>(msg);
      later(unsigned(Chaos::kStallMs), [this, held, res] {
        if (held->gone) return;
        write(held->msg, res);
        soup_server_message_unpause(held->msg);
      });
      return;
    }
    default:
      break;
  }
  write(msg, res);
}

void SimServer::later(unsigned ms, std::function<void()> fn) {
  struct Job {
    SimServer* server;
    GSource* source;
    std::function<void()> fn;
  };
  GSource* src = ms ? g_timeout_source_new(ms) : g_idle_source_new();
  auto* job = new Job{this, src, std::move(fn)};
  g_source_set_callback(src, [](gpointer data) -> gboolean {
    auto* j = static_cast<Job*>(data);
    // Taken off the list before `fn` runs, so the server's destructor cannot release the source
    // again. GLib deletes the Job after the callback has returned.
    j->server->pending_.erase(j->source);
    g_source_unref(j->source);
    j->fn();
    return G_SOURCE_REMOVE;
  }, job, [](gpointer data) { delete static_cast<Job*>(data); });
  pending_.insert(src);
  g_source_attach(src, g_main_context_get_thread_default());
}

// Ends the connection without an answer, as a network that fails after the request went out.
void SimServer::dropConnection(SoupServerMessage* msg) {
  // Without the pause libsoup would send an answer as soon as the handler returns. The connection
  // is taken in a later idle step, outside that handler.
  soup_server_message_pause(msg);
  g_object_ref(msg);
  later(0, [msg] {
    if (GIOStream* io = soup_server_message_steal_connection(msg)) {
      g_io_stream_close(io, nullptr, nullptr);
      g_object_unref(io);
    }
    g_object_unref(msg);
  });
}

void SimServer::write(SoupServerMessage* msg, const Response& res) {
  if (res.afterSiteMs) {
    auto held = std::make_shared<HeldAnswer>(msg);
    Response later = res;
    // The copy carries no waiting time, so the second write() sends it instead of waiting again.
    later.afterSiteMs.reset();
    soup_server_message_pause(msg);
    sim_->scheduler().after(*res.afterSiteMs, [this, held, later] {
      if (held->gone) return;
      write(held->msg, later);
      soup_server_message_unpause(held->msg);
    });
    return;
  }
  if (!res.streaming || !res.raw) {
    writeResponse(msg, res);
    return;
  }
  writeHeaders(msg, res);
  SoupMessageHeaders* headers = soup_server_message_get_response_headers(msg);
  soup_message_headers_replace(headers, "Content-Type", res.contentType.c_str());
  // Gives the full size even for a cut body; that is how the client can tell that bytes are
  // missing.
  soup_message_headers_set_content_length(headers, goffset(res.raw->size()));
  soup_server_message_set_status(msg, guint(res.status), nullptr);
  auto* s = new BodyStream;
  s->registry = &streams_;
  s->msg = msg;
  s->body = *res.raw;
  s->pace = *res.streaming;
  // A cut at or past the end is no cut: with 100 bytes, cutAfterBytes 100 sends the whole body and
  // 40 sets the limit to 40.
  s->cut = s->pace.cutAfterBytes && *s->pace.cutAfterBytes < s->body.size();
  s->limit = s->cut ? *s->pace.cutAfterBytes : s->body.size();
  s->start();
}

void SimServer::onRequest(SoupServer*, SoupServerMessage* msg, const char*, GHashTable* query,
                          gpointer self) {
  static_cast<SimServer*>(self)->handle(msg, query);
}

void SimServer::onUpgradeRequest(SoupServer*, SoupServerMessage* msg, const char* path,
                                 GHashTable* query, gpointer self) {
  auto* server = static_cast<SimServer*>(self);
  // "/api/ws/ticket" and the like arrive here too: they are ordinary requests.
  if (std::strcmp(path, "/api/ws") != 0 && std::strcmp(path, "/api/ws/") != 0) {
    server->handle(msg, query);
    return;
  }
  if (std::strcmp(soup_server_message_get_method(msg), "GET") != 0) {
    server->handle(msg, query);  // answers 404/405 as for any unknown route
    return;
  }
  // Not a WebSocket handshake at all: say so, and keep the ticket for a proper attempt.
  GError* handshakeError = nullptr;
  if (!soup_websocket_server_check_handshake(msg, nullptr, nullptr, nullptr, &handshakeError)) {
    const std::string why = handshakeError ? handshakeError->message : "not a WebSocket handshake";
    g_clear_error(&handshakeError);
    writeResponse(msg, errorResponse({400, "the live channel needs a WebSocket upgrade: " + why}));
    return;
  }
  const char* ticket =
      soup_message_headers_get_one(soup_server_message_get_request_headers(msg), "x-ws-ticket");
  // The ticket is spent only after the handshake check above. A refusal sets the status through
  // writeResponse(), and that is what stops the upgrade.
  const auto result = server->sim_->live().redeem(ticket ? ticket : "");
  if (result != LiveHub::Redeem::Ok) {
    writeResponse(msg, errorResponse({401, LiveHub::describe(result)}));
    return;
  }
  // Status left unset: libsoup now checks the handshake and, if it is valid, upgrades.
}

void SimServer::onWebsocket(SoupServer*, SoupServerMessage* msg, const char*,
                            SoupWebsocketConnection* conn, gpointer self) {
  static_cast<SimServer*>(self)->sim_->live().attach(conn, msg);
}

}  // namespace sim
