#include "shell/scheme.hpp"

#include <gio/gio.h>
#include <libsoup/soup.h>

#include "shell/assets/asset_table.hpp"

namespace shell {

SchemeAnswer answerFor(std::string_view uri) {
  SchemeAnswer answer;
  GError* error = nullptr;
  GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_ENCODED_PATH, &error);
  if (!parsed) {
    answer.error = error ? error->message : "unparsable address";
    g_clear_error(&error);
    return answer;
  }
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  std::string path = g_uri_get_path(parsed) ? g_uri_get_path(parsed) : "";
  const bool ours = scheme && g_ascii_strcasecmp(scheme, kScheme) == 0 && host &&
                    g_ascii_strcasecmp(host, kHost) == 0 && g_uri_get_port(parsed) == -1 &&
                    !g_uri_get_userinfo(parsed);
  g_uri_unref(parsed);
  if (!ours) {
    answer.error = "not an address of this terminal: " + std::string(uri);
    return answer;
  }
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

namespace {

void onRequest(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  SchemeAnswer answer = answerFor(uri ? uri : "");
  if (!answer.found) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, answer.error.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  const gint64 length = static_cast<gint64>(answer.body.size());
  GBytes* bytes = g_bytes_new(answer.body.data(), answer.body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  g_bytes_unref(bytes);

  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
  g_object_unref(stream);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, answer.contentType.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", answer.contentType.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

}  // namespace

void registerAssetScheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kScheme, onRequest, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace shell
