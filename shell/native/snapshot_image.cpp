/*
 * Fetches snapshot pictures from the server over HTTP with libsoup, without blocking the main
 * loop. Each fetch has a Pending record, listed in pending_ until it ends. fetch sends the
 * request, onSent checks the response headers, and readMore and onRead take turns collecting the
 * body until the stream ends. Success, failure, timeout and refusal all pass through finish, which
 * hands the outcome to the caller's callback. A started operation still calls back after it is
 * cancelled, so inFlight decides who frees the record, and a null owner tells a late callback that
 * nobody is waiting.
 */
#include "shell/native/snapshot_image.hpp"

#include <gio/gio.h>

namespace shell {

namespace {

constexpr gsize kChunk = 64 * 1024;

// Accepts an id only if it can stand as one path segment. Names made of dots alone are refused
// because URI escaping leaves dots as they are, and ".." would climb out of the snapshots path;
// "a..b" passes. The length is counted in bytes.
bool isPlainId(const std::string& id) {
  if (id.empty() || id.size() > SnapshotImageFetcher::kMaxIdLength) return false;
  bool onlyDots = true;
  for (unsigned char c : id) {
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    onlyDots = onlyDots && c == '.';
  }
  return !onlyDots;
}

SnapshotImage failure(std::string why) {
  SnapshotImage out;
  out.error = std::move(why);
  return out;
}

}  // namespace

// The state of one fetch. While inFlight is set, only the callback of the running operation may
// delete the record; otherwise whoever ends the fetch does.
struct SnapshotImageFetcher::Pending {
  SnapshotImageFetcher* owner = nullptr;  // null once nobody waits for the result
  std::uint64_t id = 0;
  std::function<void(SnapshotImage)> done;
  GCancellable* cancellable = nullptr;
  SoupMessage* message = nullptr;
  GInputStream* stream = nullptr;
  GSource* timer = nullptr;  // the time limit, or the delivery of a refusal
  bool inFlight = false;     // an operation owns this record and frees it when it ends
  std::string contentType;
  std::string body;
  std::string refusal;

  ~Pending() {
    if (timer) {
      // Dropping the reference alone would not do: the main context holds its own and would still
      // call back with a freed record.
      g_source_destroy(timer);
      g_source_unref(timer);
    }
    g_clear_object(&stream);
    g_clear_object(&message);
    g_clear_object(&cancellable);
  }
};

SnapshotImageFetcher::SnapshotImageFetcher(SoupSession* session,
                                           std::function<std::optional<std::string>()> serverAddress,
                                           unsigned timeoutMs)
    : session_(SOUP_SESSION(g_object_ref(session))), serverAddress_(std::move(serverAddress)), timeoutMs_(timeoutMs) {}

SnapshotImageFetcher::~SnapshotImageFetcher() {
  // The callbacks of fetches still pending are dropped, not called. Timers are removed here as
  // well, since onTimeout and onRefused use owner without a null check.
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, p] : pending) {
    if (p->timer) {
      g_source_destroy(p->timer);
      g_source_unref(p->timer);
      p->timer = nullptr;
    }
    p->done = nullptr;
    p->owner = nullptr;
    if (p->inFlight) {
      // The extra reference keeps the cancellable alive during the call even if the record, which
      // holds the other one, is freed by it.
      GCancellable* c = G_CANCELLABLE(g_object_ref(p->cancellable));
      g_cancellable_cancel(c);  // may end the operation (and free the record) right here
      g_object_unref(c);
    } else {
      delete p;
    }
  }
  g_object_unref(session_);
}

std::optional<std::string> SnapshotImageFetcher::plainId(std::string_view encodedSegment) {
  // An escaped byte takes three characters, as in "%20", so an id of 10 bytes needs at most 30.
  // This bounds the input before it is decoded.
  if (encodedSegment.empty() || encodedSegment.size() > 3 * kMaxIdLength) return std::nullopt;
  const std::string escaped(encodedSegment);
  // NULL for a malformed escape, an escaped "/" or an escaped NUL.
  char* raw = g_uri_unescape_string(escaped.c_str(), "/");
  if (!raw) return std::nullopt;
  std::string id(raw);
  g_free(raw);
  // Checked after decoding, so "%2e%2e" is seen as ".." and refused.
  if (!isPlainId(id)) return std::nullopt;
  return id;
}

