// Load on the demo site over loopback: HTTP requests per second on the endpoints the booth reads
// most, with several requests in flight, and live-channel messages per second delivered to
// several connected terminals. Bounded in count and time; prints figures, passes no judgement.
//
//   sim_load_bench [requests-per-endpoint=3000] [ws-messages=20000] [ws-clients=4]
#include <libsoup/soup.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sim/sim.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

using namespace sim;
using namespace sim::testing;
using Clock = std::chrono::steady_clock;

namespace {

// Used twice in httpFigure, as the session's connection limit and as the number of request chains
// started, so each chain can have its own connection instead of queueing inside libsoup.
constexpr int kInFlight = 8;
constexpr double kTimeLimitSeconds = 10.0;

// State of one endpoint's run, shared by its request chains through a raw pointer. The completion
// callbacks run on the thread that iterates the main context, so the plain int counters need no
// lock. httpFigure fills the members by position up to target, so their order matters.
struct HttpRun {
  SoupSession* session;
  std::string base, cookie, csrf, method, path, body;
  int target = 0, started = 0, done = 0, failed = 0;
  Clock::time_point deadline{};
};

void startOne(HttpRun* run);

// Completion callback, and the link that keeps a chain going: each finished request starts the
// next. Since done and started both change inside this one callback, the waiting loop in
// httpFigure can't see them equal until the last chain has ended.
void finished(GObject* source, GAsyncResult* result, gpointer data) {
  auto* run = static_cast<HttpRun*>(data);
  GError* error = nullptr;
  GBytes* body = soup_session_send_and_read_finish(SOUP_SESSION(source), result, &error);
  SoupMessage* msg = soup_session_get_async_result_message(SOUP_SESSION(source), result);
  // A transport error gives no body; an answer of 300 or above, redirects included, also counts as
  // failed. Failed requests still add to done, and so to the printed rate.
  if (!body || !msg || soup_message_get_status(msg) >= 300) ++run->failed;
  if (body) g_bytes_unref(body);
  g_clear_error(&error);
  ++run->done;
  startOne(run);
}

// Sends one request, or ends its chain once the target is reached or the deadline has passed.
// Requests already in flight are not cancelled at the deadline; they still finish and are counted.
void startOne(HttpRun* run) {
  if (run->started >= run->target || Clock::now() > run->deadline) return;
  ++run->started;
  SoupMessage* msg = soup_message_new(run->method.c_str(), (run->base + run->path).c_str());
  SoupMessageHeaders* h = soup_message_get_request_headers(msg);
  soup_message_headers_replace(h, "Cookie", run->cookie.c_str());
  if (run->method != "GET") {
    soup_message_headers_replace(h, "X-CSRF-Token", run->csrf.c_str());
    GBytes* b = g_bytes_new(run->body.data(), run->body.size());
    soup_message_set_request_body_from_bytes(msg, "application/json", b);
    g_bytes_unref(b);
  }
  // The session keeps its own reference to the message while it is sent, so the local one is
  // dropped right after.
  soup_session_send_and_read_async(run->session, msg, G_PRIORITY_DEFAULT, nullptr, &finished, run);
  g_object_unref(msg);
}

// Runs one endpoint to its count or time limit and prints the rate. With 3000 requests, 8 start
// here and the other 2992 from the callbacks. The run lives on this stack frame, so the function
// must not return before every started request has called back.
void httpFigure(SimHost& host, SimClient& client, const char* method, const std::string& path,
                const std::string& body, int count) {
  SoupSession* session = soup_session_new_with_options("max-conns-per-host", kInFlight, nullptr);
  HttpRun run{session,
              "http://127.0.0.1:" + std::to_string(host.port()),
              "varnell_session=" + client.cookie("varnell_session") +
                  "; varnell_csrf=" + client.cookie("varnell_csrf"),
              client.csrf,
              method,
              path,
              body,
              count};
  const auto t0 = Clock::now();
  // Must be set before the first startOne: a default time point would already be past, and no
  // request would start.
  run.deadline = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(kTimeLimitSeconds));
  for (int i = 0; i < kInFlight; ++i) startOne(&run);
  while (run.done < run.started) g_main_context_iteration(nullptr, TRUE);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("  %-4s %-34s %6d requests %8.0f req/s  (%d failed, %.2f s)\n", method, path.c_str(),
              run.done, run.done / seconds, run.failed, seconds);
  g_object_unref(session);
}

}  // namespace

