/*
 * Looks up and unpacks the embedded assets. Lookup is a binary search, so it depends on the
 * generated table being sorted by path in byte order. Decompression is a separate step that fills
 * a new string on each call and leaves the table as it is.
 */
#include "shell/assets/asset_table.hpp"

#include <algorithm>
#include <stdexcept>

#include <brotli/decode.h>

namespace shell {

namespace generated {
extern const Asset kAssetTable[];
extern const std::size_t kAssetTableSize;
}  // namespace generated

std::span<const Asset> allAssets() {
  return {generated::kAssetTable, generated::kAssetTableSize};
}

std::size_t assetCount() { return generated::kAssetTableSize; }

const Asset* findAsset(std::string_view path) {
  auto table = allAssets();
  auto it = std::lower_bound(table.begin(), table.end(), path,
                             [](const Asset& a, std::string_view p) { return a.path < p; });
  // lower_bound gives the first path not less than the wanted one, so a missing path lands on a
  // neighbour or on the end; both are ruled out here.
  if (it == table.end() || it->path != path) return nullptr;
  return &*it;
}

std::string decompressAsset(const Asset& asset) {
  std::string out(asset.originalSize, '\0');
  std::size_t size = out.size();
  auto* target = reinterpret_cast<uint8_t*>(out.data());
  // size goes in as the room in out and comes back as the bytes written, so a stream that ends
  // short is caught by the comparison.
  if (BrotliDecoderDecompress(asset.size, asset.data, &size, target) != BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset.originalSize) {
    throw std::runtime_error("embedded asset " + std::string(asset.path) + " is damaged");
  }
  return out;
}

}  // namespace shell
