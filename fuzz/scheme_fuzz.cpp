// The private origin's address handling. Whatever address the web view asks for, the scheme
// answers only with an asset of its table (there is no file system behind it), and a picture
// address yields only a plain id (no separator, no control character, not a dot name) the picture
// request may put into the server path.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "shell/assets/asset_table.hpp"
#include "shell/native/snapshot_image.hpp"
#include "shell/scheme.hpp"

namespace {
[[noreturn]] void fail(const std::string& why, const std::string& uri) {
  std::fprintf(stderr, "scheme property broken: %s\naddress: %s\n", why.c_str(), uri.c_str());
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string uri(reinterpret_cast<const char*>(data + 1), size - 1);
  // Most inputs start inside the origin, so that the path handling is what gets exercised.
  if (data[0] & 1) uri = std::string(data[0] & 2 ? "varnell://localhost/" : "varnell://LOCALHOST") + uri;

  const shell::SchemeAnswer answer = shell::answerFor(uri);
  if (answer.found) {
    // Dot segments and escaped unreserved characters are resolved by the address parser before the
    // lookup; whatever the address, only a table entry can come back.
    bool stored = false;
    for (const shell::Asset& asset : shell::allAssets())
      stored = stored || (asset.contentType == answer.contentType && answer.body == shell::decompressAsset(asset));
    if (!stored) fail("an answer that is no stored asset", uri);
  }

  if (const auto id = shell::snapshotImageId(uri); id && !id->empty()) {
    if (id->size() > shell::SnapshotImageFetcher::kMaxIdLength) fail("an id longer than allowed", uri);
    bool onlyDots = true;
    for (unsigned char c : *id) {
      if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) fail("an id with a separator or control character", uri);
      onlyDots = onlyDots && c == '.';
    }
    if (onlyDots) fail("a dot name as an id", uri);
  }
  return 0;
}
