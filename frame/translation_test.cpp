/*
 * Holds the compiled-in Albanian and English tables against each other, then tries lookup, plurals
 * and placeholders on two small tables built here, whose texts do not change when the real ones
 * do. The small tables differ on purpose, so each fallback has a key that needs it. The tests that
 * use builtIn() work on the shared catalogue, and the last one leaves it set to Albanian.
 */
#include "frame/translation.hpp"

#include <gtest/gtest.h>

#include "ui/html_writer.hpp"

namespace frame {
namespace {

TEST(TranslationCatalog, BothLanguagesHoldTheSameKeysAndPlaceholders) {
  const auto& cat = TranslationCatalog::builtIn();
  const auto& sq = cat.entries("sq");
  const auto& en = cat.entries("en");
  for (const auto& [key, value] : sq) {
    auto it = en.find(key);
    // An ASSERT, because the next lines read it->second, which does not exist at end().
    ASSERT_NE(it, en.end()) << key << " is missing in en";
    // The types must match before the texts are read: get<std::string>() on a list would throw.
    ASSERT_EQ(value.type(), it->second.type()) << key;
    if (value.is_string()) {
      auto a = placeholdersOf(value.get<std::string>());
      auto b = placeholdersOf(it->second.get<std::string>());
      // Word order differs between languages, so the names are compared sorted. Repeats still
      // count: a name used twice in one language and once in the other fails.
      std::sort(a.begin(), a.end());
      std::sort(b.begin(), b.end());
      EXPECT_EQ(a, b) << key;
    } else {
      ASSERT_TRUE(value.is_array()) << key;
      EXPECT_EQ(value.size(), it->second.size()) << key;
    }
  }
  // The loop above finds only Albanian keys missing in English; this finds the reverse.
  for (const auto& [key, value] : en) EXPECT_TRUE(sq.count(key)) << key << " is missing in sq";
  // A plural pair is always a pair.
  for (const auto& [key, value] : sq) {
    // Cuts the four characters of "_one": "car_one" becomes "car", and "car_other" must exist.
    if (key.ends_with("_one")) EXPECT_TRUE(sq.count(key.substr(0, key.size() - 4) + "_other")) << key;
  }
}

nlohmann::json tables(const char* lang) {
  if (std::string(lang) == "sq") {
    return {{"a", {{"only", "vetëm shqip"}, {"both", "të dyja"}, {"car_one", "{{count}} makinë"},
                   {"car_other", "{{count}} makina"}, {"hello", "Përshëndetje {{name}}, {{ name }}!"}}},
            {"common", {{"months", {"Janar"}}}}};
  }
  return {{"a", {{"both", "both"}, {"car_one", "{{count}} car"}, {"car_other", "{{count}} cars"}, {"hello", "Hi {{name}}"}}},
          {"common", {{"months", "not a list"}}}};
}

TEST(TranslationCatalog, LookupFallsBackToAlbanianThenToTheKey) {
  TranslationCatalog cat(tables("sq"), tables("en"));
  cat.setLanguage("en");
  EXPECT_EQ(cat.translate("a.both"), "both");
  // a.only is left out of the English table, so the Albanian text answers.
  EXPECT_EQ(cat.translate("a.only"), "vetëm shqip");
  EXPECT_EQ(cat.translate("a.nowhere"), "a.nowhere");
  EXPECT_EQ(cat.translate("a"), "a");  // a section is not a text
  cat.setLanguage("de");               // not offered: stays English
  EXPECT_EQ(cat.language(), "en");
  // The language is still English, where common.months is a plain text, so the list comes from
  // Albanian.
  EXPECT_EQ(cat.list("common.months"), std::vector<std::string>{"Janar"});
  EXPECT_EQ(cat.list("a.both"), std::nullopt);
}

TEST(TranslationCatalog, PluralsAndPlaceholders) {
  TranslationCatalog cat(tables("sq"), tables("en"));
  cat.setLanguage("en");
  // Zero takes the _other form, like every count but 1.
  EXPECT_EQ(cat.translate("a.car", {arg("count", 0)}), "0 cars");
  EXPECT_EQ(cat.translate("a.car", {arg("count", 1)}), "1 car");
  EXPECT_EQ(cat.translate("a.car", {arg("count", 2)}), "2 cars");
  cat.setLanguage("sq");
  EXPECT_EQ(cat.translate("a.car", {arg("count", 1)}), "1 makinë");
  // Both spellings, with and without spaces inside the braces, take the same value.
  EXPECT_EQ(cat.translate("a.hello", {arg("name", "<b>Ana</b>")}), "Përshëndetje <b>Ana</b>, <b>Ana</b>!");
  // A placeholder without a value stays in the text exactly as written, inner spaces included.
  EXPECT_EQ(cat.translate("a.hello"), "Përshëndetje {{name}}, {{ name }}!");
  // Values are put in as they are; the page shows them as text.
  EXPECT_EQ(ui::toHtml(ui::span(cat.translate("a.hello", {arg("name", "<b>")}))),
            "<span>Përshëndetje &lt;b&gt;, &lt;b&gt;!</span>");
}

TEST(TranslationCatalog, BuiltInTextsOfTheConnectView) {
  auto& cat = TranslationCatalog::builtIn();
  cat.setLanguage("en");
  EXPECT_EQ(cat.translate("connect.testOk"), "Reachable — this looks like a Varnell server.");
  EXPECT_EQ(cat.translate("update.prompt", {arg("version", "0.3.0")}),
            "Version 0.3.0 is available. Install now and restart? (Installing requires the administrator password.)");
  cat.setLanguage("sq");
  EXPECT_EQ(cat.translate("connect.title"), "Lidhu me serverin");
  EXPECT_EQ(cat.list("common.monthsShort")->at(1), "Shk");
}

}  // namespace
}  // namespace frame
