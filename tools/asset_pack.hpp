// Packing of the embedded assets: content types, content-hashed names, references between
// assets, brotli compression and the generated C++ table.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tools {

struct PackedAsset {
  std::string declaredPath;  // the path the build declared, e.g. /assets/runtime.js
  std::string path;          // the path it is served at, e.g. /assets/runtime-0a1b2c3d.js
  std::string contentType;
  std::string content;  // after references were replaced
};

// The content type for a path's extension; throws std::runtime_error for an unknown one.
std::string contentTypeFor(std::string_view path);

// True for the types whose content may reference other assets (HTML, scripts, style sheets).
bool isTextType(std::string_view path);

// Eight hex digits of the SHA-256 of `content`.
std::string contentHash(std::string_view content);

// /assets/NAME.EXT → /assets/NAME-<hash>.EXT; any other path is served as declared.
std::string servedPath(const std::string& declaredPath, std::string_view content);

// Resolves every {{asset:/declared/path}} token in the text assets into the served path of that
// asset, then names each asset. A referenced asset is named before the assets that reference
// it, so a change anywhere renames everything that leads to it. Throws std::runtime_error for
// an invalid or duplicate path, an unknown reference, an unterminated token or a cycle.
// `entries` holds (declared path, raw content); the result is sorted by served path.
std::vector<PackedAsset> resolveAssets(
    const std::vector<std::pair<std::string, std::string>>& entries);

// Brotli at quality 11.
std::string compress(std::string_view content, std::string_view path);

// The C++ source of the table (for shell/assets/asset_table.cpp).
std::string generateTable(const std::vector<PackedAsset>& assets);

}  // namespace tools
