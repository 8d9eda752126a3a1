#include "core/update/release_manifest.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace core::update {
namespace {

using nlohmann::json;

json manifest(const json& version, const json& url, const json& signature = "c2ln") {
  return {{"version", version},
          {"notes", "Faster reports"},
          {"pub_date", "2026-12-01T10:00:00Z"},
          {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}}}}}};
}

TEST(ReleaseManifest, AReleaseReadsWithItsPlatformEntry) {
  const auto reading = readManifest(manifest("0.3.0", "https://releases.example/desktop-latest/varnell.deb").dump(), {});
  ASSERT_TRUE(reading.manifest.has_value()) << reading.error;
  EXPECT_EQ(reading.manifest->version.text(), "0.3.0");
  EXPECT_EQ(reading.manifest->url, "https://releases.example/desktop-latest/varnell.deb");
  EXPECT_EQ(reading.manifest->signature, "c2ln");
  EXPECT_EQ(reading.manifest->notes, "Faster reports");
  EXPECT_EQ(reading.manifest->date, "2026-12-01T10:00:00Z");
}

TEST(ReleaseManifest, AnythingElseIsRefusedWithItsReason) {
  const std::string https = "https://releases.example/p.deb";
  json noPlatforms = manifest("0.3.0", https);
  noPlatforms.erase("platforms");
  json otherPlatform = manifest("0.3.0", https);
  otherPlatform["platforms"] = {{"windows-x86_64", {{"url", https}, {"signature", "x"}}}};
  json platformsList = manifest("0.3.0", https);
  platformsList["platforms"] = json::array({1});
  struct Case {
    const char* what;
    std::string body;
    const char* error;
  };
  const Case cases[] = {
      {"not JSON", "<html>Not found</html>", "not a JSON object"},
      {"a list", "[1]", "not a JSON object"},
      {"10 MiB", std::string(10 << 20, ' ') + manifest("0.3.0", https).dump(), "larger than 1 MiB"},
      {"a v prefix", manifest("v0.3.0", https).dump(), "not a semantic version"},
      {"markup", manifest("<b>1.0.0</b>", https).dump(), "not a semantic version"},
      {"a number", manifest(3, https).dump(), "no version"},
      {"no platforms", noPlatforms.dump(), "no linux-x86_64"},
      {"another platform", otherPlatform.dump(), "no linux-x86_64"},
      {"platforms a list", platformsList.dump(), "no linux-x86_64"},
      {"http", manifest("0.3.0", "http://releases.example/p.deb").dump(), "not an https"},
      {"file", manifest("0.3.0", "file:///tmp/p.deb").dump(), "not an https"},
      {"credentials", manifest("0.3.0", "https://user:pass@releases.example/p.deb").dump(), "not an https"},
      {"a blank inside", manifest("0.3.0", "https://releases.example/p .deb").dump(), "not an https"},
      {"loopback http in the shipped build", manifest("0.3.0", "http://127.0.0.1:8080/p.deb").dump(), "not an https"},
      {"no signature", manifest("0.3.0", https, nullptr).dump(), "no signature"},
      {"an empty signature", manifest("0.3.0", https, "").dump(), "no signature"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reading = readManifest(c.body, {});
    EXPECT_FALSE(reading.manifest.has_value());
    EXPECT_NE(reading.error.find(c.error), std::string::npos) << reading.error;
  }
}

TEST(ReleaseManifest, OnlyTheTestBuildFetchesFromTheLoopbackAddress) {
  const AddressPolicy shipped{};
  const AddressPolicy testBuild{true};
  struct Case {
    const char* url;
    bool shippedAllows;
    bool testAllows;
  };
  const Case cases[] = {
      {"https://releases.example/latest.json", true, true},
      {"https://releases.example", true, true},
      {"https://", false, false},
      {"http://127.0.0.1:8080/latest.json", false, true},
      {"http://127.0.0.1:8080", false, true},
      {"http://127.0.0.1/latest.json", false, false},
      {"http://127.0.0.1:80a/latest.json", false, false},
      {"http://127.0.0.1.evil.example:80/latest.json", false, false},
      {"http://localhost:8080/latest.json", false, false},
      {"http://127.0.0.2:8080/latest.json", false, false},
      {"ftp://releases.example/latest.json", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(shipped.allows(c.url), c.shippedAllows);
    EXPECT_EQ(testBuild.allows(c.url), c.testAllows);
  }
}

}  // namespace
}  // namespace core::update
