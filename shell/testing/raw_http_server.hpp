// A server on 127.0.0.1 (ephemeral port) that writes bytes of the test's own choosing to each
// connection, from a thread of its own: for answers an HTTP server library will not give (no
// content type, a body cut short, a body that stalls half-way, a body produced while it is sent).
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace shell::testing {

class RawHttpServer {
 public:
  // One accepted connection, its request head already read.
  class Connection {
   public:
    const std::string& requestHead() const { return head_; }
    // Writes all of `bytes`; false once the client has hung up or the server is stopping.
    bool send(std::string_view bytes);
    // Keeps the connection open and silent until the client hangs up or the server stops.
    void holdOpen();

   private:
    friend class RawHttpServer;
    Connection(int fd, int stopFd) : fd_(fd), stopFd_(stopFd) {}
    int fd_;
    int stopFd_;
    std::string head_;
  };
  using Answer = std::function<void(Connection&)>;

  // Each connection is answered by `answer` on the server's thread, one after the other, and
  // closed when it returns.
  explicit RawHttpServer(Answer answer);
  // Every connection gets the same bytes; then it is closed, or held open when asked.
  static Answer fixed(std::string bytes, bool holdOpen = false);

  ~RawHttpServer();
  RawHttpServer(const RawHttpServer&) = delete;
  RawHttpServer& operator=(const RawHttpServer&) = delete;

  // "http://127.0.0.1:<port>", without a trailing slash.
  std::string baseUrl() const;
  // The head (request line and headers) of every request received, in order.
  std::vector<std::string> requestHeads() const;
  // Connections whose answer has ended and that are closed.
  std::size_t connectionsClosed() const { return closed_.load(); }

 private:
  void serve();

  Answer answer_;
  int listener_ = -1;
  int stopPipe_[2] = {-1, -1};
  int port_ = 0;
  mutable std::mutex mutex_;
  std::vector<std::string> heads_;
  std::atomic<std::size_t> closed_{0};
  std::thread thread_;
};

}  // namespace shell::testing
