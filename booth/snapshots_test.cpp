/*
 * Drives the snapshot strip through the whole signed-in interface on virtual time, with the
 * server's answers scripted per identity. A case calls start() first, because host is null until
 * the booth route has built its view, then scripts an answer, sets the identity and renders, which
 * lets the strip sync and send its request. Answers arrive as the clock is advanced, so loading,
 * the retry and the absence of polling are checked at exact moments. Assertions read the element
 * tree, and the markup case also reads the produced HTML.
 */
#include "booth/snapshots.hpp"

#include <gtest/gtest.h>

#include "booth/testing/view_host.hpp"

namespace booth {
namespace {

using namespace ui::testing;
using namespace booth::testing;
using core::testing::ScriptedAnswer;
using nlohmann::json;

// Adds one-call set-up and short readers to the host fixture. The readers search the current
// screen at each call, so call them again after anything that renders.
struct Snapshots : HostFixture {
  // Shows the strip of an identity whose set the server answers with `set` after `delayMs`.
  void showStrip(const std::string& identity, const json& set, std::int64_t delayMs = 0) {
    // Scripted before the render, since the render is what leads to the request. The identity is
    // encoded as in the strip's URL: "T 8/9" is registered as T%208%2F9.
    h.server.on("GET", "/api/snapshots/by-identity/" + core::urlEncode(identity), ScriptedAnswer::json(200, set, delayMs));
    host->showStrip = true;
    // Takes effect at the next sync, which the render below brings about.
    host->strip.setIdentity(identity);
    host->env.render();
    // Lets an answer without delay arrive; with delayMs above 0 the request stays outstanding and
    // the strip keeps its loading text.
    h.advance(0);
  }
  // Present only while host->showStrip is set; the host leaves the area out otherwise.
  const ui::Element& strip() const { return h.ui->get(byTestId("host-strip")); }
  std::vector<std::string> chips() const { return textsByClass(strip(), "chip-plate-read"); }
  std::vector<const ui::Element*> tiles() const { return byClass(strip(), "snap-tile"); }
  // A missing title becomes a readable text, so the comparison fails with a message instead of
  // dereferencing nothing.
  std::string tip(const ui::Element& e) const { return e.attr("title") ? *e.attr("title") : "<no title>"; }
};

TEST_F(Snapshots, LoadingThenPlatesAndTilesInTheServersOrder) {
  start();
  // The exit picture comes first although it was taken three hours after the entry one, so sorting
  // by time would be noticed. The three readings share one plate text and differ in direction and
  // confidence.
  showStrip("T-100",
            {{"snapshots",
              {{{"id", "s-exit"}, {"direction", "exit"}, {"capturedAt", "2025-12-15T11:00:00Z"}},
               {{"id", "s-entry"}, {"direction", "entry"}, {"capturedAt", "2025-12-15T08:00:00Z"}}}},
             {"plates",
              {{{"plate", "AA 123 BB"}, {"direction", "entry"}, {"region", "AL"}, {"at", "2025-12-15T08:00:01Z"}, {"confidence", 0.874}},
               {{"plate", "AA 123 BB"}, {"direction", "entry"}, {"confidence", 0.99}},
               {{"plate", "AA 123 BB"}, {"direction", "exit"}, {"region", nullptr}}}}},
            50);
  // showStrip advanced the clock by 0, so the answer due after 50 ms is still on its way.
  EXPECT_EQ(strip().textContent(), "loading snapshots…");
  h.advance(50);

  // Two readings of the same plate at the entry and one at the exit: two chips.
  EXPECT_EQ(chips(), (std::vector<std::string>{"PlateAA 123 BB87%", "PlateAA 123 BB"}));
  // The first chip holds the first entry reading, 0.874 as 87%, and not the repeat's 0.99.
  // Tooltips join just the parts that exist: the exit reading has a null region and no time, which
  // leaves the direction alone.
  auto chipEls = byClass(strip(), "chip-plate-read");
  EXPECT_EQ(tip(*chipEls[0]), "entry · AL · 15 Dec 08:00");
  EXPECT_EQ(tip(*chipEls[1]), "exit");

  auto t = tiles();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_EQ(t[0]->textContent(), "exit");
  EXPECT_TRUE(hasClass(*byClass(*t[0], "snap-dir")[0], "tone-red"));
  EXPECT_EQ(tip(*t[0]), "exit · 15 Dec 11:00");
  EXPECT_EQ(t[1]->textContent(), "entry");
  EXPECT_TRUE(hasClass(*byClass(*t[1], "snap-dir")[0], "tone-green"));
  const auto& img = h.ui->get(byRole("img", "entry"));
  EXPECT_EQ(*img.attr("src"), "/snapshot-image/s-entry");
  EXPECT_EQ(*img.attr("loading"), "lazy");
  EXPECT_FALSE(h.ui->exists(byText("no snapshots")));
  // The loading render and the render with the answer share one request.
  EXPECT_EQ(h.server.requestsTo("GET", "/api/snapshots/by-identity/T-100").size(), 1u);
}

// The six plates differ so that none is dropped as a repeat. 0.874 is 87.4 and shows 87%, 0.005 is
// 0.5 and rounds up to 1%, and the integer 1 shows 100%. A missing, null or text confidence leaves
// out the percentage but keeps the chip.
TEST_F(Snapshots, ConfidenceIsAWholePercentOnlyWhenItIsANumber) {
  start();
  showStrip("T-1", {{"plates",
                     {{{"plate", "P1"}, {"direction", "entry"}, {"confidence", 0.874}},
                      {{"plate", "P2"}, {"direction", "entry"}},
                      {{"plate", "P3"}, {"direction", "entry"}, {"confidence", "0.9"}},
                      {{"plate", "P4"}, {"direction", "entry"}, {"confidence", 1}},
                      {{"plate", "P5"}, {"direction", "entry"}, {"confidence", 0.005}},
                      {{"plate", "P6"}, {"direction", "entry"}, {"confidence", nullptr}}}}});
  EXPECT_EQ(chips(), (std::vector<std::string>{"PlateP187%", "PlateP2", "PlateP3", "PlateP4100%", "PlateP51%", "PlateP6"}));
  EXPECT_EQ(textsByClass(strip(), "chip-conf"), (std::vector<std::string>{"87%", "100%", "1%"}));
}

TEST_F(Snapshots, AFailureOfBothCamerasIsOneWarningTileAndNotAnEmptySet) {
  start();
  showStrip("T-2", {{"failures", {{{"direction", nullptr}, {"error", "timeout after 3s"}, {"occurredAt", nullptr}}}}});
  auto t = tiles();
  ASSERT_EQ(t.size(), 1u);
  EXPECT_TRUE(hasClass(*t[0], "snap-fail"));
  // The tile carries a fixed text; the server's own error appears in the tooltip, where a null
  // time adds no further part.
  EXPECT_EQ(t[0]->textContent(), "⚠—camera unreachable");
  EXPECT_TRUE(hasClass(*byClass(*t[0], "snap-dir")[0], "tone-amber"));
  EXPECT_EQ(tip(*t[0]), "— · timeout after 3s");
  EXPECT_FALSE(h.ui->exists(byText("no snapshots")));
  EXPECT_TRUE(chips().empty());
}

TEST_F(Snapshots, FailureTilesFollowThePicturesAndCarryTheirTime) {
  start();
  showStrip("T-3", {{"snapshots", {{{"id", "s1"}, {"direction", "entry"}, {"capturedAt", "2025-12-15T08:00:00Z"}}}},
                    {"failures", {{{"direction", "exit"}, {"error", "no route to camera"}, {"occurredAt", "2025-12-15T11:30:00Z"}}}}});
  auto t = tiles();
  ASSERT_EQ(t.size(), 2u);
  EXPECT_FALSE(hasClass(*t[0], "snap-fail"));
  EXPECT_TRUE(hasClass(*t[1], "snap-fail"));
  EXPECT_EQ(t[1]->textContent(), "⚠exitcamera unreachable");
  // With occurredAt present the tooltip gains its third part, the time.
  EXPECT_EQ(tip(*t[1]), "exit · no route to camera · 15 Dec 11:30");
}

TEST_F(Snapshots, AnUnknownDirectionIsADashInMutedColour) {
  start();
  showStrip("T-4", {{"snapshots", {{{"id", "s9"}, {"direction", "side"}, {"capturedAt", "2025-12-15T08:00:00Z"}},
                                   {{"id", "s10"}}}}});
  auto t = tiles();
  ASSERT_EQ(t.size(), 2u);
  // A direction the interface does not know ("side") and a missing one must look the same on the
  // tile.
  for (const auto* tile : t) {
    EXPECT_EQ(tile->textContent(), "—");
    EXPECT_TRUE(hasClass(*byClass(*tile, "snap-dir")[0], "tone-muted"));
  }
  EXPECT_EQ(tip(*t[0]), "— · 15 Dec 08:00");
  // The text alternative is the direction as sent, or "snapshot" without one.
  EXPECT_TRUE(h.ui->exists(byRole("img", "side")));
  EXPECT_TRUE(h.ui->exists(byRole("img", "snapshot")));
}

TEST_F(Snapshots, AClickEnlargesThePictureAndAnyClickClosesIt) {
  start();
  showStrip("T-5", {{"snapshots", {{{"id", "pic/1 a"}, {"direction", "entry"}}, {{"id", "pic-2"}, {"direction", "exit"}}}}});
  EXPECT_FALSE(h.ui->exists(byTestId("snapshot-viewer")));
  // The tiles' images are found by their direction, so the two pictures need different ones.
  h.ui->click(byRole("img", "exit"));
  ASSERT_TRUE(h.ui->exists(byTestId("snapshot-viewer")));
  auto big = byClass(h.ui->get(byTestId("snapshot-viewer")), "snap-viewer-img");
  ASSERT_EQ(big.size(), 1u);
  EXPECT_EQ(*big[0]->attr("src"), "/snapshot-image/pic-2");
  h.ui->click(byTestId("snapshot-viewer"));
  EXPECT_FALSE(h.ui->exists(byTestId("snapshot-viewer")));

  h.ui->click(byRole("img", "entry"));
  big = byClass(h.ui->get(byTestId("snapshot-viewer")), "snap-viewer-img");
  // The id goes into the path as one segment: the slash becomes %2F and the space %20.
  EXPECT_EQ(*big[0]->attr("src"), "/snapshot-image/pic%2F1%20a");
  // The enlarged image is named "snapshot" whatever its direction, which keeps it apart from the
  // tiles here. Clicking it must close the viewer just as a click beside it does.
  h.ui->click(byRole("img", "snapshot"));  // the enlarged picture itself
  EXPECT_FALSE(h.ui->exists(byTestId("snapshot-viewer")));
}

TEST_F(Snapshots, NothingToShowSaysSo) {
  start();
  struct Case {
    const char* name;
    json set;
  };
  // Entries without a usable id or plate text are dropped singly; when none remain, the set counts
  // as empty, like one with lists of the wrong type or an answer that is no object.
  const std::vector<Case> cases = {
      {"empty object", json::object()},
      {"empty lists", {{"snapshots", json::array()}, {"failures", json::array()}, {"plates", json::array()}}},
      {"lists of the wrong type", {{"snapshots", "x"}, {"failures", 3}, {"plates", nullptr}}},
      {"entries that cannot be shown", {{"snapshots", {{{"direction", "entry"}}, "s1", {{"id", ""}}}}, {"plates", {{{"plate", 5}}, {{"direction", "exit"}}}}}},
      {"not an object", json::array({1, 2})},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own identity, E-0 to E-4, because sets are cached by identity and a
    // reused one could show the previous case's answer.
    showStrip("E-" + std::to_string(n++), c.set);
    EXPECT_EQ(strip().textContent(), "no snapshots") << c.name;
  }
}

TEST_F(Snapshots, AFailedRequestShowsNoSnapshotsAfterTheSingleRetry) {
  start();
  // Scripted by hand because showStrip answers with status 200.
  h.server.on("GET", "/api/snapshots/by-identity/T-6", ScriptedAnswer::json(500, {{"error", "boom"}}));
  host->showStrip = true;
  host->strip.setIdentity("T-6");
  host->env.render();
  h.advance(0);
  // The first attempt has failed by now, but a retry is still to come, so the strip must not yet
  // claim there is nothing.
  EXPECT_EQ(strip().textContent(), "loading snapshots…");
  h.advance(1000);
  EXPECT_EQ(strip().textContent(), "no snapshots");
  // The first request plus its one retry.
  EXPECT_EQ(h.server.requestsTo("GET", "/api/snapshots/by-identity/T-6").size(), 2u);
  // Never polled.
  h.advance(60'000);
  EXPECT_EQ(h.server.requestsTo("GET", "/api/snapshots/by-identity/T-6").size(), 2u);
}

TEST_F(Snapshots, AnotherIdentityFetchesItsOwnSetAndNoIdentityFetchesNothing) {
  start();
  showStrip("T-7", {{"plates", {{{"plate", "SEVEN"}, {"direction", "entry"}}}}});
  EXPECT_EQ(chips(), std::vector<std::string>{"PlateSEVEN"});
  // The space and the slash check that the identity is encoded in the URL; an unencoded slash
  // would split it into two path segments.
  showStrip("T 8/9", {{"plates", {{{"plate", "EIGHT"}, {"direction", "entry"}}}}});
  EXPECT_EQ(chips(), std::vector<std::string>{"PlateEIGHT"});
  EXPECT_EQ(h.server.requestsTo("GET", "/api/snapshots/by-identity/T%208%2F9").size(), 1u);

  EXPECT_EQ(snapshotRequests(), 2u);
  // An empty identity must drop the previous set from the screen and send nothing, so the count
  // stays at 2 even after ten more seconds.
  host->strip.setIdentity("");
  host->env.render();
  h.advance(10'000);
  EXPECT_EQ(strip().textContent(), "no snapshots");
  EXPECT_EQ(snapshotRequests(), 2u);
}

// The element tree must hold the server's texts unchanged, while the HTML made from it must not
// contain them as markup. Both are checked, since the tree alone would not show whether the texts
// were escaped.
TEST_F(Snapshots, ServerTextsWithMarkupAreShownAsText) {
  start();
  showStrip("T-9", {{"plates", {{{"plate", "<b>AB</b>"}, {"direction", "entry"}, {"region", "<i>AL</i>"}}}},
                    {"failures", {{{"direction", "exit"}, {"error", "\"><script>x</script>"}}}},
                    {"snapshots", {{{"id", "\"><img src=x>"}, {"direction", "<u>entry</u>"}}}}});
  EXPECT_EQ(chips(), std::vector<std::string>{"Plate<b>AB</b>"});
  EXPECT_EQ(tip(*byClass(strip(), "chip-plate-read")[0]), "entry · <i>AL</i>");
  EXPECT_EQ(tip(*tiles()[1]), "exit · \"><script>x</script>");
  EXPECT_EQ(*h.ui->get(byRole("img", "<u>entry</u>")).attr("src"), "/snapshot-image/%22%3E%3Cimg%20src%3Dx%3E");
  const std::string html = lastHtml();
  // Each fragment would appear literally if its text reached the page unescaped; the last one also
  // covers the picture's id.
  for (const char* raw : {"<b>AB", "<i>AL", "<script>", "<u>entry", "<img src=x>"}) {
    EXPECT_EQ(html.find(raw), std::string::npos) << raw;
  }
}

// Directions arrive as entry and exit and are translated for display, in the tile as well as in
// the chip's tooltip.
TEST_F(Snapshots, AlbanianTexts) {
  start("sq");
  showStrip("T-10", {{"plates", {{{"plate", "AB"}, {"direction", "exit"}}}},
                     {"failures", {{{"direction", "entry"}, {"error", "x"}}}}});
  EXPECT_EQ(chips(), std::vector<std::string>{"TargaAB"});
  EXPECT_EQ(tiles()[0]->textContent(), "⚠hyrjekamera e paarritshme");
  EXPECT_EQ(tip(*byClass(strip(), "chip-plate-read")[0]), "dalje");
}

}  // namespace
}  // namespace booth
