// The cookie jar file as the HTTP client loads it at start (Netscape text format): any content
// loads without a crash, and what the jar would send holds nothing that breaks a header line.
// The input's first line is the address asked about (the jar's own host when empty).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "shell/native/soup_transport.hpp"

namespace {
const std::string& scratchPath() {
  static const std::string path = [] {
    char dir[] = "/tmp/varnell-cookies-fuzz-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    return std::string(dir) + "/cookies.txt";
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t eol = input.find('\n');
  std::string url = eol == std::string::npos ? std::string() : input.substr(0, eol);
  const std::string jar = eol == std::string::npos ? input : input.substr(eol + 1);
  if (url.find('\0') != std::string::npos) return 0;
  {
    std::ofstream out(scratchPath(), std::ios::binary | std::ios::trunc);
    out.write(jar.data(), static_cast<std::streamsize>(jar.size()));
  }
  shell::SoupHttpTransport transport(scratchPath());
  for (const std::string& address : {url, std::string("http://127.0.0.1/"), std::string("https://127.0.0.1:3000/api/x")}) {
    if (address.empty()) continue;
    for (const auto& [name, value] : transport.cookiesFor(address)) {
      for (char c : name + value) {
        if (c == '\r' || c == '\n' || c == '\0') {
          std::fprintf(stderr, "a cookie with a line break: %s=%s\n", name.c_str(), value.c_str());
          std::abort();
        }
      }
    }
  }
  return 0;
}
