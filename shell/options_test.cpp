// The shipped terminal's command line: the update options of the test build
// (varnell-desktop-e2e) change nothing here; each is refused as unknown with exit status 2, before
// any window or network is touched (so without a display).

#include <glib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

Outcome runDesktop(const std::vector<std::string>& options) {
  std::vector<gchar*> argv{const_cast<gchar*>(VARNELL_DESKTOP_BINARY)};
  for (const auto& o : options) argv.push_back(const_cast<gchar*>(o.c_str()));
  argv.push_back(nullptr);
  // No display: an option that got past the check would end in "cannot open the display" (101).
  gchar** envp = g_get_environ();
  envp = g_environ_unsetenv(envp, "DISPLAY");
  envp = g_environ_unsetenv(envp, "WAYLAND_DISPLAY");
  gchar* out = nullptr;
  gchar* err = nullptr;
  gint wait = 0;
  GError* error = nullptr;
  Outcome r;
  if (g_spawn_sync(nullptr, argv.data(), envp, G_SPAWN_DEFAULT, nullptr, nullptr, &out, &err, &wait, &error)) {
    r.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    r.out = out ? out : "";
    r.err = err ? err : "";
  }
  g_clear_error(&error);
  g_free(out);
  g_free(err);
  g_strfreev(envp);
  return r;
}

TEST(DesktopOptions, UpdateOptionsOfTheTestBuildAreRefusedWithStatus2) {
  const std::vector<std::vector<std::string>> cases = {
      {"--update-endpoint", "http://127.0.0.1:8080/latest.json"},
      {"--update-public-key", "UldTQUJDREVGR0g="},
      {"--update-install-dir", "/tmp/varnell-update"},
      {"--update-endpoint=https://example.org/latest.json"},
      // Beside an option the shipped program does take.
      {"--automation", "--update-install-dir", "/tmp/varnell-update"},
  };
  for (const auto& options : cases) {
    std::string shown;
    for (const auto& o : options) shown += o + " ";
    SCOPED_TRACE(shown);
    const Outcome r = runDesktop(options);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown option --update-"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("display"), std::string::npos) << r.err;
  }
}

TEST(DesktopOptions, VersionStillAnswersWithoutADisplay) {
  const Outcome r = runDesktop({"--version"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "varnell-desktop 0.2.0\n");
}

}  // namespace
