// Start-up benchmark: cold start of varnell-desktop to its first painted connect view, beside a
// bare WebKitGTK window that paints a one-line page. Runs both alternately N times (default 10),
// each run with fresh data and cache directories, and prints median and p95 of both and their
// ratio. It prints figures; it never fails on a time.
//
// With --silent-update-endpoint it compares instead the test build (varnell-desktop-e2e) without
// an update endpoint and with one on loopback that takes the connection and never answers: the
// update check runs in the background, so the first paint should not wait for it.
//
// Usage: startup_bench [--runs N] [--silent-update-endpoint]   (needs a display: DISPLAY, e.g. Xvfb :99)

#include <glib.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Sample {
  double wallMs;  // from spawning the process to its "first-paint" line
  double selfMs;  // what the process reports (from its main())
};

struct Program {
  const char* name;
  const char* binary;
  std::vector<Sample> samples;
  int failures = 0;
  std::vector<std::string> args;
};

// A loopback HTTP endpoint that accepts connections, reads nothing and never answers.
class SilentEndpoint {
 public:
  SilentEndpoint() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      std::perror("silent endpoint");
      std::exit(1);
    }
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
          const int c = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
          if (c >= 0) held_.push_back(c);  // kept open, never answered
        }
      }
      for (int c : held_) close(c);
    });
  }
  ~SilentEndpoint() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/desktop-latest/latest.json"; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::vector<int> held_;
  std::thread thread_;
};

std::optional<Sample> runOnce(const char* binary, const std::vector<std::string>& args) {
  char* tmp = g_dir_make_tmp("varnell-bench-XXXXXX", nullptr);
  if (!tmp) return std::nullopt;
  const fs::path home = tmp;
  g_free(tmp);
  fs::create_directories(home / "data");
  fs::create_directories(home / "cache");

  gchar** envp = g_get_environ();
  envp = g_environ_setenv(envp, "XDG_DATA_HOME", (home / "data").c_str(), TRUE);
  envp = g_environ_setenv(envp, "XDG_CACHE_HOME", (home / "cache").c_str(), TRUE);
  envp = g_environ_setenv(envp, "VARNELL_REPORT_FIRST_PAINT", "1", TRUE);
  std::vector<gchar*> argv{const_cast<gchar*>(binary)};
  for (const std::string& a : args) argv.push_back(const_cast<gchar*>(a.c_str()));
  argv.push_back(nullptr);

  GPid pid = 0;
  gint out = -1;
  GError* error = nullptr;
  const auto start = Clock::now();
  const gboolean spawned = g_spawn_async_with_pipes(nullptr, argv.data(), envp,
                                                    static_cast<GSpawnFlags>(G_SPAWN_DO_NOT_REAP_CHILD |
                                                                             G_SPAWN_STDERR_TO_DEV_NULL),
                                                    nullptr, nullptr, &pid, nullptr, &out, nullptr, &error);
  g_strfreev(envp);
  if (!spawned) {
    std::fprintf(stderr, "cannot start %s: %s\n", binary, error ? error->message : "?");
    g_clear_error(&error);
    fs::remove_all(home);
    return std::nullopt;
  }

  std::optional<Sample> sample;
  std::string buffer;
  char chunk[512];
  const auto limit = start + std::chrono::seconds(60);
  while (!sample && Clock::now() < limit) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(out, &set);
    timeval tv{0, 100000};
    if (select(out + 1, &set, nullptr, nullptr, &tv) <= 0) continue;
    const ssize_t n = read(out, chunk, sizeof chunk);
    if (n <= 0) break;  // the process ended without a line
    buffer.append(chunk, static_cast<std::size_t>(n));
    for (std::size_t eol; !sample && (eol = buffer.find('\n')) != std::string::npos; buffer.erase(0, eol + 1)) {
      const std::string line = buffer.substr(0, eol);
      if (line.rfind("first-paint ", 0) == 0) {
        const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        sample = Sample{wall, std::atof(line.c_str() + 12)};
      }
    }
  }

  kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 250 && waitpid(pid, &status, WNOHANG) == 0; ++i) g_usleep(20000);
  if (waitpid(pid, &status, WNOHANG) == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
  }
  g_spawn_close_pid(pid);
  close(out);
  std::error_code ec;
  fs::remove_all(home, ec);
  return sample;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  // Nearest rank.
  const std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

