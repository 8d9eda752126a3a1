/*
 * Runs the pill through three channel states in English and Albanian and checks the word, the
 * classes and the written HTML. One LiveState serves all cases, and the language is switched on
 * the built-in catalogue, which the fixture puts back after the test.
 */
#include "frame/live_status_pill.hpp"

#include <gtest/gtest.h>

#include "frame/translation.hpp"
#include "ui/html_writer.hpp"

namespace frame {
namespace {

class PillLanguage : public ::testing::Test {
 protected:
  // The built-in catalogue is shared by the whole process, so a language left at "sq" would leak
  // into tests that run later.
  void SetUp() override { saved_ = TranslationCatalog::builtIn().language(); }
  void TearDown() override { TranslationCatalog::builtIn().setLanguage(saved_); }
  std::string saved_;
};

TEST_F(PillLanguage, ShowsTheChannelStateAsAWordAndAColouredDot) {
  struct Case {
    core::LiveStatus status;
    const char* language;
    const char* word;
    const char* modifier;
  };
  const Case cases[] = {
      {core::LiveStatus::Open, "en", "LIVE", "pill-live"},
      {core::LiveStatus::Connecting, "en", "CONNECTING", "pill-connecting"},
      {core::LiveStatus::Closed, "en", "OFFLINE", "pill-offline"},
      {core::LiveStatus::Open, "sq", "LIVE", "pill-live"},
      {core::LiveStatus::Connecting, "sq", "DUKE U LIDHUR", "pill-connecting"},
      {core::LiveStatus::Closed, "sq", "JASHTË LINJE", "pill-offline"},
  };
  core::LiveState state;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.word);
    TranslationCatalog::builtIn().setLanguage(c.language);
    state.setStatus(c.status);
    const ui::Element pill = liveStatusPill(state);
    // textContent covers the whole pill, so this also proves that the dot adds no text.
    EXPECT_EQ(pill.textContent(), c.word);
    ASSERT_NE(pill.attr("class"), nullptr);
    EXPECT_EQ(*pill.attr("class"), std::string("pill ") + c.modifier);
    ASSERT_FALSE(pill.children().empty());
    EXPECT_EQ(*pill.children().front().attr("class"), "dot");
    const std::string html = ui::toHtml(pill);
    EXPECT_NE(html.find(std::string("class=\"pill ") + c.modifier + "\""), std::string::npos) << html;
  }
}

}  // namespace
}  // namespace frame
