// Chaos at the demo site: at chosen rates it drops connections, answers 500 and 503, sends
// malformed or truncated JSON, stalls answers, resets the live channel, repeats and reorders live
// messages and jumps the site clock. The draws come from a seeded generator, so a run with the
// same seed and the same requests meets the same faults.
//
// Rates are a text "drop=0.05,500=0.05,503=0.05,malformed=0.02,truncated=0.02,stall=0.01,
// wsreset=0.01,repeat=0.05,reorder=0.05,clockjump=0.01" (any subset; "off" or "" for none).
// A request meets at most one fault, drawn in that order; a live message meets at most one of
// wsreset, repeat and reorder; the clock is given one chance a second to jump.
//
// Spared from chaos: the site's own controls (/api/sim/...), /health, and every request that
// carries the header `X-Sim-Chaos: spare` (a test's own reads).
#pragma once

#include <glib.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace sim {

using json = nlohmann::json;
class Sim;
struct Request;

enum class HttpFault { None, Drop, Status500, Status503, Malformed, Truncated, Stall };
enum class LiveFault { None, Reset, Repeat, Reorder };

const char* faultName(HttpFault f);
const char* faultName(LiveFault f);

struct ChaosRates {
  double drop = 0, status500 = 0, status503 = 0, malformed = 0, truncated = 0, stall = 0;
  double wsreset = 0, repeat = 0, reorder = 0, clockjump = 0;
  bool any() const;
};

// Parses the rates text; an error text for an unknown name, a repeated name or a rate outside
// 0..1.
std::variant<ChaosRates, std::string> parseChaosRates(std::string_view text);
std::string chaosRatesText(const ChaosRates& r);

class Chaos {
 public:
  static constexpr std::int64_t kStallMs = 10'000;
  static constexpr std::int64_t kMaxClockJumpMs = 10 * 60'000;

  explicit Chaos(std::uint64_t seed = 1);

  void setRates(const ChaosRates& r) { rates_ = r; }
  const ChaosRates& rates() const { return rates_; }
  void reseed(std::uint64_t seed) { rng_.seed(seed); }
  bool active() const { return rates_.any(); }

  // Whether the request is spared (site controls, health, or the spare header).
  static bool spared(const Request& req);
  // The fault one request meets; counted. Spared requests meet none and draw nothing.
  HttpFault onRequest(const Request& req);
  // The fault one live message meets; counted.
  LiveFault onLiveMessage();
  // Once a second: how far the site clock jumps forward now (nothing most of the time).
  std::optional<std::int64_t> onClockTick();

  // Every mutating request received (not spared), in order: what a client sent, and how often.
  struct Received {
    std::string method, path, requestId;
  };
  void noteReceived(const Request& req);
  const std::vector<Received>& received() const { return received_; }

  // {"rates": text, "active": bool, "counts": {fault: n}, "received": [{method, path, requestId}]}
  json statsJson() const;

 private:
  double draw() { return std::uniform_real_distribution<double>(0.0, 1.0)(rng_); }

  ChaosRates rates_;
  std::mt19937_64 rng_;
  std::map<std::string, std::uint64_t> counts_;
  std::vector<Received> received_;
};

// The control endpoint (GET and POST /api/sim/chaos) and the clock's jumps, once a second on the
// calling thread's main context while the site runs.
class ChaosClock {
 public:
  ChaosClock(Sim& sim, Chaos& chaos);
  ~ChaosClock();
  ChaosClock(const ChaosClock&) = delete;
  ChaosClock& operator=(const ChaosClock&) = delete;

 private:
  Sim& sim_;
  Chaos& chaos_;
  GSource* timer_ = nullptr;
};

// POST /api/sim/chaos {"rates": "drop=0.1,..."} sets the rates ("off" stops), optionally
// {"seed": n}; GET /api/sim/chaos answers the statistics. Both need site:update, like the other
// controls. `onStop` runs when the rates become all zero (held live messages go out then).
void registerChaosRoutes(Sim& sim, Chaos& chaos, std::function<void()> onStop);

}  // namespace sim
