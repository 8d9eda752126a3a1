// The demo site pricing a long stay in the Tariff Lab over loopback: one POST /api/tariff/simulate
// for a 90-day stay on a tariff of 15-minute increments with two tiers (a night package and a
// weekend rate), answered with its breakdown and curve, timed from the request to the parsed
// answer. Also the same stay on the active version, and a 400-day stay. Prints p50 and p95;
// passes no judgement (the goal is well under 50 ms).
//
//   tariff_sim_bench [requests-per-figure=60]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/sim.hpp"
#include "sim/testing/sim_client.hpp"
#include "sim/testing/sim_host.hpp"

using namespace sim;
using namespace sim::testing;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  const std::size_t i = std::min(v.size() - 1, std::size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
}

json twoTiers() {
  json base = {{"name", "default"}, {"priority", 0},
               {"blocks", json::array({{{"uptoMin", 120}, {"priceMinorPerIncrement", 75}},
                                       {{"uptoMin", nullptr}, {"priceMinorPerIncrement", 50}}})},
               {"dailyCapMinor", 1500}};
  json night = {{"name", "Night"}, {"priority", 10},
                {"window", {{"fromHour", "22:00"}, {"toHour", "06:00"}}}, {"packageMinor", 500}};
  json weekend = {{"name", "Weekend"}, {"priority", 20},
                  {"window", {{"dow", json::array({0, 6})}, {"fromHour", "08:00"}, {"toHour", "20:00"}}},
                  {"flatMinor", 25}};
  return {{"gracePeriodEntryMin", 10}, {"incrementMin", 15}, {"lostTicketMinor", 2000},
          {"gracePeriodExitMin", 15}, {"overstay", "reprice"}, {"version", 2}, {"tz", ""},
          {"defaultCard", base}, {"windowedCards", json::array({night, weekend})}};
}

void figure(SimClient& client, const char* label, const json& body, int count) {
  std::vector<double> times;
  std::size_t bytes = 0, items = 0, points = 0;
  long long amount = 0;
  for (int i = 0; i < count; ++i) {
    const auto t0 = Clock::now();
    const HttpResult r = client.post("/api/tariff/simulate", body);
    times.push_back(ms(Clock::now() - t0));
    if (r.status != 200) {
      std::printf("  %s: answered %d %s\n", label, r.status, r.raw.substr(0, 300).c_str());
      return;
    }
    bytes = r.raw.size();
    items = r.body["breakdown"]["items"].size();
    points = r.body["curve"].size();
    amount = r.body["pricing"]["amountMinor"].get<long long>();
  }
  std::printf("  %-46s p50 %6.2f ms  p95 %6.2f ms  (%zu requests, %zu bytes, %zu items, %zu curve points, amount %lld)\n",
              label, percentile(times, 0.5), percentile(times, 0.95), times.size(), bytes, items, points,
              amount);
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
  SimHost host;
  auto client = signedIn(host.port(), "supervisor");
  const Millis now = host.run([](Sim& s) { return s.now(); });
  const std::string asOf = isoTime(now);

  std::printf("POST /api/tariff/simulate over loopback:\n");
  json body = {{"enteredAt", isoTime(now - 90 * kDay)}, {"asOf", asOf}, {"currency", "EUR"}, {"structure", twoTiers()}};
  figure(*client, "90 days, 15-min increments, two tiers", body, count);
  figure(*client, "90 days on the active version (hourly, cap)",
         {{"enteredAt", isoTime(now - 90 * kDay)}, {"asOf", asOf}}, count);
  // The site's own share of the first figure: reading the document, pricing with the breakdown
  // and the curve, without HTTP or JSON.
  {
    std::vector<double> times;
    for (int i = 0; i < count; ++i)
      times.push_back(host.run([&](Sim& s) {
        const auto t0 = Clock::now();
        std::vector<std::string> problems;
        const tariff::Rules rules = tariff::readStructure(twoTiers(), problems);
        const auto p = tariff::price(rules, s.zone(), now - 90 * kDay, now, true, true);
        const auto c = tariff::curve(rules, s.zone(), now - 90 * kDay, tariff::curveMinutes(p.rawMinutes));
        return ms(Clock::now() - t0) + 0 * double(c.size());
      }));
    std::printf("  %-46s p50 %6.2f ms  p95 %6.2f ms  (%zu runs, in the site's thread)\n",
                "the pricing alone, 90 days, two tiers", percentile(times, 0.5), percentile(times, 0.95),
                times.size());
  }
  body["enteredAt"] = isoTime(now - 400 * kDay);
  figure(*client, "400 days, 15-min increments, two tiers", body, count);
  body["enteredAt"] = isoTime(now - 3 * kHour);
  figure(*client, "3 hours, 15-min increments, two tiers", body, count);
  return 0;
}
