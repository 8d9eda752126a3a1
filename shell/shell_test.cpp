// The shell's parts that need no display: what the private origin answers, the bridge's
// message text, navigation limits and the compiled-in configuration.
#include <gtest/gtest.h>

#include <optional>
#include <regex>
#include <string>

#include "shell/bridge.hpp"
#include "shell/configuration.hpp"
#include "shell/scheme.hpp"
#include "shell/window.hpp"

namespace shell {
namespace {

// The first reference in `text` matching `pattern` (its first group).
std::string firstRef(const std::string& text, const std::string& pattern) {
  std::smatch m;
  return std::regex_search(text, m, std::regex(pattern)) ? m[1].str() : std::string();
}

TEST(AssetScheme, AnswersOnlyTheTerminalsOwnAssets) {
  struct Case {
    std::string uri;
    bool found;
    std::string contentTypeStart;
  };
  const Case cases[] = {
      {"varnell://localhost/index.html", true, "text/html"},
      {"varnell://localhost/fonts/chakra-petch/chakra-petch-latin-400.woff2", true, "font/woff2"},
      {"varnell://localhost/fonts/chakra-petch/OFL.txt", true, "text/plain"},
      {"varnell://localhost/index.html?x=1", true, "text/html"},
      {"varnell://localhost/", false, ""},
      {"varnell://localhost/assets/runtime.js", false, ""},  // only the hashed name exists
      {"varnell://localhost/nothing.html", false, ""},
      {"varnell://localhost/INDEX.HTML", false, ""},
      {"varnell://localhost/index.html/", false, ""},
      {"varnell://elsewhere/index.html", false, ""},
      {"varnell://localhost:8080/index.html", false, ""},
      {"varnell://user@localhost/index.html", false, ""},
      {"http://localhost/index.html", false, ""},
      {"not a uri at all", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    SchemeAnswer a = answerFor(c.uri);
    EXPECT_EQ(a.found, c.found) << a.error;
    if (c.found) {
      EXPECT_EQ(a.contentType.rfind(c.contentTypeStart, 0), 0u) << a.contentType;
      EXPECT_FALSE(a.body.empty());
    } else {
      EXPECT_FALSE(a.error.empty());
    }
  }
}

// The entry document loads the runtime as a module, and the runtime imports the morphing
// library: every link of that chain must resolve with a script type, or the page stays blank.
TEST(AssetScheme, EntryDocumentModuleChainResolves) {
  SchemeAnswer index = answerFor(kEntryUri);
  ASSERT_TRUE(index.found);
  EXPECT_EQ(index.body.find("<script>"), std::string::npos) << "inline script in the entry document";
  EXPECT_NE(index.body.find("id=\"root\""), std::string::npos);

  const std::string runtimePath = firstRef(index.body, "<script type=\"module\" src=\"([^\"]+)\"");
  const std::string stylePath = firstRef(index.body, "<link rel=\"stylesheet\" href=\"([^\"]+)\"");
  ASSERT_FALSE(runtimePath.empty());
  ASSERT_FALSE(stylePath.empty());
  EXPECT_EQ(runtimePath.find("{{"), std::string::npos);

  SchemeAnswer runtime = answerFor(std::string("varnell://localhost") + runtimePath);
  ASSERT_TRUE(runtime.found) << runtimePath;
  EXPECT_EQ(runtime.contentType.rfind("text/javascript", 0), 0u);
  EXPECT_NE(runtime.body.find("window.varnellRuntime"), std::string::npos);

  const std::string morphPath = firstRef(runtime.body, "import morphdom from '([^']+)'");
  ASSERT_FALSE(morphPath.empty()) << "the runtime does not import the morphing library by a resolved name";
  SchemeAnswer morph = answerFor(std::string("varnell://localhost") + morphPath);
  ASSERT_TRUE(morph.found) << morphPath;
  EXPECT_EQ(morph.contentType.rfind("text/javascript", 0), 0u);
  EXPECT_NE(morph.body.find("export default"), std::string::npos);

  SchemeAnswer style = answerFor(std::string("varnell://localhost") + stylePath);
  ASSERT_TRUE(style.found) << stylePath;
  EXPECT_EQ(style.contentType.rfind("text/css", 0), 0u);
  // Every typeface the style sheet names is served.
  std::string css = style.body;
  std::smatch m;
  int fonts = 0;
  for (auto it = css.cbegin(); std::regex_search(it, css.cend(), m, std::regex("url\\('([^']+\\.woff2)'\\)"));
       it = m.suffix().first) {
    ++fonts;
    EXPECT_TRUE(answerFor("varnell://localhost" + m[1].str()).found) << m[1].str();
  }
  EXPECT_EQ(fonts, 4);
}

// The snapshot strip's <img src="/snapshot-image/<id>"> reaches the server's pictures; nothing
// else of the origin does, and an id that could leave its path segment is refused.
TEST(AssetScheme, SnapshotImageAddressesNameOnePlainId) {
  struct Case {
    std::string uri;
    std::optional<std::string> id;  // "" : a picture address without a usable id
  };
  const Case cases[] = {
      {"varnell://localhost/snapshot-image/snap-17", "snap-17"},
      {"varnell://localhost/snapshot-image/a%20b%2Bc", "a b+c"},
      {"varnell://localhost/snapshot-image/snap-17?size=small", "snap-17"},
      {"varnell://localhost/snapshot-image/", ""},
      // Dot segments are resolved first: these name the origin's root, not a picture.
      {"varnell://localhost/snapshot-image/..", std::nullopt},
      {"varnell://localhost/snapshot-image/%2E%2E", std::nullopt},
      {"varnell://localhost/snapshot-image/...", ""},
      {"varnell://localhost/snapshot-image/a/b", ""},
      {"varnell://localhost/snapshot-image/..%2Fauth%2Fme", ""},
      {"varnell://localhost/snapshot-image/" + std::string(200, '7'), ""},
      {"varnell://localhost/snapshot-image", std::nullopt},
      {"varnell://localhost/index.html", std::nullopt},
      {"varnell://elsewhere/snapshot-image/snap-17", std::nullopt},
      {"varnell://localhost:81/snapshot-image/snap-17", std::nullopt},
      {"http://localhost/snapshot-image/snap-17", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    EXPECT_EQ(snapshotImageId(c.uri), c.id);
  }
  // A picture address is never answered from the assets.
  EXPECT_FALSE(answerFor("varnell://localhost/snapshot-image/snap-17").found);
}

TEST(Bridge, ReceiveScriptIsOneCallWithTheMessageAsJson) {
  nlohmann::json message = {{"t", "render"}, {"seq", 3}, {"html", "<p>a\u2028b\u2029c</script></p>"}};
  const std::string script = receiveScript(message);
  EXPECT_EQ(script.rfind("window.varnellRuntime.receive(", 0), 0u);
  EXPECT_EQ(script.substr(script.size() - 2), ");");
  EXPECT_EQ(script.find("\xE2\x80\xA8"), std::string::npos);
  EXPECT_EQ(script.find("\xE2\x80\xA9"), std::string::npos);
  const std::string inner = script.substr(30, script.size() - 32);
  EXPECT_EQ(nlohmann::json::parse(inner), message);

  // Text that is not UTF-8 (from a server) does not stop the message.
  nlohmann::json broken = {{"t", "render"}, {"html", std::string("bad \xFF\xFE byte")}};
  EXPECT_NO_THROW(receiveScript(broken));
}

TEST(Bridge, PageMessagesThatAreNotJsonObjectsAreDropped) {
  for (const char* text : {"", "null", "[1,2]", "\"ready\"", "{", "42", "{\"t\":"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(parsePageMessage(text).has_value());
  }
  auto ok = parsePageMessage(R"({"t":"event","seq":1,"kind":"click","action":"connect.save","key":"","value":""})");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)["action"], "connect.save");
}

TEST(Window, NavigationStaysOnThePrivateOrigin) {
  struct Case {
    const char* uri;
    bool allowed;
  };
  const Case cases[] = {
      {"varnell://localhost/index.html", true},
      {"about:blank", true},
      {"file:///home/operator/photo.jpg", false},  // a file dropped on the page
      {"http://192.168.1.50:3000/", false},
      {"https://example.org/", false},
      {"varnell://localhost.evil/index.html", false},
      {"varnell://localhostX/", false},
      {"javascript:alert(1)", false},
  };
  for (const Case& c : cases) EXPECT_EQ(mayNavigateTo(c.uri), c.allowed) << c.uri;
}

// The start-up configuration is built on its own thread and names an entry document that the
// private origin serves.
TEST(Configuration, BuildsOnTheWorkerThreadAndItsEntryIsServed) {
  Configuration c;
  std::string error;
  ASSERT_EQ(buildConfigurationOnWorker(c, error), BuildOutcome::Built) << error;
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(answerFor(c.entryUri).found);
  EXPECT_EQ(c.window.title, c.productName);
  // The package installs the icon and the menu entry under this name (packaging/).
  EXPECT_EQ(c.window.iconName, "com.varnell.desktop");
}

}  // namespace
}  // namespace shell
