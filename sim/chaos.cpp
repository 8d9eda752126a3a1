/*
 * Turns a text of fault rates into random faults on HTTP requests, live messages and the sim
 * clock. parseChaosRates fills a ChaosRates, the POST route hands it to Chaos, and onRequest,
 * onLiveMessage and onClockTick draw against it and count what they pick. They only choose the
 * fault; carrying it out falls to the caller, as ChaosClock does for clock jumps.
 */
#include "sim/chaos.hpp"

#include <charconv>
#include <set>

#include "sim/sim.hpp"

namespace sim {

namespace {

// The pointer to member ties a fault's text name to its rate, so parsing, printing and drawing
// share the same tables.
struct RateName {
  const char* name;
  double ChaosRates::*rate;
};

// In the order the faults are drawn.
constexpr RateName kHttpRates[] = {
    {"drop", &ChaosRates::drop},           {"500", &ChaosRates::status500},
    {"503", &ChaosRates::status503},       {"malformed", &ChaosRates::malformed},
    {"truncated", &ChaosRates::truncated}, {"stall", &ChaosRates::stall},
};
// Parallel to kHttpRates: onRequest uses one index for both, so an entry must be added or moved in
// both. The live tables pair up the same way.
constexpr HttpFault kHttpFaults[] = {HttpFault::Drop,      HttpFault::Status500, HttpFault::Status503,
                                     HttpFault::Malformed, HttpFault::Truncated, HttpFault::Stall};
constexpr RateName kLiveRates[] = {
    {"wsreset", &ChaosRates::wsreset}, {"repeat", &ChaosRates::repeat}, {"reorder", &ChaosRates::reorder}};
constexpr LiveFault kLiveFaults[] = {LiveFault::Reset, LiveFault::Repeat, LiveFault::Reorder};
constexpr RateName kClockRate = {"clockjump", &ChaosRates::clockjump};

const RateName* findRate(std::string_view name) {
  for (const auto& r : kHttpRates)
    if (name == r.name) return &r;
  for (const auto& r : kLiveRates)
    if (name == r.name) return &r;
  if (name == kClockRate.name) return &kClockRate;
  return nullptr;
}

std::string rateText(double v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

// These strings key counts_ and match the names in the rate tables, so counts and rates line up in
// statsJson.
const char* faultName(HttpFault f) {
  switch (f) {
    case HttpFault::None: return "none";
    case HttpFault::Drop: return "drop";
    case HttpFault::Status500: return "500";
    case HttpFault::Status503: return "503";
    case HttpFault::Malformed: return "malformed";
    case HttpFault::Truncated: return "truncated";
    case HttpFault::Stall: return "stall";
  }
  return "none";
}

const char* faultName(LiveFault f) {
  switch (f) {
    case LiveFault::None: return "none";
    case LiveFault::Reset: return "wsreset";
    case LiveFault::Repeat: return "repeat";
    case LiveFault::Reorder: return "reorder";
  }
  return "none";
}

bool ChaosRates::any() const {
  return drop > 0 || status500 > 0 || status503 > 0 || malformed > 0 || truncated > 0 || stall > 0 ||
         wsreset > 0 || repeat > 0 || reorder > 0 || clockjump > 0;
}

std::variant<ChaosRates, std::string> parseChaosRates(std::string_view text) {
  ChaosRates out;
  if (text.empty() || text == "off") return out;
  std::set<std::string> seen;
  std::size_t i = 0;
  // The <= catches a trailing comma: "drop=0.1," leaves i at the size, and the empty last part is
  // refused for having no '='. Without the comma i ends one past the size and the loop stops.
  while (i <= text.size()) {
    std::size_t j = text.find(',', i);
    if (j == std::string_view::npos) j = text.size();
    const std::string_view part = text.substr(i, j - i);
    const auto eq = part.find('=');
    if (eq == std::string_view::npos) return "chaos: \"" + std::string(part) + "\" needs NAME=RATE";
    // Spaces are not trimmed, so " stall" after a comma is an unknown fault.
    const std::string name(part.substr(0, eq));
    const std::string_view value = part.substr(eq + 1);
    const RateName* r = findRate(name);
    if (!r) return "chaos: unknown fault \"" + name + "\"";
    if (!seen.insert(name).second) return "chaos: \"" + name + "\" given twice";
    double v = -1;
    const auto res = std::from_chars(value.data(), value.data() + value.size(), v);
    // The end pointer test refuses trailing text such as "0.5x". The negated range test also
    // refuses NaN, which fails both comparisons.
    if (value.empty() || res.ec != std::errc() || res.ptr != value.data() + value.size() || !(v >= 0 && v <= 1))
      return "chaos: the rate of \"" + name + "\" must be a number from 0 to 1";
    out.*(r->rate) = v;
    i = j + 1;
  }
  return out;
}

std::string chaosRatesText(const ChaosRates& r) {
  std::string out;
  auto add = [&](const RateName& n) {
    // Zero rates are left out, so "drop=0,stall=0.2" comes back as "stall=0.2".
    if (r.*(n.rate) <= 0) return;
    out += (out.empty() ? "" : ",") + std::string(n.name) + "=" + rateText(r.*(n.rate));
  };
  for (const auto& n : kHttpRates) add(n);
  for (const auto& n : kLiveRates) add(n);
  add(kClockRate);
  return out.empty() ? "off" : out;
}

Chaos::Chaos(std::uint64_t seed) : rng_(seed) {}

bool Chaos::spared(const Request& req) {
  // Sparing the control routes keeps them reachable even at drop=1, so the faults can still be
  // switched off.
  if (req.path == "/health" || req.path.rfind("/api/sim/", 0) == 0) return true;
  const auto h = req.header("x-sim-chaos");
  return h && *h == "spare";
}

HttpFault Chaos::onRequest(const Request& req) {
  if (!active() || spared(req)) return HttpFault::None;
  // One draw against the rates stacked in order: each request meets at most one fault.
  const double u = draw();
  // With drop=0.1 and 500=0.2 the edges are 0.1 and 0.3, so a draw of 0.25 passes drop and picks
  // 500; 0.3 or more picks nothing.
  double edge = 0;
  for (std::size_t k = 0; k < std::size(kHttpRates); ++k) {
    const double rate = rates_.*(kHttpRates[k].rate);
    edge += rate;
    if (rate > 0 && u < edge) {
      ++counts_[faultName(kHttpFaults[k])];
      return kHttpFaults[k];
    }
  }
  return HttpFault::None;
}

LiveFault Chaos::onLiveMessage() {
  if (!active()) return LiveFault::None;
  const double u = draw();
  // The live rates stack from zero again, so the HTTP rates take no share of this draw.
  double edge = 0;
  for (std::size_t k = 0; k < std::size(kLiveRates); ++k) {
    const double rate = rates_.*(kLiveRates[k].rate);
    edge += rate;
    if (rate > 0 && u < edge) {
      ++counts_[faultName(kLiveFaults[k])];
      return kLiveFaults[k];
    }
  }
  return LiveFault::None;
}

std::optional<std::int64_t> Chaos::onClockTick() {
  // Returning before draw() means ticks use up no random numbers while clock jumps are off.
  if (rates_.clockjump <= 0) return std::nullopt;
  if (!(draw() < rates_.clockjump)) return std::nullopt;
  ++counts_["clockjump"];
  // Forward only: the ledger's times never run backwards. Between one second and ten minutes.
  return std::uniform_int_distribution<std::int64_t>(1000, kMaxClockJumpMs)(rng_);
}

void Chaos::noteReceived(const Request& req) {
  // Only requests that may change something are kept. One without an x-request-id header is listed
  // with an empty id.
  if (req.method == "GET" || req.method == "HEAD" || spared(req)) return;
  received_.push_back({req.method, req.path, req.header("x-request-id").value_or("")});
}

json Chaos::statsJson() const {
  json counts = json::object();
  for (const auto& [k, v] : counts_) counts[k] = v;
  json received = json::array();
  for (const auto& r : received_)
    received.push_back({{"method", r.method}, {"path", r.path}, {"requestId", r.requestId}});
  return {{"rates", chaosRatesText(rates_)}, {"active", active()}, {"counts", counts}, {"received", received}};
}

ChaosClock::ChaosClock(Sim& sim, Chaos& chaos) : sim_(sim), chaos_(chaos) {
  // The callback gets a bare this, so the object must stay at its address while the timer lives,
  // and the Sim and Chaos must outlive it.
  timer_ = g_timeout_source_new(1000);
  g_source_set_callback(timer_, [](gpointer self) -> gboolean {
    auto* c = static_cast<ChaosClock*>(self);
    if (auto jump = c->chaos_.onClockTick()) {
      c->sim_.clock().advance(*jump);
      // Work that fell due inside the jump runs at once instead of waiting for a later pass.
      c->sim_.scheduler().runDue();
    }
    return G_SOURCE_CONTINUE;
  }, this, nullptr);
  // Ticks run on whichever thread iterates the context that is the thread default here.
  g_source_attach(timer_, g_main_context_get_thread_default());
}

ChaosClock::~ChaosClock() {
  // Destroying the source stops further ticks into this object; the unref then gives back the
  // reference from g_timeout_source_new.
  g_source_destroy(timer_);
  g_source_unref(timer_);
}

void registerChaosRoutes(Sim& sim, Chaos& chaos, std::function<void()> onStop) {
  const std::optional<std::string> admin = std::string("site:update");
  sim.router().add("GET", "/api/sim/chaos", Access::SignedIn, admin, [&sim, &chaos](Request&) {
    json body = chaos.statsJson();
    body["liveClients"] = sim.live().clientCount();
    return Response::ok(std::move(body));
  });
  sim.router().add("POST", "/api/sim/chaos", Access::SignedIn, admin, [&chaos, onStop](Request& req) {
    Fields f(req.jsonBody());
    // Empty text is allowed because parseChaosRates reads it like "off".
    const std::string text = f.string("rates", /*allowEmpty=*/true);
    const auto seed = f.optInteger("seed", 0, INT64_MAX);
    f.done();
    // Parsing comes before the reseed and setRates, so bad text is answered with 400 while the old
    // rates stand.
    auto parsed = parseChaosRates(text);
    if (auto* error = std::get_if<std::string>(&parsed)) fail(400, *error);
    if (seed) chaos.reseed(std::uint64_t(*seed));
    chaos.setRates(std::get<ChaosRates>(parsed));
    // Runs on each POST that leaves chaos inactive, even if it already was, so onStop must bear
    // repeated calls.
    if (!chaos.active() && onStop) onStop();
    return Response::ok(chaos.statsJson());
  });
}

}  // namespace sim
