/*
 * One thread takes connections one at a time, collects each request up to the blank line that ends
 * its headers, stores that head under the mutex and lets the answer callback write to the socket.
 * Its waits go through waitFor, which watches the stop pipe as well, so the single byte the
 * destructor writes wakes it wherever it waits. Nothing reads that byte, so later waits see it
 * too. The destructor joins the thread before it closes the descriptors the thread uses.
 */
#include "shell/testing/raw_http_server.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace shell::testing {

namespace {

// Waits until `fd` is ready for `events` or the stop pipe is readable; true when `fd` is ready.
bool waitFor(int fd, short events, int stopFd) {
  pollfd fds[2] = {{fd, events, 0}, {stopFd, POLLIN, 0}};
  while (true) {
    const int n = poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    // The stop pipe is checked first, so stopping wins even when `fd` is ready as well.
    if (n < 0 || (fds[1].revents & POLLIN)) return false;
    if (fds[0].revents) return true;
  }
}

}  // namespace

bool RawHttpServer::Connection::send(std::string_view bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    if (!waitFor(fd_, POLLOUT, stopFd_)) return false;
    // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE that would
    // end the test process.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) return false;  // the client hung up
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

void RawHttpServer::Connection::holdOpen() {
  char buffer[4096];
  while (waitFor(fd_, POLLIN | POLLRDHUP, stopFd_)) {
    const ssize_t n = recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    if (n <= 0) return;  // the client hung up
  }
}

RawHttpServer::Answer RawHttpServer::fixed(std::string bytes, bool holdOpen) {
  return [bytes = std::move(bytes), holdOpen](Connection& c) {
    if (c.send(bytes) && holdOpen) c.holdOpen();
  };
}

RawHttpServer::RawHttpServer(Answer answer) : answer_(std::move(answer)) {
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in `addr` is still 0 at bind, so the kernel picks a free one and getsockname writes
  // it back.
  if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
      pipe2(stopPipe_, O_CLOEXEC) != 0) {
    if (listener_ >= 0) close(listener_);
    throw std::runtime_error("cannot listen on the loopback");
  }
  port_ = ntohs(addr.sin_port);
  thread_ = std::thread([this] { serve(); });
}

RawHttpServer::~RawHttpServer() {
  const char stop = 1;
  if (write(stopPipe_[1], &stop, 1) != 1) shutdown(listener_, SHUT_RDWR);
  thread_.join();
  close(listener_);
  close(stopPipe_[0]);
  close(stopPipe_[1]);
}

std::string RawHttpServer::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<std::string> RawHttpServer::requestHeads() const {
  std::lock_guard lock(mutex_);
  return heads_;
}

void RawHttpServer::serve() {
  while (waitFor(listener_, POLLIN, stopPipe_[0])) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    Connection c(fd, stopPipe_[0]);
    char buffer[4096];
    bool complete = false;
    while (!complete && waitFor(fd, POLLIN, stopPipe_[0])) {
      const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
      if (n <= 0) break;
      c.head_.append(buffer, static_cast<std::size_t>(n));
      // The whole head is searched, not just the new bytes, because the terminator may be split
      // over two reads.
      complete = c.head_.find("\r\n\r\n") != std::string::npos;
    }
    if (complete) {
      {
        std::lock_guard lock(mutex_);
        heads_.push_back(c.head_);
      }
      answer_(c);
    }
    close(fd);
    // Counted after the close, so a test that sees the number rise knows the descriptor is gone.
    ++closed_;
  }
}

}  // namespace shell::testing
