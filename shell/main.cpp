// varnell-desktop: the operator terminal of a Varnell parking site.
//
// Start-up: the compiled-in configuration is built on a worker thread, then GTK opens the window
// `main` whose web view shows the interface from the private origin; the interface itself (every
// view, every request) runs in C++ behind the page bridge. Closing the window ends the process.

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "frame/app.hpp"
#include "shell/bridge.hpp"
#include "shell/configuration.hpp"
#include "shell/identity.hpp"
#include "shell/native/glib_clock.hpp"
#include "core/server_address.hpp"
#include "shell/native/file_export.hpp"
#include "shell/native/json_settings_file.hpp"
#include "shell/native/snapshot_image.hpp"
#include "shell/native/soup_transport.hpp"
#include "shell/native/soup_updater.hpp"
#include "shell/native/soup_websocket.hpp"
#include "shell/window.hpp"
#ifdef VARNELL_UPDATE_TEST_BUILD
#include "e2e/update_test_build.hpp"
#endif

namespace {

constexpr int kFailureStatus = 101;

void printUsage(FILE* out) {
  std::fprintf(out,
               "Usage: %s [OPTION...]\n"
               "%s\n"
               "\n"
               "Options:\n"
               "  --version     print the version and exit\n"
               "  --help        print this help and exit\n"
               "  --automation  let a WebDriver session (WebKitWebDriver) drive the window\n",
               shell::identity::kPackageName, shell::identity::kDescription);
}

[[noreturn]] void failRunning(const std::string& error) {
  std::fprintf(stderr, "error while running the Varnell desktop shell: %s\n", error.c_str());
  std::exit(kFailureStatus);
}

gint64 gStartUs = 0;

// With VARNELL_REPORT_FIRST_PAINT=1 the shell prints "first-paint <ms>" (milliseconds since
// main() began) once the page has patched its first render and painted the next frame.
struct FirstPaintProbe {
  bool enabled = false;
  bool asked = false;

  void onMessage(WebKitWebView* view, const nlohmann::json& m) {
    if (!enabled || asked || !m.is_object() || m.value("t", "") != "rendered") return;
    asked = true;
    // Two animation frames after the patch: the frame with the patched DOM has been painted.
    static const char* kAfterPaint =
        "return await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));";
    webkit_web_view_call_async_javascript_function(view, kAfterPaint, -1, nullptr, "varnell-probe", nullptr,
                                                   nullptr, onPainted, nullptr);
  }

  static void onPainted(GObject* source, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) g_error_free(error);
    if (v) g_object_unref(v);
    std::printf("first-paint %.1f\n", static_cast<double>(g_get_monotonic_time() - gStartUs) / 1000.0);
    std::fflush(stdout);
  }
};

// Starts the installed program with this run's arguments; this one then ends.
void relaunch(const std::string& program, int argc, char** argv) {
  std::vector<const char*> args{program.c_str()};
  for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  GError* error = nullptr;
  if (!g_spawn_async(nullptr, const_cast<gchar**>(args.data()), nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr,
                     &error)) {
    std::fprintf(stderr, "cannot start the new version: %s\n", error ? error->message : "?");
    g_clear_error(&error);
    return;  // the running version carries on
  }
  gtk_main_quit();
}

gboolean onQuitSignal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gStartUs = g_get_monotonic_time();

  bool automation = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("%s %s\n", shell::identity::kPackageName, shell::identity::kVersion);
      return 0;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      printUsage(stdout);
      return 0;
    }
#ifndef VARNELL_UPDATE_TEST_BUILD
    // No option changes where updates come from or how they are installed: refused before the
    // display is opened.
    if (std::strncmp(argv[i], "--update-", 9) == 0) {
      std::fprintf(stderr, "%s: unknown option %s\n", shell::identity::kPackageName, argv[i]);
      printUsage(stderr);
      return 2;
    }
#endif
  }

  shell::Configuration config;
  std::string buildError;
  switch (shell::buildConfigurationOnWorker(config, buildError)) {
    case shell::BuildOutcome::Built:
      break;
    case shell::BuildOutcome::ThreadNotCreated:
      std::fprintf(stderr, "unable to create thread with 8MiB stack\n");
      return kFailureStatus;
    case shell::BuildOutcome::Failed:
      std::fprintf(stderr, "failed to create the generated configuration: %s\n", buildError.c_str());
      return kFailureStatus;
  }

  g_set_prgname(config.packageName.c_str());
  g_set_application_name(config.productName.c_str());
  if (!gtk_init_check(&argc, &argv)) failRunning("cannot open the display (is DISPLAY set?)");

