#include "core/update/semver.hpp"

#include <gtest/gtest.h>

namespace core::update {
namespace {

TEST(SemVer, ReadsOnlyWhatSemVerTwoWrites) {
  struct Case {
    const char* text;
    const char* read;  // the version's text, or nullptr: no version
  };
  const Case cases[] = {
      {"0.2.0", "0.2.0"},
      {"1.10.3", "1.10.3"},
      {"1.0.0-rc.1", "1.0.0-rc.1"},
      {"1.0.0-alpha-2.x", "1.0.0-alpha-2.x"},
      {"1.0.0+build.7", "1.0.0"},
      {"1.0.0-beta+exp.sha.5114f85", "1.0.0-beta"},
      {"v0.3.0", nullptr},
      {"<b>1.0.0</b>", nullptr},
      {" 1.0.0", nullptr},
      {"1.0", nullptr},
      {"1.0.0.0", nullptr},
      {"01.0.0", nullptr},
      {"1.0.0-01", nullptr},
      {"1.0.0-", nullptr},
      {"1.0.0-a..b", nullptr},
      {"1.0.0+", nullptr},
      {"1.0.0-a_b", nullptr},
      {"99999999999999999999.0.0", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto v = parseSemVer(c.text);
    if (!c.read) {
      EXPECT_FALSE(v.has_value());
    } else {
      ASSERT_TRUE(v.has_value());
      EXPECT_EQ(v->text(), c.read);
    }
  }
}

TEST(SemVer, PrecedenceFollowsTheStandardsChain) {
  // Each is lower than the next.
  const char* chain[] = {"0.2.0",          "0.3.0-alpha",   "0.3.0-alpha.1", "0.3.0-alpha.beta", "0.3.0-beta",
                         "0.3.0-beta.2",   "0.3.0-beta.11", "0.3.0-rc.1",    "0.3.0",            "0.9.0",
                         "0.10.0",         "1.0.0",         "1.0.1",         "1.1.0",            "2.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(chain); ++i) {
    SCOPED_TRACE(std::string(chain[i]) + " < " + chain[i + 1]);
    const auto a = parseSemVer(chain[i]), b = parseSemVer(chain[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(compare(*a, *b), std::strong_ordering::less);
    EXPECT_EQ(compare(*b, *a), std::strong_ordering::greater);
  }
  EXPECT_EQ(compare(*parseSemVer("1.0.0+a"), *parseSemVer("1.0.0+b")), std::strong_ordering::equal)
      << "build metadata takes no part";
}

}  // namespace
}  // namespace core::update
