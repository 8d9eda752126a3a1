// The booth under chaos for a chosen time (30 minutes by default): the real shell, the scripted
// cashier of e2e/chaos_cashier.hpp and a misbehaving demo site. Prints the counts: requests
// failed, reconnects, actions taken, failures shown, crashes, duplicates, and the time the booth
// took to work again once chaos stopped. It prints figures; it never fails on a time.
//
// Usage: chaos_bench [--minutes N] [--rates TEXT]   (TEXT as the demo site's --chaos; needs a display,
// WebKitWebDriver and xdotool)

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "e2e/chaos_cashier.hpp"

int main(int argc, char** argv) {
  double minutes = 30;
  std::string rates = e2e::chaos::kRates;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc) {
      const char* v = argv[++i];
      const auto r = std::from_chars(v, v + std::strlen(v), minutes);
      if (r.ec != std::errc() || *r.ptr != '\0' || !(minutes > 0)) {
        std::fprintf(stderr, "--minutes needs a positive number\n");
        return 2;
      }
    } else if (std::strcmp(argv[i], "--rates") == 0 && i + 1 < argc) {
      rates = argv[++i];
    } else {
      std::fprintf(stderr, "usage: %s [--minutes N] [--rates drop=0.05,...]\n", argv[0]);
      return 2;
    }
  }
  try {
    e2e::chaos::Rig rig(VARNELL_SIM_BINARY, VARNELL_DESKTOP_BINARY, "chaos_bench.driver.log");
    std::printf("chaos_bench: %g min at %s\n", minutes, rates.c_str());
    const e2e::chaos::Figures f = rig.run(minutes * 60, rates);
    e2e::chaos::printFigures(f, stdout);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "chaos_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
