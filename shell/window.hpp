// The terminal's one window (`main`): a GTK window holding one web view that shows the
// interface from the private origin.
#pragma once

#include <functional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace shell {

class SnapshotImageFetcher;

struct WindowSettings {
  std::string label = "main";
  std::string title = "Varnell";
  std::string iconName;                   // themed icon of the window (the installed hicolor icon)
  int width = 1280, height = 800;         // nominal size, restored when leaving the maximized state
  int minWidth = 1024, minHeight = 640;   // no maximum
  bool maximized = true;
  bool decorated = true;
  bool resizable = true;
  bool fullscreen = false;
};

struct AutomationInfo {
  std::string name;
  int major = 0, minor = 0, micro = 0;
};

class MainWindow {
 public:
  // With automation the web context accepts a WebDriver session, and the session drives this
  // window's web view. The private origin serves the server's pictures through `images` (which
  // must outlive the window); without one it serves none.
  MainWindow(const WindowSettings& settings, bool automation, AutomationInfo info,
             SnapshotImageFetcher* images = nullptr);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  GtkWindow* window() const { return window_; }
  WebKitWebView* view() const { return view_; }
  WebKitWebContext* context() const { return context_; }

  // Shows the window (maximized, focused) and navigates to the entry document.
  void open(const std::string& uri);

  // Runs once when the operator closes the window.
  std::function<void()> onClosed;

 private:
  static gboolean onContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);
  static gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer);
  static void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
  static WebKitWebView* onCreateWebView(WebKitAutomationSession*, gpointer self);
  static void onWebProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void onViewClose(WebKitWebView*, gpointer self);
  static void onDestroy(GtkWidget*, gpointer self);

  WindowSettings settings_;
  AutomationInfo info_;
  std::string uri_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkWindow* window_ = nullptr;
  gint64 lastCrash_ = 0;
};

// Whether the view may navigate to the address: only the private origin (and the empty page).
bool mayNavigateTo(const std::string& uri);

}  // namespace shell
