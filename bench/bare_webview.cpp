// The baseline of the start-up benchmark: a bare GTK window with one WebKit web view showing a
// one-line page. Prints "first-paint <ms since main()>" once the page has loaded and painted.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>

namespace {

gint64 gStartUs = 0;
bool gAsked = false;

void onPainted(GObject* source, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (error) g_error_free(error);
  if (v) g_object_unref(v);
  std::printf("first-paint %.1f\n", static_cast<double>(g_get_monotonic_time() - gStartUs) / 1000.0);
  std::fflush(stdout);
}

void onLoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED || gAsked) return;
  gAsked = true;
  // Two animation frames after the load: the loaded page has been painted.
  webkit_web_view_call_async_javascript_function(
      view, "return await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));", -1,
      nullptr, "bench-probe", nullptr, nullptr, onPainted, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  gStartUs = g_get_monotonic_time();
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "bare_webview: cannot open the display\n");
    return 1;
  }
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1280, 800);
  gtk_window_set_title(GTK_WINDOW(window), "bare");
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<!doctype html><p>Bare web view</p>", nullptr);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
