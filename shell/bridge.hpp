// The one bridge between the C++ interface and the page runtime in the web view.
//
// Page → C++: the runtime posts objects to window.webkit.messageHandlers.varnell; each arrives
// here as JSON and goes to the handler. C++ → page: post() calls window.varnellRuntime.receive
// with the message.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include "ui/page.hpp"

namespace shell {

inline constexpr const char* kBridgeName = "varnell";

// The script that hands a message to the runtime. JSON text is a valid script expression once
// the two line separators that older engines reject inside string literals are escaped.
std::string receiveScript(const nlohmann::json& message);

// A message from the page: parsed, or nothing when it is not JSON of an object.
std::optional<nlohmann::json> parsePageMessage(const std::string& jsonText);

class Bridge : public ui::PageChannel {
 public:
  // Registers the message handler on the view's content manager.
  explicit Bridge(WebKitWebView* view);
  ~Bridge() override;
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // Every message the page posts (already parsed).
  std::function<void(const nlohmann::json&)> onMessage;

  void post(const nlohmann::json& message) override;

 private:
  static void onScriptMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* result, gpointer self);
  static void onEvaluated(GObject* source, GAsyncResult* result, gpointer);

  WebKitWebView* view_;
  WebKitUserContentManager* manager_;
  gulong handler_ = 0;
};

}  // namespace shell
