/*
 * Checks asset packing through its public functions: path resolution and renaming, rejected input,
 * content types and Brotli compression. The resolution tests feed lists of declared paths and raw
 * contents to resolveAssets, then index the result by declared path, because the served names
 * contain hashes that the tests match by pattern or compare between runs. One small site serves as
 * shared, constant input; a test that needs a variation edits its own copy. Compression is checked
 * by a round trip through the Brotli decoder.
 */
#include "tools/asset_pack.hpp"

#include <map>
#include <regex>
#include <stdexcept>

#include <brotli/decode.h>
#include <gtest/gtest.h>

namespace tools {
namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Returns a mutable map so tests can use operator[]. A path absent from the result yields an empty
// PackedAsset rather than an error, so an inequality check on a mistyped path can pass for the
// wrong reason.
std::map<std::string, PackedAsset> byDeclared(const std::vector<PackedAsset>& assets) {
  std::map<std::string, PackedAsset> out;
  for (const auto& a : assets) out[a.declaredPath] = a;
  return out;
}

// An empty result means the entries were accepted. Only std::runtime_error is caught; another
// exception type escapes and fails the calling test.
std::string throwMessage(const Entries& entries) {
  try {
    resolveAssets(entries);
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

// Tests address entries by position: index 2 is morphdom.js and index 4 is the font, so reordering
// breaks them. The font's explicit length, 4 + 1 + 1 + 21 = 27 bytes, keeps the data after the
// embedded zero byte, where a plain C string would stop at 4.
const Entries kSite = {
    {"/index.html",
     "<link rel=\"stylesheet\" href=\"{{asset:/assets/style.css}}\">"
     "<script type=\"module\" src=\"{{asset:/assets/runtime.js}}\"></script>"},
    {"/assets/runtime.js", "import morphdom from '{{asset:/assets/morphdom.js}}';\n"},
    {"/assets/morphdom.js", "export default function morphdom() {}\n"},
    {"/assets/style.css", "@font-face{src:url('{{asset:/fonts/f-400.woff2}}')}"},
    {"/fonts/f-400.woff2", std::string("wOF2\0\x01{{asset:/nowhere.js}}", 27)},
};

TEST(AssetPackTest, ScriptsAndStylesGetContentHashedNamesAndReferencesFollowThem) {
  auto assets = byDeclared(resolveAssets(kSite));
  const std::regex hashedJs(R"(/assets/(runtime|morphdom)-[0-9a-f]{8}\.js)");
  EXPECT_TRUE(std::regex_match(assets["/assets/runtime.js"].path, hashedJs));
  EXPECT_TRUE(std::regex_match(assets["/assets/morphdom.js"].path, hashedJs));
  EXPECT_TRUE(std::regex_match(assets["/assets/style.css"].path,
                               std::regex(R"(/assets/style-[0-9a-f]{8}\.css)")));
  // Hashes go only into names under /assets/, so the page and the font keep their declared paths.
  EXPECT_EQ(assets["/index.html"].path, "/index.html");
  EXPECT_EQ(assets["/fonts/f-400.woff2"].path, "/fonts/f-400.woff2");

  EXPECT_EQ(assets["/index.html"].content,
            "<link rel=\"stylesheet\" href=\"" + assets["/assets/style.css"].path + "\">"
            "<script type=\"module\" src=\"" + assets["/assets/runtime.js"].path +
                "\"></script>");
  EXPECT_EQ(assets["/assets/runtime.js"].content,
            "import morphdom from '" + assets["/assets/morphdom.js"].path + "';\n");
  EXPECT_EQ(assets["/assets/style.css"].content, "@font-face{src:url('/fonts/f-400.woff2')}");
  // Binary files are never rewritten, whatever they happen to contain.
  EXPECT_EQ(assets["/fonts/f-400.woff2"].content, kSite[4].second);
}

TEST(AssetPackTest, ChangingAnAssetRenamesEverythingThatLeadsToIt) {
  auto before = byDeclared(resolveAssets(kSite));
  Entries changed = kSite;
  changed[2].second = "export default function morphdom() { return 2; }\n";
  auto after = byDeclared(resolveAssets(changed));

  EXPECT_NE(before["/assets/morphdom.js"].path, after["/assets/morphdom.js"].path);
  // runtime.js itself did not change, but the name it imports did.
  EXPECT_NE(before["/assets/runtime.js"].path, after["/assets/runtime.js"].path);
  // The page's path is fixed, so the change shows in its content: morphdom.js gets a new hash,
  // which alters the text of runtime.js and therefore the name the page embeds.
  EXPECT_NE(before["/index.html"].content, after["/index.html"].content);
  // The style sheet references only the font, so its hash must stay put.
  EXPECT_EQ(before["/assets/style.css"].path, after["/assets/style.css"].path);

  // The same input always gives the same names.
  EXPECT_EQ(byDeclared(resolveAssets(kSite))["/assets/runtime.js"].path,
            before["/assets/runtime.js"].path);
}

TEST(AssetPackTest, BrokenInputsAreRejectedWithAReason) {
  struct Case {
    std::string name;
    Entries entries;
    std::string expected;  // part of the message
  };
  // Path, extension and duplicate errors arise while entries are collected, before any token is
  // read. In the first case resolving a.js leads to b.js and back to a.js, which is still on the
  // resolver's stack.
  const std::vector<Case> cases = {
      {"cycle",
       {{"/assets/a.js", "import '{{asset:/assets/b.js}}';"},
        {"/assets/b.js", "import '{{asset:/assets/a.js}}';"}},
       "cycle"},
      {"self reference", {{"/assets/a.js", "'{{asset:/assets/a.js}}'"}}, "cycle"},
      {"unknown reference", {{"/index.html", "{{asset:/assets/missing.js}}"}}, "missing.js"},
      {"unterminated token", {{"/index.html", "<script src=\"{{asset:/assets/a.js\">"}},
       "unterminated"},
      {"unknown extension", {{"/assets/a.exe", "x"}}, "a.exe"},
      {"relative path", {{"assets/a.js", "x"}}, "absolute"},
      {"dot-dot segment", {{"/assets/../a.js", "x"}}, ".."},
      {"declared twice", {{"/a.js", "x"}, {"/a.js", "y"}}, "twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string message = throwMessage(c.entries);
    EXPECT_NE(message, "") << "accepted";
    EXPECT_NE(message.find(c.expected), std::string::npos) << message;
  }
}

TEST(AssetPackTest, ContentTypesByExtension) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/a.js", "text/javascript; charset=utf-8"},
      {"/assets/a.css", "text/css; charset=utf-8"},
      {"/fonts/a.woff2", "font/woff2"},
      {"/fonts/OFL.txt", "text/plain; charset=utf-8"},
      {"/i.svg", "image/svg+xml"},
      {"/i.png", "image/png"},
      {"/d.json", "application/json"},
      {"/UPPER.JS", "text/javascript; charset=utf-8"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(contentTypeFor(path), type) << path;
  EXPECT_THROW(contentTypeFor("/fonts/a.woff"), std::runtime_error);
  // The only dot precedes the last slash, so it belongs to a directory and the extension is empty.
  EXPECT_THROW(contentTypeFor("/fonts.d/noext"), std::runtime_error);
}

TEST(AssetPackTest, CompressedDataDecompressesToTheContent) {
  std::string content;
  // The numbers repeat every 97 lines, so the input is compressible enough for the size check
  // below.
  for (int i = 0; i < 5000; ++i) content += "line " + std::to_string(i * 31 % 97) + "\n";
  // These extensions select Brotli's text, font and generic modes in turn.
  for (const char* path : {"/assets/a.js", "/fonts/a.woff2", "/i.png"}) {
    std::string packed = compress(content, path);
    EXPECT_LT(packed.size(), content.size());
    std::string out(content.size(), '\0');
    // Holds the output capacity going in and the decoded length coming out.
    std::size_t size = out.size();
    ASSERT_EQ(BrotliDecoderDecompress(packed.size(), reinterpret_cast<const uint8_t*>(packed.data()),
                                      &size, reinterpret_cast<uint8_t*>(out.data())),
              BROTLI_DECODER_RESULT_SUCCESS);
    EXPECT_EQ(size, content.size());
    EXPECT_TRUE(out == content);
  }
}

}  // namespace
}  // namespace tools
