// The self-update's signature check on a release of 100 MiB (the updater holds the whole package
// in memory, as it does before anything is written): time per verification, median and p95 over
// a few runs, for the prehashed "ED" signatures releases carry and the legacy "Ed" ones, and the
// process's peak resident memory (VmHWM) beside the package's own size. It prints figures; it
// never fails on a time.
//
// Usage: update_verify_bench [--runs N] [--mib M]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/update/minisign.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// A field of /proc/self/status in KiB ("VmHWM", "VmRSS"); -1 when missing.
long statusKiB(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string prefix = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(prefix, 0) == 0) return std::atol(line.c_str() + prefix.size());
  return -1;
}

// Resets the peak to the current resident size (Linux 4.0 and later).
void resetPeak() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return NAN;
  std::sort(v.begin(), v.end());
  const std::size_t rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(v.size())));
  return v[std::min(v.size() - 1, rank == 0 ? 0 : rank - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 7;
  std::size_t mib = 100;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (std::strcmp(argv[i], "--mib") == 0 && i + 1 < argc) {
      mib = static_cast<std::size_t>(std::max(1, std::atoi(argv[++i])));
    } else {
      std::fprintf(stderr, "usage: %s [--runs N] [--mib M]\n", argv[0]);
      return 2;
    }
  }

  // Incompressible bytes, as a .deb's payload is.
  std::vector<std::uint8_t> package(mib << 20);
  std::mt19937_64 rng(18);
  for (std::size_t i = 0; i + 8 <= package.size(); i += 8) {
    const std::uint64_t v = rng();
    std::memcpy(package.data() + i, &v, 8);
  }
  const core::update::KeyPair keys = core::update::generateKeyPair();
  std::printf("verifying a %zu MiB package, %d runs per signature kind\n", mib, runs);
  std::printf("resident before: %ld KiB (the package itself: %zu KiB)\n\n", statusKiB("VmRSS"), package.size() >> 10);

  struct Kind {
    const char* name;
    core::update::SignatureAlgorithm algorithm;
  };
  const Kind kinds[] = {{"ED (prehashed)", core::update::SignatureAlgorithm::Prehashed},
                        {"Ed (legacy)", core::update::SignatureAlgorithm::Legacy}};
  std::printf("%-16s %10s %10s %10s %16s %16s %6s\n", "signature", "median ms", "p95 ms", "MiB/s", "peak KiB (VmHWM)",
              "verify adds KiB", "ok");
  for (const Kind& kind : kinds) {
    const std::string signature = core::update::sign(package, keys.secretKey, "file:bench.deb", kind.algorithm);
    std::vector<double> ms;
    int verified = 0;
    resetPeak();
    const long residentBefore = statusKiB("VmRSS");
    for (int r = 0; r < runs; ++r) {
      const auto start = Clock::now();
      const core::update::Verification v = core::update::verify(package, signature, keys.publicKey);
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
      verified += v.verified ? 1 : 0;
    }
    const double median = percentile(ms, 50);
    const long peak = statusKiB("VmHWM");
    std::printf("%-16s %10.1f %10.1f %10.1f %16ld %16ld %3d/%d\n", kind.name, median, percentile(ms, 95),
                static_cast<double>(mib) / (median / 1000.0), peak, peak - residentBefore, verified, runs);
  }
  // A flipped byte is found in the same time (the whole package is hashed either way).
  package[package.size() / 2] ^= 1;
  const std::string signature = core::update::sign(package, keys.secretKey, "file:bench.deb");
  package[package.size() / 2] ^= 1;
  const auto start = Clock::now();
  const bool refused = !core::update::verify(package, signature, keys.publicKey).verified;
  std::printf("\nflipped byte (ED): %s in %.1f ms\n", refused ? "refused" : "NOT REFUSED",
              std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  std::printf("peak resident over the whole run (VmHWM): %ld KiB\n", statusKiB("VmHWM"));
  return 0;
}
