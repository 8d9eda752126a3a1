// The booth as an operator runs it, inside the benchmark's process: the demo site on its own
// thread and main context, and the terminal (window, web view, native HTTP and WebSocket clients,
// the whole interface) on the main loop, signed in as the administrator, with the booth shift
// open and a given number of vehicles inside. The benchmarks watch it through two thin wrappers:
// one around the WebSocket client (every text frame as it arrives) and one around the page
// channel (every render as it is sent), plus an optional probe that reports when the page has
// painted a render. A third wrapper reports the interface's HTTP requests and their answers.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glib.h>
#include <nlohmann/json.hpp>

namespace sim {
struct Options;
}
namespace sim::testing {
class SimHost;
}

namespace bench {

// CPU seconds (user + system) and resident memory of a process, from /proc.
double processCpuSeconds(pid_t pid);
long residentKb(pid_t pid);
// CPU seconds of the calling thread.
double threadCpuSeconds();
// The WebKit web processes started by this process (directly or through a helper).
std::vector<pid_t> webProcesses();
// CPU seconds of this whole process; of its web processes together; their resident memory (kB).
double selfCpuSeconds();
double webCpuSeconds();
long webResidentKb();

double percentile(std::vector<double> values, double p);

class BoothBench {
 public:
  // Needs GTK initialised and a display. `siteOptions`, when given, changes the demo site's
  // options (quiet ones, with room for the vehicles) before it starts.
  explicit BoothBench(int vehiclesInside, const std::function<void(sim::Options&)>& siteOptions = {});
  ~BoothBench();
  BoothBench(const BoothBench&) = delete;
  BoothBench& operator=(const BoothBench&) = delete;

  // Iterates the main loop until `done()` holds or `seconds` have passed; returns done().
  bool runUntil(const std::function<bool()>& done, double seconds);
  void runFor(double seconds);

  // Waits until the booth is on screen with the live channel open; false after `seconds`.
  bool waitForBooth(double seconds);

  sim::testing::SimHost& site();

  // Runs a script in the page and returns its value (null when it does not answer in 10 s).
  nlohmann::json evaluate(const std::string& script);

  // Every text frame of the live channel, with the monotonic time (µs) it reached the client.
  std::function<void(const std::string& frame, gint64 atUs)> onFrame;
  // Every render sent to the page, with the monotonic time (µs) it was sent.
  std::function<void(const nlohmann::json& render, gint64 atUs)> onRender;
  // Every HTTP request of the interface as it is sent, and its answer (status, body size) as it
  // reaches the interface (status 0: no answer), with the monotonic time (µs).
  std::function<void(const std::string& method, const std::string& url, gint64 atUs)> onRequest;
  std::function<void(const std::string& method, const std::string& url, int status, std::size_t bytes, gint64 atUs)>
      onAnswer;
  // Answers some of the interface's requests in the benchmark's place (a list the demo site does
  // not hold): a status and a JSON body for a request it takes, nothing to let the demo site
  // answer. A taken request is answered on the main loop, as the site's answer would be.
  struct Served {
    int status = 200;
    std::string body;
  };
  std::function<std::optional<Served>(const std::string& method, const std::string& url,
                                      const std::optional<std::string>& body)>
      serve;
  // With a handler, every acknowledged render is followed by two animation frames in the page;
  // the handler gets the render's number and the time (µs) the second one ran: the frame with
  // the patched page has been painted by then.
  std::function<void(long long seq, gint64 paintedUs)> onPainted;
  // Every message of the page (an event, a render acknowledged), with the monotonic time (µs) it
  // reached the terminal, before the interface handles it.
  std::function<void(const nlohmann::json& message, gint64 atUs)> onPageMessage;

  long long framesReceived() const { return frames_; }
  long long rendersSent() const { return renders_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  long long frames_ = 0;
  long long renders_ = 0;
  bool liveOpen_ = false;
  bool boothShown_ = false;
};

}  // namespace bench
