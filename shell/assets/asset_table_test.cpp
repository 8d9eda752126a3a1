/*
 * Checks the generated asset table through the same lookup and decompression calls the program
 * uses. Some tests walk the whole table and hold each entry to a rule; another starts from the
 * entry document and follows the addresses it names to the runtime, and from there to the morphing
 * library. Hashed names are matched by pattern, so a new hash does not break the tests, while the
 * package files are compared with their sources on disk.
 */
#include "shell/assets/asset_table.hpp"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

namespace shell {
namespace {

// A file that cannot be opened reads as an empty string, so callers have to tell that apart from
// real content. Binary mode keeps the bytes unchanged for the comparison.
std::string readSource(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Throws instead of using an ASSERT macro, because those return void and cannot be used in a
// function that returns a value. GoogleTest reports the exception as a failure of the running
// test.
const Asset& mustFind(std::string_view path) {
  const Asset* a = findAsset(path);
  if (!a) throw std::runtime_error("not in the table: " + std::string(path));
  return *a;
}

// Every "/assets/..." address that `text` names inside quotes.
std::vector<std::string> assetReferences(const std::string& text) {
  // Group 1 is the address without its quotes: from "/assets/morphdom-0a1b2c3d.js" in quotes it
  // yields /assets/morphdom-0a1b2c3d.js. Compiled once, since building a std::regex is slow.
  static const std::regex ref(R"re(["'](/assets/[^"']+)["'])re");
  std::vector<std::string> out;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), ref); it != std::sregex_iterator();
       ++it) {
    out.push_back((*it)[1]);
  }
  return out;
}

TEST(AssetTableTest, EveryEntryDecompressesToItsRecordedSize) {
  // Without this an empty table would pass, as the loop below would have nothing to check.
  ASSERT_GT(assetCount(), 0u);
  ASSERT_EQ(allAssets().size(), assetCount());
  for (const Asset& a : allAssets()) {
    SCOPED_TRACE(std::string(a.path));
    std::string bytes = decompressAsset(a);
    EXPECT_EQ(bytes.size(), a.originalSize);
    EXPECT_FALSE(bytes.empty());
    EXPECT_EQ(bytes.find("{{asset:"), std::string::npos) << "unresolved reference";
    // Comparing addresses, not contents, also tests the order of the table: the binary search
    // misses entries that are out of place, and of two entries with the same path it finds only
    // the first.
    EXPECT_EQ(findAsset(a.path), &a);
  }
}

TEST(AssetTableTest, TheTableHoldsThePageItsScriptsStyleAndTypeface) {
  // Splits a hashed name into base and extension, so /assets/runtime-0a1b2c3d.js counts as
  // runtime.js. A name with a hash of another length or with capital hex digits does not match and
  // turns up in plain, where it fails the comparison.
  const std::regex hashed(R"(/assets/(runtime|style|morphdom)-[0-9a-f]{8}\.(js|css))");
  std::set<std::string> plain;
  std::set<std::string> hashedBases;
  for (const Asset& a : allAssets()) {
    std::string path(a.path);
    std::smatch m;
    if (std::regex_match(path, m, hashed)) {
      hashedBases.insert(m[1].str() + "." + m[2].str());
    } else {
      plain.insert(path);
    }
  }
  // Both sets are compared whole, so an added file fails the test just as a missing one does; a
  // new asset has to be listed here.
  EXPECT_EQ(hashedBases, (std::set<std::string>{"runtime.js", "style.css", "morphdom.js"}));
  EXPECT_EQ(plain, (std::set<std::string>{
                       "/index.html",
                       "/fonts/chakra-petch/chakra-petch-latin-400.woff2",
                       "/fonts/chakra-petch/chakra-petch-latin-400-italic.woff2",
                       "/fonts/chakra-petch/chakra-petch-latin-600.woff2",
                       "/fonts/chakra-petch/chakra-petch-latin-700.woff2",
                       "/fonts/chakra-petch/OFL.txt",
                   }));
}

