// The seeded demo site: its staff, devices, subscribers, the cars already inside, forty days of
// closed shifts with their payments and cash movements, and the ledger history that brought
// them there. Everything is drawn from the seed, so a seed gives the same site every time
// (apart from the times, which follow the moment the site starts).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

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

}  // namespace sim
