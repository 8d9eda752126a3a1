// The interface's files, compiled into the executable: a read-only table keyed by absolute path,
// each entry brotli-compressed. The table itself is generated at build time from assets/.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace shell {

struct Asset {
  std::string_view path;         // absolute, e.g. "/index.html"
  std::string_view contentType;  // e.g. "text/javascript; charset=utf-8"
  const unsigned char* data;     // brotli stream
  std::size_t size;              // bytes of the brotli stream
  std::size_t originalSize;      // bytes once decompressed

  std::span<const unsigned char> compressed() const { return {data, size}; }
};

// The asset served at exactly `path` ("/index.html", "/assets/runtime-0a1b2c3d.js"); nullptr for
// any other text (relative paths, query strings, "..").
const Asset* findAsset(std::string_view path);

// The asset's bytes. Throws std::runtime_error if the stream is damaged (it never is).
std::string decompressAsset(const Asset& asset);

std::size_t assetCount();
// Every entry, sorted by path.
std::span<const Asset> allAssets();

}  // namespace shell
