/*
 * Hosts the demo site and the complete terminal in one process, so that a benchmark can time what
 * passes between them and read CPU and memory figures beside it. The constructor fills the site,
 * signs in and opens the shift through the terminal's own HTTP client, and then builds the
 * interface on top of wrapped clients. Live frames, requests and renders pass through those
 * wrappers, which call the benchmark's handlers first and then hand the data on. The terminal side
 * advances while the default main context is iterated, which runUntil does, so waiting any other
 * way stalls it. Teardown runs from the interface down to the site, because the upper objects hold
 * references to the lower ones.
 */
#include "bench/booth_bench_host.hpp"

#include <sys/resource.h>

#include <dirent.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/server_address.hpp"
#include "frame/app.hpp"
#include "shell/bridge.hpp"
#include "shell/configuration.hpp"
#include "shell/native/glib_clock.hpp"
#include "shell/scheme.hpp"
#include "shell/native/json_settings_file.hpp"
#include "shell/native/snapshot_image.hpp"
#include "shell/native/soup_transport.hpp"
#include "shell/native/soup_websocket.hpp"
#include "shell/window.hpp"
#include "sim/sim.hpp"
#include "sim/testing/sim_host.hpp"

namespace fs = std::filesystem;
using nlohmann::json;

namespace bench {

// ---- process figures ----------------------------------------------------------------------------

namespace {

// The fields of /proc/<pid>/stat after the command name.
std::vector<std::string> statFields(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  // The command name stands in parentheses and may itself hold spaces or a ')', so the last ')'
  // marks its end. In "12 (a b) c) S 1" the fields start at "S". A process that has gone gives
  // empty text and so an empty list.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return out;
  std::stringstream rest(text.substr(close + 2));
  for (std::string f; rest >> f;) out.push_back(f);
  return out;  // out[0] is field 3 (state)
}

std::string commandName(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

double processCpuSeconds(pid_t pid) {
  const auto f = statFields(pid);
  // An index here is the field number less 3, so fields 14 and 15 sit at 11 and 12 and 13 entries
  // are needed. NAN, unlike 0, cannot be taken for an idle process.
  if (f.size() < 13) return NAN;
  // utime and stime are fields 14 and 15.
  const double ticks = std::stod(f[11]) + std::stod(f[12]);
  // Ticks are in units of the system's clock rate: at 100 a second, 250 ticks are 2.5 s.
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// RUSAGE_SELF adds up the threads of the process, so the demo site's thread and any load thread
// are included; a caller that wants the terminal alone subtracts their threadCpuSeconds().
double selfCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The processes are looked up afresh at each call, so the difference of two readings is meaningful
// while the same web processes are running.
double webCpuSeconds() {
  double sum = 0;
  for (pid_t pid : webProcesses()) sum += processCpuSeconds(pid);
  return sum;
}

long webResidentKb() {
  long sum = 0;
  // residentKb() gives -1 for a process that ended after it was listed; counting it as 0 keeps it
  // from lowering the sum. Memory shared between web processes is counted once in each.
  for (pid_t pid : webProcesses()) sum += std::max(0L, residentKb(pid));
  return sum;
}

long residentKb(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  // The line reads like "VmRSS:    1234 kB": atol skips the blanks and stops at the unit. A
  // process without such a line, or one that has gone, gives -1.
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return -1;
}

// Reads the clock of the thread that calls it, so it has to be called on the thread being
// measured; the feed benchmark runs it through site().run() to get the demo site's figure.
double threadCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// Takes the parent of every readable process first and follows the chains afterwards, since a web
// process may hang below a helper instead of directly below this process.
std::vector<pid_t> webProcesses() {
  std::map<pid_t, pid_t> parent;
  if (DIR* dir = opendir("/proc")) {
    while (dirent* e = readdir(dir)) {
      // Names that are not numbers, such as "self", become 0 and are skipped.
      const pid_t pid = static_cast<pid_t>(std::atol(e->d_name));
      if (pid <= 0) continue;
      const auto f = statFields(pid);
      if (f.size() > 1) parent[pid] = static_cast<pid_t>(std::atol(f[1].c_str()));
    }
    closedir(dir);
  }
  std::vector<pid_t> out;
  const pid_t self = getpid();
  for (const auto& [pid, ppid] : parent) {
    bool descendant = false;
    // Climbs from the parent until it meets this process, process 1 or a pid not in the map. With
    // self 100, a helper 120 and a web process 130 below it, p goes 120, 100 and the match ends
    // the walk.
    for (pid_t p = ppid; p > 1 && !descendant; p = parent.count(p) ? parent[p] : 0) descendant = p == self;
    // The kernel cuts the name in comm to 15 characters, which is why the last "s" of
    // WebKitWebProcess is absent here.
    if (descendant && commandName(pid).rfind("WebKitWebProces", 0) == 0) out.push_back(pid);
  }
  return out;
}

// Takes the values by copy, so sorting them leaves the caller's order alone.
double percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  // Nearest rank, so the result is a measured value and not an interpolated one. For 10 values, p
  // = 50 gives rank 5 and index 4, and p = 99 gives 9.9, rank 10 and index 9. Rank 0 is moved to
  // the smallest value, and a p above 100 to the largest.
  const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
  return values[std::min(values.size() - 1, rank == 0 ? 0 : rank - 1)];
}

// ---- the watched clients ------------------------------------------------------------------------

namespace {

// The terminal's WebSocket client, telling the benchmark about every frame before the interface
// sees it.
class WatchedWebSocket : public core::WebSocketClient {
 public:
  WatchedWebSocket(core::WebSocketClient& inner, std::function<void(const std::string&)> seen)
      : inner_(inner), seen_(std::move(seen)) {}
  std::unique_ptr<core::WebSocketConnection> connect(const std::string& url, const core::Headers& headers,
                                                     core::WebSocketHandlers handlers) override {
    // The original handler is taken out and replaced by one that calls `seen` first; the remaining
    // handlers go to the inner client unchanged. The closure holds copies, so it does not refer to
    // this wrapper.
    auto onText = std::move(handlers.onText);
    auto seen = seen_;
    handlers.onText = [onText, seen](const std::string& text) {
      seen(text);
      // The caller may have left the handler empty, and calling an empty std::function throws.
      if (onText) onText(text);
    };
    return inner_.connect(url, headers, std::move(handlers));
  }

 private:
  core::WebSocketClient& inner_;
  std::function<void(const std::string&)> seen_;
};

// The page channel, telling the benchmark about every message to the page.
class WatchedChannel : public ui::PageChannel {
 public:
  WatchedChannel(ui::PageChannel& inner, std::function<void(const json&)> seen)
      : inner_(inner), seen_(std::move(seen)) {}
  void post(const json& message) override {
    // Reported before it is passed on, so a benchmark has noted the render's number by the time
    // the page can acknowledge it.
    seen_(message);
    inner_.post(message);
  }

 private:
  ui::PageChannel& inner_;
  std::function<void(const json&)> seen_;
};

// The interface's HTTP client, telling the benchmark about every request and its answer.
class WatchedHttp : public core::HttpTransport {
 public:
  WatchedHttp(core::HttpTransport& inner, BoothBench& bench) : inner_(inner), bench_(bench) {}
  core::RequestId send(core::HttpRequest request, std::function<void(core::HttpResult)> done) override {
    if (bench_.onRequest) bench_.onRequest(request.method, request.url, g_get_monotonic_time());
    auto* bench = &bench_;
    // Copied now because the request is moved into the inner client, while the answer is reported
    // under the same method and URL later.
    std::string method = request.method, url = request.url;
    if (bench_.serve) {
      // A request taken here never reaches the inner client; when `serve` returns nothing it goes
      // on as usual.
      if (auto served = bench_.serve(request.method, request.url, request.body)) {
        return answerHere(std::move(method), std::move(url), std::move(*served), std::move(done));
      }
    }
    return inner_.send(std::move(request), [bench, method, url, done = std::move(done)](core::HttpResult result) {
      // Reported before `done`, because `answer` points into the result that is moved away below.
      // A transport error holds no response and is reported as status 0 with 0 bytes.
      if (bench->onAnswer) {
        const auto* answer = std::get_if<core::HttpResponse>(&result);
        bench->onAnswer(method, url, answer ? answer->status : 0, answer ? answer->body.size() : 0,
                        g_get_monotonic_time());
      }
      done(std::move(result));
    });
  }
  void cancel(core::RequestId id) override {
    // The id alone tells who is answering. For an answer given here the id is just noted, and the
    // waiting callback drops the answer when its turn comes.
    if (id >= kServedIds) {
      cancelled_->insert(id);
      return;
    }
    inner_.cancel(id);
  }

 private:
  // Ids of the answers given here, apart from the inner client's.
  static constexpr core::RequestId kServedIds = core::RequestId(1) << 62;

  // Hands the answer to the main loop instead of calling `done` directly, so the sender has the
  // request's id before the answer arrives and can still cancel it.
  core::RequestId answerHere(std::string method, std::string url, BoothBench::Served served,
                             std::function<void(core::HttpResult)> done) {
    // The count is raised first, so the first id is 2^62 + 1, far above the ids expected from the
    // inner client.
    const core::RequestId id = kServedIds + ++served_;
    struct Pending {
      core::RequestId id;
      // Shared with the wrapper, so the set is still there if the callback runs after the wrapper
      // has gone.
      std::shared_ptr<std::set<core::RequestId>> cancelled;
      std::string method, url;
      BoothBench::Served served;
      std::function<void(core::HttpResult)> done;
      BoothBench* bench;
    };
    auto* pending = new Pending{id, cancelled_, std::move(method), std::move(url), std::move(served), std::move(done), &bench_};
    // Default priority puts the answer level with ordinary event sources instead of behind them,
    // where idle callbacks normally run.
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          std::unique_ptr<Pending> p(static_cast<Pending*>(data));
          // Erasing both tests for a cancellation and clears its note. A cancelled request gets
          // neither onAnswer nor `done`; the unique_ptr frees the record on either way out.
          if (p->cancelled->erase(p->id)) return G_SOURCE_REMOVE;
          core::HttpResponse response;
          response.status = p->served.status;
          response.headers.emplace_back("Content-Type", "application/json");
          response.body = std::move(p->served.body);
          if (p->bench->onAnswer) p->bench->onAnswer(p->method, p->url, response.status, response.body.size(), g_get_monotonic_time());
          p->done(std::move(response));
          return G_SOURCE_REMOVE;
        },
        pending, nullptr);
    return id;
  }

  core::HttpTransport& inner_;
  BoothBench& bench_;
  core::RequestId served_ = 0;
  std::shared_ptr<std::set<core::RequestId>> cancelled_ = std::make_shared<std::set<core::RequestId>>();
};

// Travels through the web view's callback as a raw pointer; onProbeDone takes ownership and frees
// it.
struct Probe {
  std::shared_ptr<bool> alive;
  BoothBench* bench;
  // Points at the benchmark's member rather than holding a copy, so a handler replaced or cleared
  // while the page is still painting takes effect for this probe too.
  std::function<void(long long, gint64)>* handler;
  long long seq;
};

void onProbeDone(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Probe> probe(static_cast<Probe*>(data));
  // Read first, so that collecting the result does not add to the measured time.
  const gint64 now = g_get_monotonic_time();
  GError* error = nullptr;
  JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (v) g_object_unref(v);
  const bool ok = !error;
  g_clear_error(&error);
  // `alive` has to be tested before the handler: the handler is a member of the BoothBench, and
  // the flag is cleared when that is destroyed.
  if (ok && *probe->alive && *probe->handler) (*probe->handler)(probe->seq, now);
}

struct Evaluation {
  std::optional<std::string>* out;
  bool* done;
};

void onEvaluated(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Evaluation> e(static_cast<Evaluation*>(data));
  GError* error = nullptr;
  JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (v) {
    // The value travels as JSON text. A script error gives no value, and a value without a JSON
    // form gives no text; both leave the result unset, which evaluate() returns as null.
    char* text = jsc_value_to_json(v, 0);
    if (text) *e->out = std::string(text);
    g_free(text);
    g_object_unref(v);
  }
  g_clear_error(&error);
  *e->done = true;
}

}  // namespace

// A member stands after those it refers to. If the constructor throws, ~BoothBench does not run
// and the members go in reverse order, so users still go before what they use.
struct BoothBench::Impl {
  fs::path home;
  std::unique_ptr<sim::testing::SimHost> site;
  std::unique_ptr<shell::GlibClock> clock;
  std::unique_ptr<shell::JsonSettingsFile> settings;
  std::unique_ptr<shell::SoupHttpTransport> http;
  std::unique_ptr<WatchedHttp> watchedHttp;
  std::unique_ptr<shell::SoupWebSocketClient> socket;
  std::unique_ptr<WatchedWebSocket> watchedSocket;
  std::unique_ptr<core::ServerAddressStore> address;
  std::unique_ptr<shell::SnapshotImageFetcher> images;
  std::unique_ptr<shell::MainWindow> window;
  std::unique_ptr<shell::Bridge> bridge;
  std::unique_ptr<WatchedChannel> channel;
  std::unique_ptr<frame::App> app;
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  // One request through the terminal's own HTTP client (its cookies), waited for on the loop.
  core::HttpResponse call(const std::string& method, const std::string& url, const json& body,
                          const std::string& csrf = {}) {
    core::HttpRequest r;
    r.method = method;
    r.url = url;
    if (!body.is_null()) {
      r.body = body.dump();
      r.headers.emplace_back("Content-Type", "application/json");
    }
    if (!csrf.empty()) r.headers.emplace_back("X-CSRF-Token", csrf);
    // The callback writes to this local by reference, so the loop below may not end before it is
    // filled.
    std::optional<core::HttpResult> result;
    http->send(r, [&](core::HttpResult x) { result = std::move(x); });
    while (!result) g_main_context_iteration(nullptr, TRUE);
    // Only a failed transport throws; an HTTP error status is returned for the caller to judge.
    if (auto* failure = std::get_if<core::TransportError>(&*result))
      throw std::runtime_error(method + " " + url + ": " + failure->message);
    return std::get<core::HttpResponse>(*result);
  }
};

BoothBench::BoothBench(int vehiclesInside, const std::function<void(sim::Options&)>& siteOptions) : impl_(std::make_unique<Impl>()) {
  Impl& m = *impl_;
  char* tmp = g_dir_make_tmp("varnell-booth-bench-XXXXXX", nullptr);
  if (!tmp) throw std::runtime_error("no temporary directory");
  m.home = tmp;
  g_free(tmp);

  sim::Options options = sim::testing::quietOptions();
  // Leaves at least as much room again as is filled: 500 vehicles give 1000 places, 800 give 1600.
  options.capacity = std::max(1000, vehiclesInside * 2);
  // Applied after the capacity is set, so a benchmark can override that as well.
  if (siteOptions) siteOptions(options);
  m.site = std::make_unique<sim::testing::SimHost>(options);
  m.site->run([vehiclesInside](sim::Sim& s) {
    // Loops on the site's own count, so vehicles already inside are included and an admission that
    // adds none is followed by another try.
    for (int n = 0; s.insideCount() < vehiclesInside; ++n) {
      sim::Sim::EntryArgs entry;
      // n = 0 gives "BN 100 AX" and n = 27 gives "BN 127 BX". The number repeats after 900 and the
      // letter after 26, so a plate first recurs after 11700.
      entry.plate = "BN " + std::to_string(100 + n % 900) + " " + std::string(1, char('A' + n % 26)) + "X";
      s.admit(entry);
    }
  });
  const std::string server = "http://127.0.0.1:" + std::to_string(m.site->port());

  const fs::path data = m.home / "com.varnell.desktop";
  fs::create_directories(data);
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the settings object is given its path.
  std::ofstream(data / "backend-config.json") << json{{"backendUrl", server}}.dump();
  m.clock = std::make_unique<shell::GlibClock>();
  m.settings = std::make_unique<shell::JsonSettingsFile>((data / "backend-config.json").string());
  m.http = std::make_unique<shell::SoupHttpTransport>((data / "cookies.txt").string());

  // Signed in before the interface starts, with the booth shift open: it lands on the booth.
  core::HttpResponse in = m.call("POST", server + "/api/auth/login", {{"username", "admin"}, {"password", "admin-demo"}});
  json who = json::parse(in.body, nullptr, false);
  if (in.status != 200 || !who.is_object()) throw std::runtime_error("the demo site refused the sign-in");
  const std::string csrf = who.value("csrfToken", "");
  core::HttpResponse shift = m.call("POST", server + "/api/shift/open", {{"till", "booth"}}, csrf);
  if (shift.status >= 300 && shift.status != 409) throw std::runtime_error("the booth shift did not open: " + shift.body);

  // Uses the session of the HTTP client that has just signed in, so both clients share it.
  m.socket = std::make_unique<shell::SoupWebSocketClient>(m.http->session());
  m.watchedSocket = std::make_unique<WatchedWebSocket>(*m.socket, [this](const std::string& text) {
    ++frames_;
    // A plain text search avoids parsing frames here; after the first match the flag stays set and
    // the search is skipped.
    if (!liveOpen_ && text.find("\"hello\"") != std::string::npos) liveOpen_ = true;
    if (onFrame) onFrame(text, g_get_monotonic_time());
  });
  m.address = std::make_unique<core::ServerAddressStore>(*m.settings, *m.http);
  m.images = std::make_unique<shell::SnapshotImageFetcher>(m.http->session(),
                                                           [a = m.address.get()] { return a->loadBackendUrl(); });
  shell::WindowSettings window;  // 1280 × 800 (no window manager maximizes it under Xvfb)
  m.window = std::make_unique<shell::MainWindow>(window, false, shell::AutomationInfo{"Varnell", 0, 2, 0}, m.images.get());
  m.bridge = std::make_unique<shell::Bridge>(m.window->view());
  m.channel = std::make_unique<WatchedChannel>(*m.bridge, [this](const json& message) {
    if (!message.is_object() || message.value("t", "") != "render") return;
    ++renders_;
    // The flag says that a render holding the booth was sent, not that the page has painted it.
    // Once it is set, the parts are no longer searched.
    if (!boothShown_) {
      for (const auto& part : message.value("parts", json::array())) {
        if (part.value("html", "").find("data-testid=\"booth-view\"") != std::string::npos) boothShown_ = true;
      }
    }
    if (onRender) onRender(message, g_get_monotonic_time());
  });
  // Only the interface gets this wrapper. The sign-in above and the address store use the plain
  // client, so their requests are not reported.
  m.watchedHttp = std::make_unique<WatchedHttp>(*m.http, *this);
  m.app = std::make_unique<frame::App>(frame::Services{*m.clock, *m.watchedHttp, *m.settings, *m.watchedSocket}, *m.channel);
  m.bridge->onMessage = [this](const json& message) {
    if (onPageMessage) onPageMessage(message, g_get_monotonic_time());
    if (onPainted && message.is_object() && message.value("t", "") == "rendered" && message.contains("seq") &&
        message["seq"].is_number_integer()) {
      // Animation callbacks run before their frame is painted, so the first alone would be too
      // early; by the second, the frame before it has been through painting.
      static const char* kAfterPaint =
          "return await new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(true))));";
      auto* probe = new Probe{impl_->alive, this, &onPainted, message["seq"].get<long long>()};
      webkit_web_view_call_async_javascript_function(impl_->window->view(), kAfterPaint, -1, nullptr, "varnell-bench",
                                                     nullptr, nullptr, onProbeDone, probe);
    }
    impl_->app->receive(message);
  };
  // Opened last, since the page can send messages from here on and they need the bridge's handler
  // and the interface in place.
  m.window->open(shell::kEntryUri);
}

BoothBench::~BoothBench() {
  Impl& m = *impl_;
  *m.alive = false;
  // Detached before the interface goes, because the handler passes messages on to it.
  if (m.bridge) m.bridge->onMessage = nullptr;
  m.app.reset();
  // Timers the interface left in the clock refer to it: they go with the clock, unrun.
  m.clock.reset();
  m.channel.reset();
  m.bridge.reset();
  m.window.reset();
  // Let the web view's last callbacks run before the clients go.
  for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
  }
  // These go after the loop has run, and users before what they use: the image fetcher before the
  // address store, the socket client before the HTTP client, and the site last.
  m.images.reset();
  m.address.reset();
  m.watchedHttp.reset();
  m.watchedSocket.reset();
  m.socket.reset();
  m.http.reset();
  m.settings.reset();
  m.site.reset();
  // With an error code remove_all reports a failure instead of throwing, which must not happen in
  // a destructor.
  std::error_code ec;
  fs::remove_all(m.home, ec);
}

