/*
 * Runs the occupancy panel inside a booth fixture and reads the figures, the bar and the texts
 * from the page. Figures arrive either in pushed live messages or in a scripted answer to GET
 * /api/occupancy, and several cases count the requests to show which source was used. Server
 * answers are scripted before start, because the panel reads as soon as the booth is up.
 */
#include "booth/occupancy_panel.hpp"

#include <gtest/gtest.h>

#include "booth/testing/booth_fixture.hpp"

namespace booth {
namespace {

using namespace ui::testing;
using namespace booth::testing;

struct Occupancy : BoothFixture {
  std::string body() const { return textOf(byTestId("occupancy-body")); }
  // Null when no bar is drawn. The fill helper dereferences it, so a test has to check it first.
  const ui::Element* bar() const { return h.ui->find(byTestId("occ-bar")); }
  // The fill's colour class and width.
  std::pair<std::string, std::string> fill() const {
    auto fills = withClass(*bar(), "occ-bar-fill");
    EXPECT_EQ(fills.size(), 1u);
    std::string tone;
    for (const char* c : {"occ-bar-red", "occ-bar-amber", "occ-bar-green"}) {
      if (hasClassToken(*fills[0], c)) tone = c;
    }
    return {tone, *fills[0]->attr("style")};
  }
};

TEST_F(Occupancy, TheBarTurnsAmberAtEightyFivePerCentAfterRoundingAndRedWhenFull) {
  struct Case {
    int count;
    bool full;
    std::string tone;
    std::string width;
  };
  // The rows sit on both sides of the amber limit: 168 of 200 is exactly 84 and stays green, while
  // 169 is 84.5 and rounds to 85. The count above the capacity is not marked full, so it stays
  // amber at full width.
  const std::vector<Case> cases = {
      {170, false, "occ-bar-amber", "width:85%"},
      {169, false, "occ-bar-amber", "width:85%"},  // 84.5 rounds up
      {168, false, "occ-bar-green", "width:84%"},
      {0, false, "occ-bar-green", "width:0%"},
      {120, true, "occ-bar-red", "width:60%"},  // the server's word wins over the figure
      {230, false, "occ-bar-amber", "width:100%"},
  };
  start();
  for (const auto& c : cases) {
    // Each push carries a complete occupancy that replaces the one before, so one started booth
    // serves every row.
    push({{"kind", "hello"},
          {"occupancy", {{"count", c.count}, {"capacity", 200}, {"free", std::max(0, 200 - c.count)}, {"full", c.full}}}});
    ASSERT_NE(bar(), nullptr) << c.count;
    EXPECT_EQ(fill(), std::make_pair(c.tone, c.width)) << c.count;
    // Cuts the number out of the expected width: "width:85%" has nine characters, so two are taken
    // after the first six, giving "85".
    EXPECT_EQ(*bar()->attr("aria-valuenow"), c.width.substr(6, c.width.size() - 7)) << c.count;
    EXPECT_EQ(exists(byTestId("occ-full")), c.full) << c.count;
    EXPECT_TRUE(hasClassToken(get(byTestId("occ-free")), c.full ? "tone-red" : "tone-green")) << c.count;
  }
}

TEST_F(Occupancy, AFullLotReadsLotFullAndShowsCountCapacityAndFree) {
  start();
  push({{"kind", "hello"}, {"occupancy", {{"count", 200}, {"capacity", 200}, {"free", 0}, {"full", true}}}});
  EXPECT_EQ(textOf(byTestId("occ-count")), "200");
  EXPECT_EQ(textOf(byTestId("occ-capacity")), "of 200");
  EXPECT_EQ(textOf(byTestId("occ-free")), "0");
  EXPECT_EQ(textOf(byTestId("occ-full")), "● lot full");
}

TEST_F(Occupancy, AnUncappedLotHasNoBarAndUnlimitedFreePlaces) {
  // The answer has no full member, and the last check shows that this reads as not full.
  h.server.on("GET", "/api/occupancy", ScriptedAnswer::json(200, {{"count", 37}, {"capacity", nullptr}, {"free", nullptr}}));
  start();
  EXPECT_EQ(textOf(byTestId("occ-count")), "37");
  EXPECT_EQ(textOf(byTestId("occ-capacity")), "uncapped");
  EXPECT_EQ(textOf(byTestId("occ-free")), "∞");
  EXPECT_EQ(bar(), nullptr);
  EXPECT_FALSE(exists(byTestId("occ-full")));
}

TEST_F(Occupancy, ACapacityOfZeroDrawsNoBar) {
  // The lot is marked full here, so the notice must appear although there is no bar to colour red.
  h.server.on("GET", "/api/occupancy", ScriptedAnswer::json(200, {{"count", 3}, {"capacity", 0}, {"free", 0}, {"full", true}}));
  start();
  EXPECT_EQ(bar(), nullptr);
  EXPECT_EQ(textOf(byTestId("occ-capacity")), "of 0");
  EXPECT_TRUE(exists(byTestId("occ-full")));
}

TEST_F(Occupancy, TheLiveOccupancyWinsAndTheServerIsReadOnlyWithoutIt) {
  h.server.on("GET", "/api/occupancy", ScriptedAnswer::json(200, {{"count", 12}, {"capacity", 200}, {"free", 188}}));
  start();
  EXPECT_EQ(textOf(byTestId("occ-count")), "12");
  EXPECT_EQ(requests("GET", "/api/occupancy"), 1u);

  push({{"kind", "ledger"},
        {"event", {{"id", "e1"}, {"type", "vehicle_entry"}}},
        {"occupancy", {{"count", 13}, {"capacity", 200}, {"free", 187}, {"full", false}}}});
  EXPECT_EQ(textOf(byTestId("occ-count")), "13");
  // Later live messages do not send the booth back to the server for the figure.
  push({{"kind", "ledger"}, {"event", {{"id", "e2"}, {"type", "vehicle_entry"}}}});
  // Gives a delayed or paced read time to happen, so the request count that follows would reveal
  // one.
  h.advance(5000);
  EXPECT_EQ(requests("GET", "/api/occupancy"), 1u);
  EXPECT_EQ(textOf(byTestId("occ-count")), "13");
}

TEST_F(Occupancy, WithoutAnyOccupancyItSaysLoadingThenUnavailableWhenTheReadFails) {
  h.server.on("GET", "/api/occupancy", ScriptedAnswer::json(500, {{"error", "database down"}}, 100));
  start();
  EXPECT_EQ(body(), "Loading…");
  h.advance(100);
  EXPECT_EQ(body(), "Loading…");  // the cache tries once more
  // Covers the wait before the retry as well as the 100 ms its answer takes.
  h.advance(1100);
  EXPECT_EQ(body(), "occupancy unavailable");
  // The first read and one retry; the failure text appears only after both have failed.
  EXPECT_EQ(requests("GET", "/api/occupancy"), 2u);
}

TEST_F(Occupancy, AnAnswerThatIsNotAnOccupancyCountsAsUnavailable) {
  // The request succeeds with status 200 but its count is text, so the failure comes from reading
  // the answer, and no clock has to be advanced for a retry.
  h.server.on("GET", "/api/occupancy", ScriptedAnswer::json(200, {{"count", "many"}}));
  start();
  EXPECT_EQ(body(), "occupancy unavailable");
}

TEST_F(Occupancy, TheTitleCarriesTheLiveStatus) {
  start();
  // Joins the pill's text and its live class into one string, so a single comparison checks both.
  auto pill = [this] {
    auto pills = withClass(get(byTestId("occupancy")), "pill");
    EXPECT_EQ(pills.size(), 1u);
    return pills.empty() ? std::string() : pills[0]->textContent() + (hasClassToken(*pills[0], "pill-live") ? " live" : "");
  };
  EXPECT_EQ(pill(), "LIVE live");
  h.sockets.closeFromServer();
  // Lets the close reach the booth before the pill is read again.
  h.advance(0);
  EXPECT_EQ(pill(), "OFFLINE");
}

}  // namespace
}  // namespace booth
