#include "tools/asset_pack.hpp"

#include <algorithm>
#include <cstdio>
#include <map>
#include <stdexcept>

#include <brotli/encode.h>
#include <glib.h>

namespace tools {

namespace {

std::string extensionOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return "";
  std::string ext(path.substr(dot + 1));
  for (char& c : ext) c = static_cast<char>(g_ascii_tolower(c));
  return ext;
}

void checkPath(const std::string& path) {
  if (path.size() < 2 || path[0] != '/') {
    throw std::runtime_error("asset path must be absolute: \"" + path + "\"");
  }
  for (char c : path) {
    if (!(g_ascii_isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_' || c == '@')) {
      throw std::runtime_error("asset path has an unsupported character: \"" + path + "\"");
    }
  }
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string_view segment(path.data() + start, end - start);
    if (segment.empty() || segment == "." || segment == "..") {
      throw std::runtime_error("asset path has an empty, \".\" or \"..\" segment: \"" + path + "\"");
    }
    start = end + 1;
  }
}

constexpr std::string_view kTokenOpen = "{{asset:";
constexpr std::string_view kTokenClose = "}}";

struct Resolver {
  std::map<std::string, std::string> raw;  // declared path → raw content
  std::map<std::string, PackedAsset> done;
  std::vector<std::string> stack;  // assets being resolved, outermost first

  const PackedAsset& resolve(const std::string& declared) {
    if (auto it = done.find(declared); it != done.end()) return it->second;
    if (std::find(stack.begin(), stack.end(), declared) != stack.end()) {
      std::string chain;
      auto from = std::find(stack.begin(), stack.end(), declared);
      for (auto it = from; it != stack.end(); ++it) chain += *it + " -> ";
      throw std::runtime_error("assets reference each other in a cycle: " + chain + declared);
    }
    stack.push_back(declared);
    const std::string& source = raw.at(declared);
    std::string content;
    if (!isTextType(declared)) {
      content = source;
    } else {
      std::size_t pos = 0;
      while (true) {
        std::size_t open = source.find(kTokenOpen, pos);
        if (open == std::string::npos) {
          content.append(source, pos, std::string::npos);
          break;
        }
        std::size_t close = source.find(kTokenClose, open + kTokenOpen.size());
        if (close == std::string::npos) {
          throw std::runtime_error("unterminated {{asset:...}} in " + declared);
        }
        std::string target =
            source.substr(open + kTokenOpen.size(), close - open - kTokenOpen.size());
        if (!raw.count(target)) {
          throw std::runtime_error(declared + " references an unknown asset: \"" + target + "\"");
        }
        content.append(source, pos, open - pos);
        content += resolve(target).path;
        pos = close + kTokenClose.size();
      }
    }
    stack.pop_back();
    PackedAsset asset;
    asset.declaredPath = declared;
    asset.path = servedPath(declared, content);
    asset.contentType = contentTypeFor(declared);
    asset.content = std::move(content);
    return done.emplace(declared, std::move(asset)).first->second;
  }
};

std::string cString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

}  // namespace

std::string contentTypeFor(std::string_view path) {
  static const std::map<std::string, std::string> types = {
      {"html", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"woff2", "font/woff2"},
      {"txt", "text/plain; charset=utf-8"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"json", "application/json"},
  };
  auto it = types.find(extensionOf(path));
  if (it == types.end()) {
    throw std::runtime_error("no content type for the extension of \"" + std::string(path) + "\"");
  }
  return it->second;
}

bool isTextType(std::string_view path) {
  std::string ext = extensionOf(path);
  return ext == "html" || ext == "js" || ext == "css";
}

std::string contentHash(std::string_view content) {
  gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256,
                                           reinterpret_cast<const guchar*>(content.data()),
                                           content.size());
  std::string out(hex, 8);
  g_free(hex);
  return out;
}

std::string servedPath(const std::string& declaredPath, std::string_view content) {
  const std::string_view prefix = "/assets/";
  if (declaredPath.compare(0, prefix.size(), prefix) != 0) return declaredPath;
  std::size_t slash = declaredPath.rfind('/');
  std::size_t dot = declaredPath.rfind('.');
  std::string hash = contentHash(content);
  if (dot == std::string::npos || dot < slash) return declaredPath + "-" + hash;
  return declaredPath.substr(0, dot) + "-" + hash + declaredPath.substr(dot);
}

std::vector<PackedAsset> resolveAssets(
    const std::vector<std::pair<std::string, std::string>>& entries) {
  Resolver resolver;
  for (const auto& [path, content] : entries) {
    checkPath(path);
    contentTypeFor(path);
    if (!resolver.raw.emplace(path, content).second) {
      throw std::runtime_error("asset declared twice: " + path);
    }
  }
  std::vector<PackedAsset> out;
  for (const auto& [path, content] : entries) out.push_back(resolver.resolve(path));
  std::sort(out.begin(), out.end(),
            [](const PackedAsset& a, const PackedAsset& b) { return a.path < b.path; });
  for (std::size_t i = 1; i < out.size(); ++i) {
    if (out[i].path == out[i - 1].path) {
      throw std::runtime_error("two assets are served at " + out[i].path);
    }
  }
  return out;
}

std::string compress(std::string_view content, std::string_view path) {
  const std::string ext = extensionOf(path);
  const BrotliEncoderMode mode = ext == "woff2" ? BROTLI_MODE_FONT
                                 : isTextType(path) || ext == "txt" || ext == "svg" ||
                                         ext == "json"
                                     ? BROTLI_MODE_TEXT
                                     : BROTLI_MODE_GENERIC;
  std::size_t size = BrotliEncoderMaxCompressedSize(content.size());
  if (size == 0) size = content.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, mode, content.size(),
                             reinterpret_cast<const uint8_t*>(content.data()), &size,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed for " + std::string(path));
  }
  out.resize(size);
  return out;
}

std::string generateTable(const std::vector<PackedAsset>& assets) {
  std::string out =
      "// Generated by tools/asset_packer from the files in assets/ and the front-end packages.\n"
      "// Do not edit: edit the sources and rebuild.\n"
      "#include \"shell/assets/asset_table.hpp\"\n\n"
      "namespace shell::generated {\n\nnamespace {\n\n";
  std::vector<std::size_t> sizes;
  char buf[8];
  for (std::size_t i = 0; i < assets.size(); ++i) {
    const std::string packed = compress(assets[i].content, assets[i].declaredPath);
    sizes.push_back(packed.size());
    out += "// " + assets[i].path + "\n";
    out += "constexpr unsigned char kData" + std::to_string(i) + "[] = {";
    for (std::size_t b = 0; b < packed.size(); ++b) {
      out += (b % 16 == 0) ? "\n   " : "";
      std::snprintf(buf, sizeof buf, " 0x%02x,", static_cast<unsigned char>(packed[b]));
      out += buf;
    }
    out += "\n};\n\n";
  }
  out += "}  // namespace\n\n";
  out += "extern const Asset kAssetTable[] = {\n";
  for (std::size_t i = 0; i < assets.size(); ++i) {
    out += "    {" + cString(assets[i].path) + ", " + cString(assets[i].contentType) + ", kData" +
           std::to_string(i) + ", " + std::to_string(sizes[i]) + ", " +
           std::to_string(assets[i].content.size()) + "},\n";
  }
  out += "};\n\n";
  out += "extern const std::size_t kAssetTableSize = " + std::to_string(assets.size()) + ";\n\n";
  out += "}  // namespace shell::generated\n";
  return out;
}

}  // namespace tools
