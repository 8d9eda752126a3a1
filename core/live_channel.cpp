/*
 * Runs a reconnecting WebSocket as a chain of callbacks: attempt() asks for a ticket, onTicket()
 * opens the socket with it, and onClose() schedules the next attempt(). A failure of either step
 * passes through onFailure(), which may log it and then joins the close path. Each attempt takes a
 * new generation number and halt() raises it as well, so a callback left from an earlier attempt
 * compares unequal and returns. The shared alive_ flag covers callbacks that outlive the channel
 * object.
 */
#include "core/live_channel.hpp"

#include "core/json_fields.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace core {

using json = nlohmann::json;

namespace {

// The prefix must be given in lower case, since only s is lowered.
bool startsWithNoCase(const std::string& s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

// --- LiveChannel ------------------------------------------------------------------------------

LiveChannel::LiveChannel(ApiClient& api, WebSocketClient& sockets, Clock& clock, ClientLog& log, LiveState& state,
                         const LiveRoutes& routes)
    : api_(api), sockets_(sockets), clock_(clock), log_(log), state_(state), routes_(routes) {}

LiveChannel::~LiveChannel() {
  *alive_ = false;
  // Without a status change, so no listener is called while the channel is being destroyed.
  halt(false);
}

std::string LiveChannel::socketUrlFor(const std::string& base) {
  std::string url = base;
  while (!url.empty() && url.back() == '/') url.pop_back();
  // Only the scheme is replaced: the host's capitals and a path survive, and an address with
  // another scheme keeps it.
  if (startsWithNoCase(url, "https://")) {
    url = "wss://" + url.substr(8);
  } else if (startsWithNoCase(url, "http://")) {
    url = "ws://" + url.substr(7);
  }
  return url + "/api/ws";
}

std::int64_t LiveChannel::waitAfter(int n) {
  if (n < 0) n = 0;
  if (n >= 5) return kLongestWaitMs;  // 500 · 2^5 is already past the ceiling
  // Step 4 gives 500 << 4 = 8000; the early return above also keeps a large n from overflowing the
  // shift.
  return std::min(kFirstWaitMs << n, kLongestWaitMs);
}

void LiveChannel::start(bool enabled) {
  if (running_ && enabled_ == enabled) return;
  // Stops without a notice, because the new start sets the status itself.
  if (running_) halt(false);
  running_ = true;
  enabled_ = enabled;
  step_ = 0;
  if (!enabled) {
    state_.setStatus(LiveStatus::Closed);
    return;
  }
  attempt();
}

void LiveChannel::stop() {
  if (!running_) return;
  halt(true);
}

void LiveChannel::halt(bool notify) {
  running_ = false;
  ++generation_;
  if (waitTimer_) {
    clock_.cancel(waitTimer_);
    waitTimer_ = 0;
  }
  awaitingTicket_ = false;
  if (ticketRequest_) {
    // The member is emptied before the outside call, so a re-entrant halt() finds nothing left to
    // cancel; the socket below is moved out for the same reason.
    const RequestId id = *ticketRequest_;
    ticketRequest_.reset();
    api_.cancel(id);
  }
  if (socket_) {
    auto socket = std::move(socket_);
    socket->close();
  }
  // Comes last because a listener may start the channel again from inside this call.
  if (notify) state_.setStatus(LiveStatus::Closed);
}

void LiveChannel::attempt() {
  waitTimer_ = 0;
  if (!running_ || !enabled_) return;
  const std::uint64_t generation = ++generation_;
  state_.setStatus(LiveStatus::Connecting);
  if (!running_ || generation != generation_) return;  // a listener stopped or restarted the channel

  // Set before send(), so an answer delivered inside that call can clear it and the finished
  // request's id is not stored.
  awaitingTicket_ = true;
  std::weak_ptr<bool> alive = alive_;
  const RequestId id = api_.send("POST", "/api/ws/ticket", json(), [this, alive, generation](ApiResult result) {
    auto lock = alive.lock();
    if (!lock || !*lock) return;
    onTicket(generation, std::move(result));
  });
  // The answer may in principle have arrived already; only a request still awaited is kept.
  if (awaitingTicket_ && generation == generation_) ticketRequest_ = id;
}

void LiveChannel::onTicket(std::uint64_t generation, ApiResult result) {
  if (!running_ || generation != generation_) return;
  awaitingTicket_ = false;
  ticketRequest_.reset();
  // Set before the checks because onFailure() logs this address even when no socket was tried.
  socketUrl_ = socketUrlFor(api_.serverBaseUrl());
  if (!result.ok()) {
    onFailure(generation, result.error->message);
    return;
  }
  auto ticket = fields::nonEmptyText(result.value, "ticket");
  if (!ticket) {
    onFailure(generation, "the server's answer holds no live-channel ticket");
    return;
  }

  WebSocketHandlers handlers;
  std::weak_ptr<bool> alive = alive_;
  auto guard = [alive, this, generation] {
    auto lock = alive.lock();
    // The flag is tested first: running_ and generation_ may be read only while the channel
    // exists.
    return lock && *lock && running_ && generation == generation_;
  };
  handlers.onOpen = [this, guard, generation] {
    if (guard()) onOpen(generation);
  };
  handlers.onText = [this, guard, generation](const std::string& text) {
    if (guard()) onFrame(generation, text);
  };
  handlers.onClosed = [this, guard, generation](const std::string&) {
    if (guard()) onClose(generation);
  };
  handlers.onError = [this, guard, generation](const std::string& message) {
    if (guard()) onFailure(generation, message);
  };
  Headers headers = {{"x-ws-ticket", *ticket}, {"Origin", kOrigin}};
  socket_ = sockets_.connect(socketUrl_, headers, std::move(handlers));
}

void LiveChannel::onOpen(std::uint64_t generation) {
  step_ = 0;
  state_.setStatus(LiveStatus::Open);
}

void LiveChannel::onFrame(std::uint64_t generation, const std::string& text) {
  routes_.dispatch(std::string_view(text));
}

void LiveChannel::onFailure(std::uint64_t generation, const std::string& message) {
  if (!running_ || generation != generation_) return;
  const std::int64_t now = clock_.monotonicMs();
  // The comparison is strict, so a failure exactly 60 000 ms after the last entry is not logged.
  if (!lastLogMs_ || now - *lastLogMs_ > kLogIntervalMs) {
    lastLogMs_ = now;
    log_.logError("desktop_ws_connect_failed", "desktop live-feed connect failed: " + message,
                  json{{"url", socketUrl_}});
  }
  onClose(generation);
}

void LiveChannel::onClose(std::uint64_t generation) {
  if (!running_ || generation != generation_) return;
  // The connection is over; its handle may be the one reporting this, which it allows.
  socket_.reset();
  state_.setStatus(LiveStatus::Closed);
  if (!running_ || generation != generation_) return;  // a listener stopped or restarted the channel
  // Taken before the step grows: the first failure waits 500 ms, the second 1000 ms.
  const std::int64_t wait = waitAfter(step_);
  ++step_;
  waitTimer_ = clock_.schedule(wait, [this, alive = std::weak_ptr<bool>(alive_), generation] {
    auto lock = alive.lock();
    if (!lock || !*lock || !running_ || generation != generation_) return;
    attempt();
  });
}

}  // namespace core