void SnapshotImageFetcher::fetch(const std::string& id, std::function<void(SnapshotImage)> done) {
  auto* p = new Pending;
  p->owner = this;
  p->id = nextId_++;
  p->done = std::move(done);
  // Listed before anything can be refused, so that the destructor also finds a refusal not yet
  // delivered.
  pending_[p->id] = p;

  // Reports a refusal from the main loop, so the callback does not run inside fetch. The priority
  // is set because an idle source would otherwise wait behind all default work.
  auto refuse = [&](std::string why) {
    p->refusal = std::move(why);
    p->timer = g_idle_source_new();
    g_source_set_priority(p->timer, G_PRIORITY_DEFAULT);
    g_source_set_callback(p->timer, &SnapshotImageFetcher::onRefused, p, nullptr);
    g_source_attach(p->timer, g_main_context_get_thread_default());
  };

  std::optional<std::string> base = serverAddress_ ? serverAddress_() : std::nullopt;
  if (!base || base->empty()) return refuse("no server address yet");
  if (!isPlainId(id)) return refuse("not a snapshot id");

  std::string server = *base;
  if (!server.empty() && server.back() == '/') server.pop_back();
  // An id such as "a b?" becomes "a%20b%3F", so it cannot start a query or add a path segment.
  char* escaped = g_uri_escape_string(id.c_str(), nullptr, FALSE);
  const std::string url = server + "/api/snapshots/" + escaped;
  g_free(escaped);

  GUri* uri = g_uri_parse(url.c_str(), static_cast<GUriFlags>(SOUP_HTTP_URI_FLAGS), nullptr);
  const char* scheme = uri ? g_uri_get_scheme(uri) : nullptr;
  if (!uri || !scheme || (g_ascii_strcasecmp(scheme, "http") != 0 && g_ascii_strcasecmp(scheme, "https") != 0) ||
      !g_uri_get_host(uri) || !*g_uri_get_host(uri)) {
    if (uri) g_uri_unref(uri);
    return refuse("the server address is not an http or https address");
  }
  p->message = soup_message_new_from_uri("GET", uri);
  g_uri_unref(uri);
  soup_message_headers_append(soup_message_get_request_headers(p->message), "Accept", "image/*");

  p->cancellable = g_cancellable_new();
  // One timer covers the whole fetch, headers and body together, as the reads do not restart it.
  // Zero means no limit.
  if (timeoutMs_ > 0) {
    p->timer = g_timeout_source_new(timeoutMs_);
    g_source_set_callback(p->timer, &SnapshotImageFetcher::onTimeout, p, nullptr);
    g_source_attach(p->timer, g_main_context_get_thread_default());
  }
  // From here the record belongs to the operation, until stepEnded takes it back.
  p->inFlight = true;
  soup_session_send_async(session_, p->message, G_PRIORITY_DEFAULT, p->cancellable, &SnapshotImageFetcher::onSent, p);
}

// Ends a fetch that still has its owner. A timeout can strike while an operation runs; the record
// is then only detached and cancelled, and stepEnded deletes it later. The callback is moved out
// first because the record may be gone by then, and it runs last because it may destroy the
// fetcher.
void SnapshotImageFetcher::finish(Pending* p, SnapshotImage outcome) {
  pending_.erase(p->id);
  if (p->timer) {
    g_source_destroy(p->timer);
    g_source_unref(p->timer);
    p->timer = nullptr;
  }
  auto done = std::move(p->done);
  p->done = nullptr;
  p->owner = nullptr;
  if (p->inFlight) {
    GCancellable* c = G_CANCELLABLE(g_object_ref(p->cancellable));
    g_cancellable_cancel(c);  // may end the operation (and free the record) right here
    g_object_unref(c);
  } else {
    delete p;
  }
  if (done) done(std::move(outcome));
}

// After a step of a fetch ended: the fetcher still waiting for it, or none, when it went away
// meanwhile; then the record and what the step produced (`produced`, freed by `drop`) go here.
SnapshotImageFetcher* SnapshotImageFetcher::stepEnded(Pending* p, gpointer produced, GDestroyNotify drop,
                                                      GError** error) {
  p->inFlight = false;
  SnapshotImageFetcher* self = p->owner;
  if (!self) {
    if (produced) drop(produced);
    g_clear_error(error);
    delete p;
  }
  return self;
}

