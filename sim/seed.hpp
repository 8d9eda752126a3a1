// The seeded demo site: its staff, devices, subscribers, the cars already inside, forty days of
// closed shifts with their payments and cash movements, and the ledger history that brought
// them there; before that, and around it, the traffic of the history days as facts for the
// reports. Everything is drawn from the seed, so a seed gives the same site every time (apart
// from the times, which follow the moment the site starts; the history days follow its date).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sim/ledger.hpp"

namespace sim {

class Sim;

struct DemoUser {
  std::string username;
  std::string defaultPassword;
  std::string roleName;
  std::string fullName;
  std::string email;
  std::string job;  // a job template id, or "*" for every permission
};

const std::vector<DemoUser>& demoUsers();

// Signing key seed derived from the site seed.
std::array<unsigned char, 32> ledgerKeySeed(std::uint64_t seed);

// A plate in the local style ("AA 123 BB").
std::string randomPlate(std::mt19937_64& rng);

void seedSite(Sim& sim, std::mt19937_64& rng);

// A ticket paid at the booth in one of the seeded closed shifts (a signed ledger event).
struct BoothTicketPayment {
  std::int64_t at;  // Millis
  std::int64_t amountMinor;
};

// The traffic of the `days` local days before today, as report facts only (nothing signed):
// visitors with a daily and weekly rhythm who pay at the pay station or leave within the free
// grace, subscribers and their sales, cancelled tickets and anomalies, and the booth's takings.
// On the last `shiftDays` days the booth's takings are the signed `boothPayments`, each given
// the car that paid it; before them they are drawn as the seeded shifts draw them. No fact
// falls at or after today's local midnight: a visitor still parked then, or come since, who left
// before the seeded events of today begin becomes a closed session whose events go to
// `signLater` (signed in time order with the rest of the seeded ledger); one who would leave
// later never came.
void addTrafficHistory(Sim& sim, int days, int shiftDays,
                       const std::vector<BoothTicketPayment>& boothPayments,
                       const std::function<void(std::int64_t, EventInput)>& signLater);

}  // namespace sim
