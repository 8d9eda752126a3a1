// GTK sets the process locale from the environment: under sq_AL or de_DE printf writes "2,5" and
// strtod stops at the dot of "2.5". Numbers the terminal writes into requests and texts, and
// reads from texts, must not notice.
#include <gtest/gtest.h>

#include "frame/testing/comma_locale.hpp"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "core/api_client.hpp"
#include "core/module_catalog.hpp"
#include "core/numbers.hpp"
#include "core/testing/scripted_transport.hpp"
#include "core/testing/virtual_clock.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"

namespace frame {
namespace {

using nlohmann::json;

using UnderACommaLocale = frame::testing::CommaLocaleTest;

TEST_P(UnderACommaLocale, NumbersAreWrittenAndReadWithADot) {
  EXPECT_EQ(core::numberText(2.5), "2.5");
  EXPECT_EQ(core::numberText(1234.5), "1234.5");
  EXPECT_EQ(core::numberText(0.1 + 0.2), "0.3");
  EXPECT_EQ(core::parseNumber("2.5"), std::optional<double>(2.5));
  EXPECT_EQ(core::parseNumber("2,5"), std::nullopt);
  EXPECT_EQ(core::ModuleCatalog::placeholderValues(json{{"hours", 1.5}}),
            (core::PlaceholderValues{{"hours", "1.5"}}));

  // A plural chosen from a count written as "1.0".
  TranslationCatalog catalogue(json{{"a", {{"cars_one", "{{count}} makinë"}, {"cars_other", "{{count}} makina"}}}},
                               json::object());
  EXPECT_EQ(catalogue.translate("a.cars", {arg("count", "1.0")}), "1.0 makinë");
  EXPECT_EQ(catalogue.translate("a.cars", {arg("count", "2.5")}), "2.5 makina");

  // Money is written in the interface's language, never the process's.
  EXPECT_EQ(formatMoney(123456, "EUR", "en"), "€1,234.56");
  EXPECT_EQ(formatNumber(1234.5, "en"), "1,234.5");
  EXPECT_EQ(formatMinorNumber(1999, "en"), "19.99");

  // A request body.
  core::testing::VirtualClock clock;
  core::testing::ScriptedTransport server{clock};
  core::ApiClient api{server};
  api.setServerBaseUrl("http://srv");
  server.on("POST", "/api/x", core::testing::ScriptedAnswer::json(200, json::object()));
  api.send("POST", "/api/x", json{{"rate", 2.5}, {"minor", 1250}}, [](core::ApiResult) {});
  clock.advance(0);
  ASSERT_EQ(server.requestsTo("POST", "/api/x").size(), 1u);
  EXPECT_EQ(server.requestsTo("POST", "/api/x")[0].body.value_or(""), R"({"minor":1250,"rate":2.5})");
}

INSTANTIATE_TEST_SUITE_P(Locales, UnderACommaLocale, ::testing::Values("sq_AL.UTF-8", "de_DE.UTF-8"));

}  // namespace
}  // namespace frame
