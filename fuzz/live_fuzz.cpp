// Live frames through the whole apply path: the socket hands each line of the input to the live
// routes as one text frame (core's LiveState rows and the features' rows), the booth shows what
// they changed, and the paced refetches run. No frame may crash the terminal or make a view throw.
#include <cstdio>
#include <cstdlib>

#include "fuzz/demo_site.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  frame::testing::AppHarness h;
  fuzzing::startDemo(h, "/booth");
  std::string failure;
  ui::Connection watch = h.app->page().handlerFailed.connect([&failure](const std::string& what) { failure = what; });
  fuzzing::forEachLine(data, size, [&h](const std::string& frame) {
    h.sockets.push(frame);
    h.advance(40);
  });
  h.advance(2'000);
  // VARNELL_FUZZ_SHOW=1: what the operator would see at the end (to check what an input reaches).
  if (std::getenv("VARNELL_FUZZ_SHOW")) std::fprintf(stderr, "%s\n", h.ui->screenText().c_str());
  if (!failure.empty()) {
    std::fprintf(stderr, "a view or handler threw: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