#ifdef VARNELL_UPDATE_TEST_BUILD
  e2e::UpdateTestOptions testUpdates;
  std::string optionError;
#endif
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--automation") == 0) {
      automation = true;
#ifdef VARNELL_UPDATE_TEST_BUILD
    } else if (testUpdates.take(argc, argv, i, optionError)) {
      if (!optionError.empty()) {
        std::fprintf(stderr, "%s: %s\n", config.packageName.c_str(), optionError.c_str());
        return 2;
      }
#endif
    } else {
      std::fprintf(stderr, "%s: unknown option %s\n", config.packageName.c_str(), argv[i]);
      printUsage(stderr);
      return 2;
    }
  }
#ifdef VARNELL_UPDATE_TEST_BUILD
  if (testUpdates.any() && !testUpdates.complete()) {
    std::fprintf(stderr, "%s: --update-endpoint, --update-public-key and --update-install-dir go together\n",
                 config.packageName.c_str());
    return 2;
  }
#endif

  try {
    shell::GlibClock clock;
    shell::JsonSettingsFile settings(shell::backendConfigPath());
    shell::SoupHttpTransport http(shell::cookieJarPath());
    // The live channel's handshakes carry the HTTP client's cookies.
    shell::SoupWebSocketClient websocket(http.session());
    // The page's pictures come from the server the interface talks to, with the same cookies.
    core::ServerAddressStore address(settings, http);
    shell::SnapshotImageFetcher images(http.session(), [&address] { return address.loadBackendUrl(); });

    int major = 0, minor = 0, micro = 0;
    std::sscanf(config.version.c_str(), "%d.%d.%d", &major, &minor, &micro);
    shell::MainWindow window(config.window, automation, {config.productName, major, minor, micro}, &images);
    shell::Bridge bridge(window.view());
    // Files the operator saves from the interface (a report's CSV): asked where with the save
    // dialog over the window, downloaded with the signed-in session's cookies.
    shell::SoupFileExporter exporter(http.session(), [&window] { return window.window(); });
    // Newer signed releases, from the build's release address with a session of its own.
    shell::UpdaterSettings updates;
    updates.endpoint = config.updateEndpoint;
    updates.publicKey = config.updatePublicKey;
    updates.currentVersion = config.version;
    shell::UpdateInstaller installer = shell::pkexecInstaller();
    std::string relaunchProgram = "/usr/bin/varnell-desktop";
#ifdef VARNELL_UPDATE_TEST_BUILD
    e2e::applyUpdateTestOptions(testUpdates, config.version, updates, installer, relaunchProgram);
#endif
    shell::SoupUpdater updater(updates, std::move(installer),
                               [relaunchProgram, argc, argv] { relaunch(relaunchProgram, argc, argv); });
    // Texts the interface copies (a camera's alarm server settings) go to the desktop's clipboard.
    auto copyText = [&window](const std::string& text) {
      GtkClipboard* clipboard =
          gtk_clipboard_get_for_display(gtk_widget_get_display(GTK_WIDGET(window.window())), GDK_SELECTION_CLIPBOARD);
      gtk_clipboard_set_text(clipboard, text.c_str(), static_cast<gint>(text.size()));
    };
    frame::App app(frame::Services{clock, http, settings, websocket, &exporter, &updater, copyText}, bridge);

    FirstPaintProbe probe;
    const char* report = std::getenv("VARNELL_REPORT_FIRST_PAINT");
    probe.enabled = report && *report && std::strcmp(report, "0") != 0;
    bridge.onMessage = [&](const nlohmann::json& m) {
      probe.onMessage(window.view(), m);
      app.receive(m);
    };

    window.onClosed = [] { gtk_main_quit(); };
    g_unix_signal_add(SIGTERM, onQuitSignal, nullptr);
    g_unix_signal_add(SIGINT, onQuitSignal, nullptr);

    window.open(config.entryUri);
    gtk_main();
    bridge.onMessage = nullptr;
  } catch (const std::exception& ex) {
    failRunning(ex.what());
  }
  return 0;
}