std::vector<double> column(const std::vector<Sample>& s, bool wall) {
  std::vector<double> v;
  for (const Sample& x : s) v.push_back(wall ? x.wallMs : x.selfMs);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 10;
  bool silentUpdate = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--silent-update-endpoint") == 0) {
      silentUpdate = true;
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--silent-update-endpoint]\n", argv[0]);
      return 2;
    }
  }
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (!(display && *display) && !(wayland && *wayland)) {
    std::fprintf(stderr, "startup_bench needs a display (e.g. Xvfb :99 -screen 0 1920x1080x24 & DISPLAY=:99)\n");
    return 2;
  }

  Program shell{"varnell-desktop", VARNELL_DESKTOP_BINARY, {}, 0, {}};
  Program bare{"bare web view", VARNELL_BARE_WEBVIEW_BINARY, {}, 0, {}};
  std::unique_ptr<SilentEndpoint> silent;
  std::string installDir;  // the test build's, never written to
  if (silentUpdate) {
#ifdef VARNELL_DESKTOP_E2E_BINARY
    silent = std::make_unique<SilentEndpoint>();
    char* dir = g_dir_make_tmp("varnell-bench-install-XXXXXX", nullptr);
    installDir = dir ? dir : "";
    g_free(dir);
    // The key is never read: no manifest arrives.
    shell = Program{"silent endpoint", VARNELL_DESKTOP_E2E_BINARY, {}, 0,
                    {"--update-endpoint", silent->url(), "--update-public-key", "UldTQUJDREVGR0g=",
                     "--update-install-dir", installDir}};
    bare = Program{"no endpoint", VARNELL_DESKTOP_E2E_BINARY, {}, 0, {}};
#else
    std::fprintf(stderr, "--silent-update-endpoint needs the test build (configure with VARNELL_BUILD_TESTS=ON)\n");
    return 2;
#endif
  }
  std::printf("start-up to first paint, %d runs each, alternating\n", runs);
  for (int i = 0; i < runs; ++i) {
    // Alternate which program goes first, so neither always runs on a warmer machine.
    Program* order[2] = {&shell, &bare};
    if (i % 2 == 1) std::swap(order[0], order[1]);
    for (Program* p : order) {
      std::optional<Sample> s = runOnce(p->binary, p->args);
      if (s) {
        p->samples.push_back(*s);
        std::printf("  run %2d  %-16s %8.1f ms (self-reported %8.1f ms)\n", i + 1, p->name, s->wallMs, s->selfMs);
      } else {
        ++p->failures;
        std::printf("  run %2d  %-16s no first paint\n", i + 1, p->name);
      }
      std::fflush(stdout);
    }
  }

  std::printf("\n%-16s %10s %10s %14s %14s %6s\n", "", "median ms", "p95 ms", "self median ms", "self p95 ms", "runs");
  for (const Program* p : {&shell, &bare}) {
    std::printf("%-16s %10.1f %10.1f %14.1f %14.1f %6zu\n", p->name, percentile(column(p->samples, true), 50),
                percentile(column(p->samples, true), 95), percentile(column(p->samples, false), 50),
                percentile(column(p->samples, false), 95), p->samples.size());
  }
  const double ratioMedian = percentile(column(shell.samples, true), 50) / percentile(column(bare.samples, true), 50);
  const double ratioP95 = percentile(column(shell.samples, true), 95) / percentile(column(bare.samples, true), 95);
  std::printf("\nratio %s / %s: median %.2f, p95 %.2f\n", shell.name, bare.name, ratioMedian, ratioP95);
  if (shell.failures || bare.failures)
    std::printf("runs without a first paint: %s %d, %s %d\n", shell.name, shell.failures, bare.name, bare.failures);
  if (!installDir.empty()) {
    std::error_code ec;
    fs::remove_all(installDir, ec);
  }
  return 0;
}
