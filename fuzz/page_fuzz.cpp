// Messages from the page runtime, as the bridge receives them: each line of the input is one
// message's text (parsed like the shell does), or "#N value", which the target turns into the
// event message of the page's N-th live binding with that value (so the fuzzer reaches the
// handlers behind real buttons and fields). The first byte picks the view. No message may crash
// the terminal or make a handler or view throw (which would show the crash screen).
#include <cstdio>
#include <cstdlib>

#include "fuzz/demo_site.hpp"
#include "shell/bridge.hpp"

namespace {
const char* const kPaths[] = {"/booth",  "/shifts", "/drawer", "/reports", "/subscriptions/plans", "/subscriptions",
                              "/setup/tariff", "/setup/tariff/lab", "/setup/site", "/setup/users", "/setup/roles",
                              "/setup/logs", "/setup/backup", "/setup/recycle-bin", "/setup", "/profile", "/validate", "/wash"};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  frame::testing::AppHarness h;
  fuzzing::startDemo(h, kPaths[data[0] % (sizeof kPaths / sizeof kPaths[0])]);
  std::string failure;
  ui::Connection watch = h.app->page().handlerFailed.connect([&failure](const std::string& what) { failure = what; });
  long long seq = 1000;
  fuzzing::forEachLine(data + 1, size - 1, [&](const std::string& line) {
    std::string text = line;
    if (!line.empty() && line[0] == '#') {
      const auto& bindings = h.app->page().written().bindings;
      if (bindings.empty()) return;
      const std::size_t blank = line.find(' ');
      const std::string number = line.substr(1, blank == std::string::npos ? std::string::npos : blank - 1);
      std::size_t n = 0;
      for (char c : number) n = (c >= '0' && c <= '9') ? n * 10 + static_cast<std::size_t>(c - '0') : n;
      const ui::Binding& b = bindings[n % bindings.size()];
      text = nlohmann::json{{"t", "event"},     {"seq", ++seq},    {"kind", b.kind},
                            {"action", b.action}, {"key", b.key},
                            {"value", blank == std::string::npos ? "" : line.substr(blank + 1)}}
                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    if (auto message = shell::parsePageMessage(text)) h.app->receive(*message);
    h.advance(60);
  });
  h.advance(1'000);
  // VARNELL_FUZZ_SHOW=1: what the operator would see at the end (to check what an input reaches).
  if (std::getenv("VARNELL_FUZZ_SHOW")) std::fprintf(stderr, "%s\n", h.ui->screenText().c_str());
  if (!failure.empty()) {
    std::fprintf(stderr, "a view or handler threw: %s\n", failure.c_str());
    std::abort();
  }
  return 0;
}