int main(int argc, char** argv) {
  const int requests = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3000;
  const int wsMessages = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000;
  const int wsClients = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;

  Options options = quietOptions();
  options.seed = 1;
  options.timeScale = 1;  // site time moves, traffic stays off
  const auto t0 = Clock::now();
  SimHost host(options);
  const double startup = std::chrono::duration<double>(Clock::now() - t0).count();
  std::printf("demo site start-up (seeded site, hashed passwords, listening): %.1f ms\n", startup * 1000);

  auto op = signedIn(host.port(), "operator1");
  // Needs at least one active session in the seeded site; its identity completes the
  // single-session path below.
  const std::string ticket = op->get("/api/sessions/active").body["sessions"][0]["identity"];

  std::printf("HTTP on loopback, %d requests in flight, at most %d per endpoint or %.0f s:\n",
              kInFlight, requests, kTimeLimitSeconds);
  httpFigure(host, *op, "GET", "/health", "", requests);
  httpFigure(host, *op, "GET", "/api/occupancy", "", requests);
  httpFigure(host, *op, "GET", "/api/sessions/active", "", requests);
  httpFigure(host, *op, "GET", "/api/session/" + ticket, "", requests);
  httpFigure(host, *op, "GET", "/api/events?limit=100", "", requests);
  httpFigure(host, *op, "GET", "/api/devices/status", "", requests);
  httpFigure(host, *op, "POST", "/api/ws/ticket", "{}", requests);

  // Live channel: several terminals connected; device readiness announced over and over.
  std::vector<std::unique_ptr<LiveSocket>> sockets;
  for (int i = 0; i < wsClients; ++i) {
    // A fresh ticket is requested for each connection.
    const std::string t = op->post("/api/ws/ticket", json::object()).body["ticket"];
    auto up = op->openLive(t);
    if (!up.socket) {
      std::printf("live channel refused: %s\n", up.error.c_str());
      return 1;
    }
    up.socket->waitFor("hello");
    sockets.push_back(std::move(up.socket));
  }
  host.run([](Sim& s) { s.live().setBacklogLimit(512u << 20); });  // measure delivery, not drops
  // Messages received before the load, such as the hello, are subtracted from the counts.
  const std::size_t base = sockets.front()->messages.size();
  std::atomic<bool> stop{false};
  const auto w0 = Clock::now();
  // Broadcasts from a second thread so that this one can keep iterating the main context and
  // receive meanwhile. The default 20000 messages go out in 40 batches, with stop checked between
  // them.
  std::thread producer([&] {
    int sent = 0;
    while (sent < wsMessages && !stop) {
      const int batch = std::min(500, wsMessages - sent);
      host.run([&](Sim& s) {
        for (int i = 0; i < batch; ++i) {
          // Adding sent carries the rotation across batches: with 3 devices, message 499 uses
          // index 1 and message 500 index 2.
          Device& d = s.devices[std::size_t(sent + i) % s.devices.size()];
          s.live().broadcast({{"kind", "device-status"}, {"event", s.deviceJson(d)}});
        }
      });
      sent += batch;
    }
  });
  const auto wsDeadline = w0 + std::chrono::seconds(15);
  auto received = [&] {
    std::size_t n = 0;
    for (const auto& s : sockets) n += s->messages.size() - base;
    return n;
  };
  // Each client should get every message, so the defaults wait for 20000 × 4 = 80000 deliveries.
  while (received() < std::size_t(wsMessages) * sockets.size() && Clock::now() < wsDeadline)
    g_main_context_iteration(nullptr, TRUE);
  stop = true;
  // The thread uses host and locals of main by reference, so it has to end before they go.
  producer.join();
  const double wsSeconds = std::chrono::duration<double>(Clock::now() - w0).count();
  const std::size_t got = received();
  const std::size_t sentBytes = sockets.front()->messages.empty() ? 0 : sockets.front()->messages.back().dump().size();
  std::printf("live channel on loopback, %d clients, %d messages each (~%zu bytes):\n", wsClients,
              wsMessages, sentBytes);
  std::printf("  delivered %zu of %zu messages in %.2f s: %.0f msg/s in total, %.0f msg/s per client\n",
              got, std::size_t(wsMessages) * sockets.size(), wsSeconds, got / wsSeconds,
              got / wsSeconds / double(sockets.size()));
  return 0;
}