TEST(AssetTableTest, ContentTypesFollowTheExtension) {
  const std::vector<std::pair<std::string, std::string>> byExtension = {
      {".html", "text/html; charset=utf-8"},  {".js", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},    {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  };
  for (const Asset& a : allAssets()) {
    SCOPED_TRACE(std::string(a.path));
    bool known = false;
    for (const auto& [ext, type] : byExtension) {
      // The size test comes first because the subtraction is unsigned and would wrap for a path
      // shorter than the extension.
      if (a.path.size() > ext.size() && a.path.substr(a.path.size() - ext.size()) == ext) {
        EXPECT_EQ(a.contentType, type);
        known = true;
      }
    }
    // An extension that is not in the list fails here, so a new kind of file needs its content
    // type added above.
    EXPECT_TRUE(known);
  }
}

TEST(AssetTableTest, TheEntryDocumentLoadsExactlyTheHashedScriptAndStyleInTheTable) {
  const Asset& index = mustFind("/index.html");
  const std::string html = decompressAsset(index);

  // The delimiter re is needed because the pattern itself contains a parenthesis followed by a
  // quote, which would end a plain raw string early.
  static const std::regex script(R"re(<script\b[^>]*\bsrc="([^"]+)")re");
  // Matches only when rel stands before href in the tag; with the two swapped, the count below
  // would be 0.
  static const std::regex style(R"re(<link\b[^>]*rel="stylesheet"[^>]*href="([^"]+)")re");
  std::vector<std::string> scripts, styles;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), script);
       it != std::sregex_iterator(); ++it) {
    scripts.push_back((*it)[1]);
  }
  for (auto it = std::sregex_iterator(html.begin(), html.end(), style);
       it != std::sregex_iterator(); ++it) {
    styles.push_back((*it)[1]);
  }
  // ASSERT, not EXPECT: the lines below index element 0 and must not run on an empty vector.
  ASSERT_EQ(scripts.size(), 1u) << html;
  ASSERT_EQ(styles.size(), 1u) << html;
  EXPECT_TRUE(std::regex_match(scripts[0], std::regex(R"(/assets/runtime-[0-9a-f]{8}\.js)")));
  EXPECT_TRUE(std::regex_match(styles[0], std::regex(R"(/assets/style-[0-9a-f]{8}\.css)")));
  EXPECT_EQ(mustFind(scripts[0]).contentType, "text/javascript; charset=utf-8");
  EXPECT_EQ(mustFind(styles[0]).contentType, "text/css; charset=utf-8");

  // The runtime imports the morphing library under the name it has in the table.
  const std::string runtime = decompressAsset(mustFind(scripts[0]));
  auto refs = assetReferences(runtime);
  // Guards the loop, which would pass without checking anything if the runtime named no asset.
  ASSERT_FALSE(refs.empty());
  for (const auto& r : refs) {
    EXPECT_TRUE(std::regex_match(r, std::regex(R"(/assets/morphdom-[0-9a-f]{8}\.js)"))) << r;
    EXPECT_NE(findAsset(r), nullptr) << r;
  }
}

TEST(AssetTableTest, PackageFilesAreEmbeddedByteForByte) {
  const std::string modules = VARNELL_NODE_MODULES_DIR;
  const std::string fonts = modules + "/@fontsource/chakra-petch/";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/fonts/chakra-petch/chakra-petch-latin-400.woff2",
       fonts + "files/chakra-petch-latin-400-normal.woff2"},
      {"/fonts/chakra-petch/chakra-petch-latin-400-italic.woff2",
       fonts + "files/chakra-petch-latin-400-italic.woff2"},
      {"/fonts/chakra-petch/chakra-petch-latin-600.woff2",
       fonts + "files/chakra-petch-latin-600-normal.woff2"},
      {"/fonts/chakra-petch/chakra-petch-latin-700.woff2",
       fonts + "files/chakra-petch-latin-700-normal.woff2"},
      {"/fonts/chakra-petch/OFL.txt", fonts + "LICENSE"},
  };
  for (const auto& [path, source] : cases) {
    SCOPED_TRACE(path);
    const std::string expected = readSource(source);
    // Stops at an unreadable source, so that the failure names the file instead of showing up as a
    // difference in content.
    ASSERT_FALSE(expected.empty()) << source;
    // EXPECT_TRUE on the comparison keeps a mismatch from printing two whole binary files.
    EXPECT_TRUE(decompressAsset(mustFind(path)) == expected);
  }
  EXPECT_EQ(decompressAsset(mustFind("/fonts/chakra-petch/chakra-petch-latin-400.woff2"))
                .substr(0, 4),
            "wOF2");
  EXPECT_NE(decompressAsset(mustFind("/fonts/chakra-petch/OFL.txt")).find("Open Font License"),
            std::string::npos);

  // The morphing library is the package's ES module, unchanged.
  for (const Asset& a : allAssets()) {
    // 17 is the length of "/assets/morphdom-": 8 characters for "/assets/" and 9 for the rest.
    if (a.path.substr(0, 17) == "/assets/morphdom-") {
      EXPECT_TRUE(decompressAsset(a) == readSource(modules + "/morphdom/dist/morphdom-esm.js"));
    }
  }
}

TEST(AssetTableTest, OnlyExactPathsAreFound) {
  // Lookup compares bytes and normalises nothing, so a change of case, an extra slash, a dot
  // segment, a query or a fragment each makes a different key. The hashed files are likewise not
  // found under their names without the hash.
  for (const char* path : {
           "", "/", "index.html", "/index.html?v=1", "/index.html#root", "/index.html/",
           "//index.html", "/INDEX.HTML", "/./index.html", "/assets/../index.html",
           "/fonts/chakra-petch/../../index.html", "/fonts/chakra-petch/ofl.txt",
           "/assets/runtime.js", "/assets/style.css", "/assets/morphdom.js",
           "/fonts/chakra-petch/chakra-petch-latin-500.woff2", "varnell://localhost/index.html",
       }) {
    EXPECT_EQ(findAsset(path), nullptr) << path;
  }
  // "/index.html" has 11 characters, so a length of 12 takes in the NUL. Passed as a plain C
  // string, it would end before the NUL and be found.
  EXPECT_EQ(findAsset(std::string_view("/index.html\0", 12)), nullptr);
  EXPECT_NE(findAsset("/index.html"), nullptr);
}

}  // namespace
}  // namespace shell
