// A loopback HTTP server served on its own thread, so that it keeps answering the shell (a
// separate process) while the test waits in synchronous WebDriver calls.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <glib.h>

#include "shell/testing/loopback_server.hpp"

namespace e2e {

class ServerThread {
 public:
  ServerThread() {
    thread_ = std::thread([this] {
      GMainContext* context = g_main_context_new();
      g_main_context_push_thread_default(context);
      {
        auto server = std::make_unique<shell::testing::LoopbackServer>();
        loop_ = g_main_loop_new(context, FALSE);
        {
          std::lock_guard lock(mutex_);
          server_ = server.get();
        }
        ready_.notify_all();
        g_main_loop_run(loop_);
        std::lock_guard lock(mutex_);
        server_ = nullptr;
      }
      g_main_loop_unref(loop_);
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    });
    std::unique_lock lock(mutex_);
    ready_.wait(lock, [this] { return server_ != nullptr; });
  }

  ~ServerThread() {
    g_main_loop_quit(loop_);
    thread_.join();
  }

  ServerThread(const ServerThread&) = delete;
  ServerThread& operator=(const ServerThread&) = delete;

  // Routes and the record of requests are safe to use from the test's thread.
  shell::testing::LoopbackServer& server() { return *server_; }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  shell::testing::LoopbackServer* server_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
};

}  // namespace e2e
