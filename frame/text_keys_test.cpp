// Every text key the sources use exists in both languages. A key is a quoted literal that starts
// with one of the catalogue's sections ("booth.occupancy", "pay.total"); the literals that name
// actions rather than texts (the first argument of an event binding or an action button) are not
// keys, nor are the ledger's reason codes (their texts are "reason." and the code). Keys built at
// run time ("devices.state." + state) are not checked here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "core/module_catalog.hpp"
#include "frame/translation.hpp"

namespace frame {
namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

bool inCatalogue(const std::map<std::string, nlohmann::json>& entries, const std::string& key) {
  return entries.count(key) || (entries.count(key + "_one") && entries.count(key + "_other"));
}

TEST(TextKeys, EveryKeyTheSourcesUseExistsInBothLanguages) {
  const auto& catalogue = TranslationCatalog::builtIn();
  const auto& sq = catalogue.entries("sq");
  const auto& en = catalogue.entries("en");
  std::set<std::string> sections;
  for (const auto& [key, value] : en) sections.insert(key.substr(0, key.find('.')));
  ASSERT_GT(sections.size(), 5u);

  const std::regex literal(R"re("([a-z][A-Za-z0-9]*(?:\.[A-Za-z0-9_]+)+)")re");
  const std::regex action(
      R"re((on(Click|Input|Change|Submit|Escape|Visible)\(\s*|actionButton\(|showMoreButton\(|Action = |Strip\(env, |strip\(env, )$)re");
  std::set<std::string> seen, missing;
  for (const char* folder : {"frame", "booth", "cash", "core", "reports", "admin", "tariff", "site", "subscriptions", "validation", "wash"}) {
    for (const auto& entry : fs::directory_iterator(fs::path(VARNELL_SOURCE_DIR) / folder)) {
      const std::string name = entry.path().filename().string();
      if (name.find("_test") != std::string::npos) continue;
      if (entry.path().extension() != ".cpp" && entry.path().extension() != ".hpp") continue;
      const std::string src = readFile(entry.path());
      for (auto it = std::sregex_iterator(src.begin(), src.end(), literal); it != std::sregex_iterator(); ++it) {
        const std::string key = (*it)[1];
        if (!sections.count(key.substr(0, key.find('.')))) continue;
        // The reason codes of ledger events ("setup.relayTest") name texts under "reason.".
        if (core::ModuleCatalog::isReasonCode(key)) continue;
        const auto at = static_cast<std::size_t>(it->position());
        const std::string before = src.substr(at >= 40 ? at - 40 : 0, at >= 40 ? 40 : at);
        if (std::regex_search(before, action)) continue;
        seen.insert(key);
        if (!inCatalogue(sq, key)) missing.insert(key + " (sq) in " + name);
        if (!inCatalogue(en, key)) missing.insert(key + " (en) in " + name);
      }
    }
  }
  EXPECT_GT(seen.size(), 100u) << "the scan found the keys of the views";
  EXPECT_TRUE(missing.empty()) << [&] {
    std::string out;
    for (const auto& m : missing) out += m + "\n";
    return out;
  }();
}

}  // namespace
}  // namespace frame