// A step that produced nothing ends the fetch with its error.
void SnapshotImageFetcher::stepFailed(Pending* p, GError** error, const char* otherwise) {
  // The text is copied before the error that holds it is cleared.
  std::string why = *error && (*error)->message ? (*error)->message : otherwise;
  g_clear_error(error);
  finish(p, failure(why));
}

void SnapshotImageFetcher::onSent(GObject* source, GAsyncResult* result, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  GError* error = nullptr;
  GInputStream* stream = soup_session_send_finish(SOUP_SESSION(source), result, &error);
  SnapshotImageFetcher* self = stepEnded(p, stream, g_object_unref, &error);
  if (!self) return;
  if (!stream) return self->stepFailed(p, &error, "request failed");
  // The record owns the stream from here, so the early exits below need not release it.
  p->stream = stream;

  const guint status = soup_message_get_status(p->message);
  if (status < 200 || status > 299) {
    self->finish(p, failure("HTTP " + std::to_string(status)));
    return;
  }
  SoupMessageHeaders* headers = soup_message_get_response_headers(p->message);
  const char* type = soup_message_headers_get_content_type(headers, nullptr);
  // Index 6 is the first character after "image/", so a type without a subtype is refused.
  if (!type || g_ascii_strncasecmp(type, "image/", 6) != 0 || !type[6]) {
    self->finish(p, failure(std::string("not an image: ") + (type ? type : "no content type")));
    return;
  }
  p->contentType = type;
  for (char& c : p->contentType) c = g_ascii_tolower(c);
  // Refuses early when the server declares the size. A chunked response declares none, so onRead
  // counts the bytes as well.
  if (soup_message_headers_get_encoding(headers) == SOUP_ENCODING_CONTENT_LENGTH &&
      soup_message_headers_get_content_length(headers) > static_cast<goffset>(kMaxBytes)) {
    self->finish(p, failure("the picture is larger than 10 MiB"));
    return;
  }
  self->readMore(p);
}

void SnapshotImageFetcher::readMore(Pending* p) {
  p->inFlight = true;
  g_input_stream_read_bytes_async(p->stream, kChunk, G_PRIORITY_DEFAULT, p->cancellable,
                                  &SnapshotImageFetcher::onRead, p);
}

void SnapshotImageFetcher::onRead(GObject* source, GAsyncResult* result, gpointer data) {
  auto* p = static_cast<Pending*>(data);
  GError* error = nullptr;
  GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
  SnapshotImageFetcher* self = stepEnded(p, bytes, reinterpret_cast<GDestroyNotify>(g_bytes_unref), &error);
  if (!self) return;
  if (!bytes) return self->stepFailed(p, &error, "reading the picture failed");
  gsize size = 0;
  const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  // An empty chunk marks the end of the stream. A picture of 100 KiB needs at least two reads with
  // data, then this one.
  if (size == 0) {
    g_bytes_unref(bytes);
    SnapshotImage image;
    image.ok = true;
    image.contentType = std::move(p->contentType);
    image.body = std::move(p->body);
    self->finish(p, std::move(image));
    return;
  }
  // Tested before appending, so the body stays within kMaxBytes; a picture of exactly that size is
  // accepted.
  if (p->body.size() + size > kMaxBytes) {
    g_bytes_unref(bytes);
    self->finish(p, failure("the picture is larger than 10 MiB"));
    return;
  }
  // chunk points into bytes, so it must be copied before bytes is released.
  p->body.append(chunk, size);
  g_bytes_unref(bytes);
  self->readMore(p);
}

gboolean SnapshotImageFetcher::onTimeout(gpointer data) {
  auto* p = static_cast<Pending*>(data);
  g_source_unref(p->timer);  // the context drops its own reference when this returns
  p->timer = nullptr;
  // owner is set here, because both finish and the destructor remove the timer before clearing it.
  p->owner->finish(p, failure("no picture within the time limit"));
  return G_SOURCE_REMOVE;
}

gboolean SnapshotImageFetcher::onRefused(gpointer data) {
  auto* p = static_cast<Pending*>(data);
  g_source_unref(p->timer);
  p->timer = nullptr;
  std::string why = std::move(p->refusal);
  // No operation was started for a refused fetch, so finish deletes the record directly.
  p->owner->finish(p, failure(why));
  return G_SOURCE_REMOVE;
}

}  // namespace shell
