// Packs the embedded assets into a C++ source file:
//   asset_packer --out assets_table.cpp --entry /index.html=assets/index.html --entry ...
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "tools/asset_pack.hpp"

namespace {

// Binary mode keeps the bytes free of newline translation. A file that cannot be opened throws,
// which main turns into exit code 1.
std::string readFile(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFileIfChanged(const std::string& file, const std::string& contents) {
  {
    // An output that already holds these bytes is left alone, so its modification time stays and a
    // build that goes by it has nothing to redo.
    std::ifstream in(file, std::ios::binary);
    if (in) {
      std::stringstream s;
      s << in.rdbuf();
      if (s.str() == contents) return;
    }
  }
  const std::string temp = file + ".tmp";
  {
    // This block closes the temp file before the rename. The explicit flush brings a failed write
    // to light, where the destructor would swallow it.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out.flush()) throw std::runtime_error("cannot write " + temp);
  }
  if (std::rename(temp.c_str(), file.c_str()) != 0) {
    throw std::runtime_error("cannot replace " + file);
  }
}

int usage() {
  std::cerr << "usage: asset_packer --out FILE.cpp --entry /served/path=SOURCE_FILE ...\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  std::vector<std::pair<std::string, std::string>> entries;  // declared path, source file
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if ((arg == "--out" || arg == "--entry") && i + 1 < argc) {
      std::string value = argv[++i];
      if (arg == "--out") {
        out = value;
      } else {
        // The first '=' splits the value: /a=b=c declares /a with source b=c. An empty side is
        // refused, as in =b (eq 0) or /a= (eq 2, size 3).
        std::size_t eq = value.find('=');
        if (eq == std::string::npos || eq == 0 || eq + 1 == value.size()) return usage();
        entries.emplace_back(value.substr(0, eq), value.substr(eq + 1));
      }
    } else {
      return usage();
    }
  }
  if (out.empty() || entries.empty()) return usage();

  try {
    std::vector<std::pair<std::string, std::string>> contents;
    // Every source is read before the output is touched, so an unreadable one leaves the existing
    // table as it was.
    for (const auto& [path, file] : entries) contents.emplace_back(path, readFile(file));
    const auto assets = tools::resolveAssets(contents);
    writeFileIfChanged(out, tools::generateTable(assets));
    for (const auto& a : assets) {
      if (a.path != a.declaredPath) std::cout << a.declaredPath << " -> " << a.path << "\n";
    }
  } catch (const std::exception& e) {
    std::cerr << "asset_packer: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
