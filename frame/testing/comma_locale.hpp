// Runs a test under a locale that writes a decimal comma (the parameter: "sq_AL.UTF-8",
// "de_DE.UTF-8"), as GTK sets it from the environment on an Albanian booth computer, and gives
// the previous locale back after it. Fails when the locale is missing or writes a dot, because
// then the test would prove nothing.
#pragma once

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace frame::testing {

class CommaLocaleTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    const char* was = std::setlocale(LC_ALL, nullptr);
    saved_ = was ? was : "C";
    ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr)
        << GetParam() << " is not installed (scripts/setup.sh generates it)";
    char buf[16];
    std::snprintf(buf, sizeof buf, "%.1f", 2.5);
    ASSERT_EQ(std::string(buf), "2,5") << "the locale does not write a decimal comma: the test would prove nothing";
  }
  void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

 private:
  std::string saved_;
};

}  // namespace frame::testing