bool BoothBench::runUntil(const std::function<bool()>& done, double seconds) {
  const gint64 until = g_get_monotonic_time() + static_cast<gint64>(seconds * 1e6);
  bool expired = false;
  // The blocking iteration below sleeps until some source is ready. Without this timer a quiet
  // loop would sleep past the deadline.
  const guint timer = g_timeout_add(
      static_cast<guint>(seconds * 1000),
      [](gpointer flag) -> gboolean {
        *static_cast<bool*>(flag) = true;
        return G_SOURCE_REMOVE;
      },
      &expired);
  while (!done() && !expired && g_get_monotonic_time() < until) g_main_context_iteration(nullptr, TRUE);
  // A timer that has fired is already removed. One that has not must go now, because it points at
  // the local `expired`.
  if (!expired) g_source_remove(timer);
  // Asked once more, so a condition met in the last iteration still counts; `done` must therefore
  // bear repeated calls.
  return done();
}

void BoothBench::runFor(double seconds) {
  runUntil([] { return false; }, seconds);
}

bool BoothBench::waitForBooth(double seconds) {
  // Neither flag is ever cleared, so once the booth has come up later calls return true at once.
  return runUntil([this] { return boothShown_ && liveOpen_; }, seconds);
}

sim::testing::SimHost& BoothBench::site() { return *impl_->site; }

json BoothBench::evaluate(const std::string& script) {
  std::optional<std::string> out;
  bool done = false;
  webkit_web_view_evaluate_javascript(impl_->window->view(), script.c_str(), -1, nullptr, nullptr, nullptr, onEvaluated,
                                      new Evaluation{&out, &done});
  // The answer arrives through the main loop, so the benchmark's other handlers can run during
  // this call.
  runUntil([&] { return done; }, 10);
  if (!done) return nullptr;  // the answer may still come: `out` must stay alive for it
  // Text that does not parse gives a discarded value instead of an exception.
  return out ? json::parse(*out, nullptr, false) : json();
}

}  // namespace bench
