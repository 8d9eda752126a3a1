#include "shell/window.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "shell/scheme.hpp"

namespace shell {

bool mayNavigateTo(const std::string& uri) {
  static const std::string origin = std::string(kScheme) + "://" + kHost + "/";
  return uri.compare(0, origin.size(), origin) == 0 || uri == "about:blank";
}

namespace {
bool envFlag(const char* name) {
  const char* v = std::getenv(name);
  return v && *v && std::string(v) != "0";
}
}  // namespace

MainWindow::MainWindow(const WindowSettings& settings, bool automation, AutomationInfo info,
                       SnapshotImageFetcher* images)
    : settings_(settings), info_(std::move(info)) {
  // The page keeps nothing of its own between runs: the terminal's state is in the settings
  // file and the cookie jar of the native HTTP client.
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  if (!context_) throw std::runtime_error("the web context cannot be created");
  registerAssetScheme(context_, images);
  if (automation) {
    webkit_web_context_set_automation_allowed(context_, TRUE);
    g_signal_connect(context_, "automation-started", G_CALLBACK(onAutomationStarted), this);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (automation) {
    // WebDriver's screenshot waits for the page's next paint, and a still page painted without
    // compositing makes none: under automation only, a one-pixel mark in the bottom right corner
    // changes five times a second (by one level of its near-transparent colour), so every
    // screenshot gets its paint. A booth run without automation never has it.
    static const char kPaintNudge[] =
        "(() => { let on = false; setInterval(() => {"
        " let m = document.getElementById('automation-paint-nudge');"
        " if (!m) { m = document.createElement('div'); m.id = 'automation-paint-nudge';"
        "  m.setAttribute('aria-hidden', 'true');"
        "  m.style.cssText = 'position:fixed;right:0;bottom:0;width:1px;height:1px;pointer-events:none;z-index:2147483647';"
        "  document.documentElement.appendChild(m); }"
        " on = !on; m.style.background = on ? 'rgba(0,0,0,0.01)' : 'rgba(0,0,0,0.02)'; }, 200); })();";
    WebKitUserScript* nudge = webkit_user_script_new(kPaintNudge, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, nudge);
    webkit_user_script_unref(nudge);
  }
  WebKitSettings* web = webkit_settings_new();
  g_object_set(web, "enable-developer-extras", envFlag("VARNELL_DEVTOOLS"), "enable-write-console-messages-to-stdout",
               envFlag("VARNELL_CONSOLE"), "javascript-can-open-windows-automatically", FALSE,
               "enable-back-forward-navigation-gestures", FALSE, "enable-page-cache", FALSE, nullptr);
  // The booth's pages are flat panels and tables: painted directly they cost a fraction of what
  // WebKit's compositor costs where the GL under it is software (booth computers without a graphics
  // driver, virtual displays): at the idle booth it took the web process a fifth of a core. A
  // machine with a real GPU may keep WebKit's own choice with VARNELL_COMPOSITING=1.
  if (!envFlag("VARNELL_COMPOSITING"))
    webkit_settings_set_hardware_acceleration_policy(web, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                            content, "settings", web, "is-controlled-by-automation",
                                            automation ? TRUE : FALSE, nullptr));
  g_object_unref(content);
  g_object_unref(web);
  if (!view) throw std::runtime_error("the web view cannot be created");
  view_ = WEBKIT_WEB_VIEW(view);
  g_object_ref_sink(view_);

  g_signal_connect(view_, "context-menu", G_CALLBACK(onContextMenu), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(onDecidePolicy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
  // The page (or an ending automation session) asks to close: the window goes, and with it the process.
  g_signal_connect(view_, "close", G_CALLBACK(onViewClose), this);

  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_widget_set_name(GTK_WIDGET(window_), settings_.label.c_str());
  gtk_window_set_role(window_, settings_.label.c_str());
  gtk_window_set_title(window_, settings_.title.c_str());
  // Looked up in the icon theme: the package installs it under hicolor; a build run from its
  // folder has no installed icon and keeps the default one.
  if (!settings_.iconName.empty()) gtk_window_set_icon_name(window_, settings_.iconName.c_str());
  gtk_window_set_default_size(window_, settings_.width, settings_.height);
  GdkGeometry geometry{};
  geometry.min_width = settings_.minWidth;
  geometry.min_height = settings_.minHeight;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_decorated(window_, settings_.decorated);
  gtk_window_set_resizable(window_, settings_.resizable);
  gtk_window_set_skip_taskbar_hint(window_, FALSE);
  gtk_window_set_keep_above(window_, FALSE);
  if (settings_.maximized) gtk_window_maximize(window_);
  gtk_container_add(GTK_CONTAINER(window_), view);
  g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
}

MainWindow::~MainWindow() {
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(GTK_WIDGET(window_));
  }
  if (view_) {
    g_signal_handlers_disconnect_by_data(view_, this);
    g_object_unref(view_);
  }
  if (context_) {
    g_signal_handlers_disconnect_by_data(context_, this);
    g_object_unref(context_);
  }
}

void MainWindow::open(const std::string& uri) {
  uri_ = uri;
  webkit_web_view_load_uri(view_, uri.c_str());
  gtk_widget_show_all(GTK_WIDGET(window_));
  if (settings_.fullscreen) gtk_window_fullscreen(window_);
  gtk_window_present(window_);
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

gboolean MainWindow::onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
  return TRUE;  // no browser menu in the terminal
}

gboolean MainWindow::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action =
      webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // A file dropped on the page, or any link, must not take the window away from the interface.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION || !uri || !mayNavigateTo(uri)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

void MainWindow::onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->info_.name.c_str());
  webkit_application_info_set_version(info, self->info_.major, self->info_.minor, self->info_.micro);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onCreateWebView), self);
}

WebKitWebView* MainWindow::onCreateWebView(WebKitAutomationSession*, gpointer data) {
  return static_cast<MainWindow*>(data)->view_;
}

void MainWindow::onWebProcessTerminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  std::fprintf(stderr, "varnell: the web process ended (%s)\n",
               reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed"
               : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit"
                                                                    : "terminated");
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  // Bring the interface back, unless it keeps crashing.
  const gint64 now = g_get_monotonic_time();
  if (now - self->lastCrash_ > 5 * G_USEC_PER_SEC) webkit_web_view_load_uri(view, self->uri_.c_str());
  self->lastCrash_ = now;
}

void MainWindow::onViewClose(WebKitWebView*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  if (self->window_) gtk_widget_destroy(GTK_WIDGET(self->window_));
}

void MainWindow::onDestroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<MainWindow*>(data);
  self->window_ = nullptr;
  if (self->onClosed) self->onClosed();
}

}  // namespace shell
