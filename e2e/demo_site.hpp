// The demo site as a child process for end-to-end tests: started on a free loopback port with a
// fixed seed, without traffic unless asked (then with the given extra options), stopped with the
// test.
#pragma once

#include <glib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {

// Starts the given binary with a pipe on its standard output and blocks until that output names
// the loopback address, so a constructed object has a url() to hand out. The destructor stops and
// reaps the process, which ties its life to the object's. Copying is off because each instance
// owns one process and one pipe.
class DemoSite {
 public:
  explicit DemoSite(const std::string& binary, bool traffic = false, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = {binary, "--port", "0", "--seed", "7"};
    if (!traffic) args.push_back("--no-traffic");
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    // These pointers aim into the strings of args, so args must be complete by now and stay
    // unchanged until the spawn.
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int out = -1;
    GError* error = nullptr;
    // Without the do-not-reap flag GLib would not leave the child for waitpid in the destructor to
    // collect.
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                  nullptr, &pid_, nullptr, &out, nullptr, &error)) {
      std::string m = error ? error->message : "spawn failed";
      g_clear_error(&error);
      throw std::runtime_error("could not start the demo site: " + m);
    }
    out_ = fdopen(out, "r");
    char line[512];
    const std::regex listening(R"(listening on (http://127\.0\.0\.1:[0-9]+))");
    // Reading ends at the first match, or at end of output if the child exits early, which leaves
    // url_ empty.
    while (out_ && std::fgets(line, sizeof line, out_)) {
      std::cmatch m;
      if (std::regex_search(line, m, listening)) {
        url_ = m[1].str();
        break;
      }
    }
    if (url_.empty()) throw std::runtime_error("the demo site did not say where it listens");
  }
  ~DemoSite() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      g_spawn_close_pid(pid_);
    }
    if (out_) std::fclose(out_);
  }
  DemoSite(const DemoSite&) = delete;
  DemoSite& operator=(const DemoSite&) = delete;

  const std::string& url() const { return url_; }

 private:
  GPid pid_ = 0;
  FILE* out_ = nullptr;
  std::string url_;
};

}  // namespace e2e
