// The settings file as the terminal reads it at start: any content (damaged, not an object, odd
// types) gives an empty or partial set of settings, never a crash; the stored server address is
// read tolerantly; and what the terminal saves reads back as it was saved, other keys kept.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "core/server_address.hpp"
#include "core/testing/scripted_transport.hpp"
#include "core/testing/virtual_clock.hpp"
#include "shell/native/json_settings_file.hpp"

namespace {
[[noreturn]] void fail(const std::string& why) {
  std::fprintf(stderr, "settings property broken: %s\n", why.c_str());
  std::abort();
}
const std::string& scratchPath() {
  static const std::string path = [] {
    char dir[] = "/tmp/varnell-settings-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    return std::string(dir) + "/backend-config.json";
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string& path = scratchPath();
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  core::testing::VirtualClock clock{1'765'800'000'000};
  core::testing::ScriptedTransport http{clock};

  shell::JsonSettingsFile file(path);
  core::ServerAddressStore store(file, http);
  const std::optional<std::string> address = store.loadBackendUrl();
  if (address) (void)core::normalizeServerAddress(*address);
  const std::optional<nlohmann::json> other = file.get("language");

  // Save an address and read the file afresh: the address as saved, the other keys kept.
  try {
    store.saveBackendUrl(address ? *address + "x" : "http://127.0.0.1:3000/");
  } catch (const std::exception&) {
    return 0;  // could not be written: nothing to read back
  }
  shell::JsonSettingsFile again(path);
  core::ServerAddressStore reread(again, http);
  const std::string expected = core::stripOneTrailingSlash(address ? *address + "x" : "http://127.0.0.1:3000/");
  if (reread.loadBackendUrl() != (expected.empty() ? std::nullopt : std::optional<std::string>(expected)))
    fail("the saved address did not read back");
  if (again.get("language") != other) fail("a key the terminal did not change was lost");
  return 0;
}
