/*
 * Answers the web view's requests for the private origin. onRequest first asks snapshotImageId
 * whether the address names a picture; if so, answerSnapshotImage hands the id to the fetcher and
 * the request is finished later, from its callback. Every other address goes through answerFor to
 * the asset table and is finished at once. Both branches check the address with pathOf and send
 * their bytes through finishWithBody, so the security headers are the same for both.
 */
#include "shell/scheme.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include <memory>

#include "shell/assets/asset_table.hpp"
#include "shell/native/snapshot_image.hpp"

namespace shell {

namespace {

// The path (still percent-encoded) of an address of the private origin, or why it is not one.
bool pathOf(std::string_view uri, std::string& path, std::string& why) {
  GError* error = nullptr;
  // The path stays encoded so that an escaped slash cannot turn into a separator: "..%2Fauth" is
  // still one segment when the id is checked.
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_ENCODED_PATH, &error);
  if (!parsed) {
    why = error ? error->message : "unparsable address";
    g_clear_error(&error);
    return false;
  }
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  path = g_uri_get_path(parsed) ? g_uri_get_path(parsed) : "";
  const bool ours = scheme && g_ascii_strcasecmp(scheme, kScheme) == 0 && host &&
                    g_ascii_strcasecmp(host, kHost) == 0 && g_uri_get_port(parsed) == -1 &&
                    !g_uri_get_userinfo(parsed);
  // scheme and host point into parsed, so the comparison and the copy of the path must come before
  // this.
  g_uri_unref(parsed);
  if (!ours) why = "not an address of this terminal: " + std::string(uri);
  return ours;
}

}  // namespace

SchemeAnswer answerFor(std::string_view uri) {
  SchemeAnswer answer;
  std::string path;
  if (!pathOf(uri, path, answer.error)) return answer;
  // The query is not part of the path: /index.html?x=1 finds /index.html.
  const Asset* asset = findAsset(path);
  if (!asset) {
    answer.error = "no such asset: " + path;
    return answer;
  }
  answer.found = true;
  answer.contentType = asset->contentType;
  answer.body = decompressAsset(*asset);
  return answer;
}

std::optional<std::string> snapshotImageId(std::string_view uri) {
  std::string path, why;
  // The prefix includes its closing slash, so "/snapshot-image" alone is not a picture address and
  // gives nullopt.
  if (!pathOf(uri, path, why) || path.compare(0, kSnapshotImagePath.size(), kSnapshotImagePath) != 0)
    return std::nullopt;
  // An unusable id becomes an empty string, not nullopt, so that onRequest fails the request
  // instead of trying the assets.
  return SnapshotImageFetcher::plainId(std::string_view(path).substr(kSnapshotImagePath.size())).value_or("");
}

namespace {

void finishWithError(WebKitURISchemeRequest* request, GIOErrorEnum code, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Answers with the bytes, their type and the headers every answer of the origin carries.
void finishWithBody(WebKitURISchemeRequest* request, const std::string& contentType, GBytes* bytes,
                    const char* cacheControl) {
  const gint64 length = static_cast<gint64>(g_bytes_get_size(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  // The response holds its own reference to the stream.
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", contentType.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", cacheControl);
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// A picture of the server's: fetched through the signed-in HTTP session while the loop runs on.
// A failure fails the request, so the page's <img> shows no picture.
void answerSnapshotImage(WebKitURISchemeRequest* request, const std::string& id, SnapshotImageFetcher* images) {
  if (id.empty()) return finishWithError(request, G_IO_ERROR_INVALID_ARGUMENT, "not a snapshot id");
  if (!images) return finishWithError(request, G_IO_ERROR_NOT_SUPPORTED, "pictures are not served here");
  // The request stays alive until the fetch reports, or until the fetcher drops the callback.
  std::shared_ptr<WebKitURISchemeRequest> held(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)),
                                               [](WebKitURISchemeRequest* r) { g_object_unref(r); });
  // The callback may run after onRequest has returned; it captures only held, which keeps the
  // request alive until then.
  images->fetch(id, [held](SnapshotImage image) {
    if (!image.ok) return finishWithError(held.get(), G_IO_ERROR_FAILED, "snapshot: " + image.error);
    // The picture moves to the heap and GBytes points at it without copying. The string is deleted
    // with the last reference, which the stream may hold beyond this callback.
    auto* body = new std::string(std::move(image.body));
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer b) { delete static_cast<std::string*>(b); }, body);
    // The page may reuse a picture for 300 seconds, while assets are sent with "no-cache".
    finishWithBody(held.get(), image.contentType, bytes, "private, max-age=300");
    g_bytes_unref(bytes);
  });
}

// images is the pointer given to registerAssetScheme and may be null. A missing address is treated
// as "", which ends as not found.
void onRequest(WebKitURISchemeRequest* request, gpointer images) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (std::optional<std::string> id = snapshotImageId(uri ? uri : "")) {
    answerSnapshotImage(request, *id, static_cast<SnapshotImageFetcher*>(images));
    return;
  }
  SchemeAnswer answer = answerFor(uri ? uri : "");
  if (!answer.found) return finishWithError(request, G_IO_ERROR_NOT_FOUND, answer.error);
  // The bytes are copied because answer is gone when this function returns, possibly before the
  // stream is read.
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  finishWithBody(request, answer.contentType, bytes, "no-cache");
  g_bytes_unref(bytes);
}

}  // namespace

void registerAssetScheme(WebKitWebContext* context, SnapshotImageFetcher* images) {
  // No destroy function is passed: the context does not own images.
  webkit_web_context_register_uri_scheme(context, kScheme, onRequest, images, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace shell
