/*
 * Carries JSON between the web page and the C++ side. An outgoing message becomes a script that
 * the web view runs asynchronously, with a failure only logged; an incoming one arrives as a
 * WebKit signal, is parsed and goes to onMessage if it is an object. The constructor ties this
 * object to the content manager by raw pointer, and the destructor has to undo that tie before it
 * releases the WebKit objects.
 */
#include "shell/bridge.hpp"

#include <cstdio>

namespace shell {

std::string receiveScript(const nlohmann::json& message) {
  // Invalid UTF-8 is replaced instead of making dump throw. Non-ASCII text stays as raw UTF-8,
  // which is why the loop below has to look for the separators.
  const std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string script = "window.varnellRuntime.receive(";
  script.reserve(text.size() + 40);
  for (std::size_t i = 0; i < text.size(); ++i) {
    // U+2028 and U+2029 are E2 80 A8 / E2 80 A9 in UTF-8.
    if (static_cast<unsigned char>(text[i]) == 0xE2 && i + 2 < text.size() &&
        static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      // In JSON these bytes can occur only inside a string, where the six-character escape means
      // the same character. i moves by 2 here and by 1 in the loop header, past all three bytes.
      script += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    script.push_back(text[i]);
  }
  script += ");";
  return script;
}

std::optional<nlohmann::json> parsePageMessage(const std::string& jsonText) {
  // The false turns parse exceptions off; bad text gives a discarded value instead.
  nlohmann::json j = nlohmann::json::parse(jsonText, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  return j;
}

Bridge::Bridge(WebKitWebView* view) : view_(view), manager_(webkit_web_view_get_user_content_manager(view)) {
  // Own references keep both objects alive until the destructor has unregistered and disconnected.
  g_object_ref(view_);
  g_object_ref(manager_);
  // Connect before registering, so that no message falls between the two.
  handler_ = g_signal_connect(manager_, "script-message-received::varnell", G_CALLBACK(onScriptMessage), this);
  webkit_user_content_manager_register_script_message_handler(manager_, kBridgeName);
}

Bridge::~Bridge() {
  webkit_user_content_manager_unregister_script_message_handler(manager_, kBridgeName);
  if (handler_) g_signal_handler_disconnect(manager_, handler_);
  g_object_unref(manager_);
  g_object_unref(view_);
}

void Bridge::onScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* self = static_cast<Bridge*>(data);
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  G_GNUC_END_IGNORE_DEPRECATIONS
  char* json = value ? jsc_value_to_json(value, 0) : nullptr;
  if (!json) return;
  std::optional<nlohmann::json> message = parsePageMessage(json);
  // Can be freed before the handler runs, because the parsed message holds its own data.
  g_free(json);
  if (message && self->onMessage) self->onMessage(*message);
}

void Bridge::post(const nlohmann::json& message) {
  const std::string script = receiveScript(message);
  // Returns before the page has run the script. The callback gets no pointer to the bridge, so it
  // may run after the bridge is gone.
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, onEvaluated, nullptr);
}

void Bridge::onEvaluated(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) {
    std::fprintf(stderr, "varnell: the page did not take a message: %s\n", error->message);
    g_error_free(error);
  }
  if (value) g_object_unref(value);
}

}  // namespace shell
