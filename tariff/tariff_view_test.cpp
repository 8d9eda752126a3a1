/*
 * Drives the tariff page through the whole app against a scripted server: a test scripts the
 * answers, signs in, opens /setup/tariff, acts on fields and buttons by their visible labels, then
 * checks the rendered text and the JSON that was posted. Answers have to be scripted before the
 * page opens, because the view reads the tariff as soon as it is shown. The Tariff fixture holds
 * one app per test; tests that need several build their own harness and take it down by hand. Time
 * moves only as far as a test advances it, so a request can be observed while it is still out.
 */
#include "tariff/tariff_view.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "frame/testing/app_harness.hpp"
#include "frame/testing/zone_scope.hpp"
#include "tariff/tariff_editor.hpp"
#include "ui/testing/element_query.hpp"

namespace tariff {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using nlohmann::json;
using namespace ui::testing;

// EUR: 1 hour at 2.00, then 1.00 thereafter, no cap.
json eurLadder(long long first = 200) {
  // Amounts are in minor units: eurLadder(250) appears in the editor as 2.50 for the first hour
  // and the open band's 100 as 1.00. Varying the first price alone is enough to tell from the
  // fields which version is loaded.
  return json::parse(R"({"gracePeriodEntryMin":10,"incrementMin":60,"lostTicketMinor":2000,"gracePeriodExitMin":15,
      "overstay":"reprice","dailyCapMinor":null,"blocks":[{"uptoMin":60,"priceMinorPerIncrement":)" +
                     std::to_string(first) + R"(},{"uptoMin":null,"priceMinorPerIncrement":100}]})");
}

// The name is JSON rather than a string so that null can stand for an unnamed version, and the
// structure goes in unchecked, which lets a test send a malformed one.
json version(const std::string& id, json name, const std::string& from, json structure, const std::string& currency = "EUR") {
  return {{"id", id}, {"name", std::move(name)}, {"effectiveFrom", from}, {"currency", currency}, {"structure", std::move(structure)}};
}

// The empty list has to be spelled json::array(), since empty braces would make a JSON null.
json nothingPublished() { return {{"active", nullptr}, {"versions", json::array()}}; }

// Three versions, the newest (named "Winter") active.
json threeVersions() {
  // Each version covers a different case: v3 is named, v2 has a null name, and v1 is stepped,
  // priced in ALL and dated in an earlier year, so its date is shown with the year.
  json v3 = version("v3", "Winter", "2025-12-01T10:00:00Z", eurLadder(250));
  json v2 = version("v2", nullptr, "2025-06-01T08:30:00Z", eurLadder(300));
  json v1 = version("v1", "First", "2024-03-05T09:00:00Z", json::parse(R"({"incrementMin":60,"blocks":[],
      "steps":[{"uptoMin":60,"totalMinor":20000}],"dailyCapMinor":null})"), "ALL");
  return {{"active", v3}, {"versions", {v3, v2, v1}}};
}

// The zone is declared before the harness, so it is in place while the app is built and outlasts
// it; the expected times are the UTC hours of the scripted timestamps.
struct Tariff : ::testing::Test {
  frame::testing::ZoneScope zone{"UTC"};
  AppHarness h;

  void SetUp() override { h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}}); }
  // The ui goes first and the app second, while the rest of the harness, the scripted server
  // included, still exists.
  void TearDown() override {
    h.ui.reset();
    h.app.reset();
  }

  void open(const json& answer) {
    h.server.on("GET", "/api/tariff", ScriptedAnswer::json(200, answer));
    openAsScripted();
  }
  // The caller must already have scripted GET /api/tariff. The language is fixed to English
  // because the queries and expected texts are the English wording. A failed ASSERT here leaves
  // only this helper, and the calling test carries on.
  void openAsScripted() {
    h.startSignedIn(AppHarness::user({"tariff:read", "site:update"}, {"parking"}, {{"language", "en"}}));
    h.navigate("/setup/tariff");
    ASSERT_TRUE(h.ui->exists(byTestId("tariff-view"))) << h.ui->screenText();
  }

  bool exists(const Query& q) const { return h.ui->exists(q); }
  std::string textOf(const Query& q) const { return h.ui->textOf(q); }
  std::string value(const Query& q) const { return h.ui->valueOf(q); }
  // An element without a value attribute yields an empty string rather than being skipped, so
  // positions in the result match positions on the page.
  std::vector<std::string> values(const Query& q) const {
    std::vector<std::string> out;
    for (const auto* e : h.ui->findAll(q)) out.push_back(e->attr("value") ? *e->attr("value") : std::string());
    return out;
  }
  std::vector<std::string> texts(const Query& q) const {
    std::vector<std::string> out;
    for (const auto* e : h.ui->findAll(q)) out.push_back(e->textContent());
    return out;
  }
  std::size_t count(const Query& q) const { return h.ui->findAll(q).size(); }
  // The n-th element matching (fields of repeated rows share their column's name).
  void typeNth(const Query& q, std::size_t n, const std::string& text) {
    // Several rows can share a label, so the row is picked by position and then addressed by its
    // own id, which is unambiguous. The bounds check comes first because an index past the end
    // would be undefined behaviour.
    auto all = h.ui->findAll(q);
    ASSERT_LT(n, all.size()) << q.describe();
    const std::string* fieldId = all[n]->attr("id");
    ASSERT_NE(fieldId, nullptr);
    h.ui->type(byId(*fieldId), text);
  }
  void clickNth(const Query& q, std::size_t n) {
    auto all = h.ui->findAll(q);
    ASSERT_LT(n, all.size()) << q.describe();
    // Buttons of repeated rows differ by their action and key, as the page reports them.
    ASSERT_FALSE(all[n]->disabled());
    // The event is sent by action name and key instead of through a query, since a query such as
    // the "Remove" button matches several rows. A button without a key sends an empty one. Sending
    // it this way does not consult the button's state, hence the disabled check above.
    const std::string* a = all[n]->attr("data-on-click");
    ASSERT_NE(a, nullptr);
    const std::string* k = all[n]->attr("data-key");
    h.ui->sendEvent("click", *a, k ? *k : "");
    h.ui->settle();
  }
  std::vector<json> posted() const {
    std::vector<json> out;
    // A request without a body is recorded as JSON null, so it still counts in posted().size() and
    // fails a comparison of its content instead of failing to parse.
    for (const auto& r : h.server.requestsTo("POST", "/api/tariff/versions")) out.push_back(json::parse(r.body.value_or("null")));
    return out;
  }
  std::size_t reads() const { return h.server.requestsTo("GET", "/api/tariff").size(); }
};

// ---- nothing published -----------------------------------------------------------------------------------

TEST_F(Tariff, NothingPublishedShowsTheNoticeAndTheDefaultsAndPublishesThem) {
  open(nothingPublished());
  EXPECT_EQ(textOf(byTestId("tariff-no-rate-card")),
            "No tariff published yet — the pay station can't charge until you publish one.");
  EXPECT_FALSE(exists(byTestId("tariff-side")));
  EXPECT_FALSE(exists(byTestId("tariff-increment-warning")));
  // The defaults come from defaultTariffForm(), as the answer has no active version to fill the
  // form from. There is also no list, because versionList() draws nothing for an empty one.
  EXPECT_EQ(value(byLabel("Currency")), "ALL");
  EXPECT_EQ(value(byLabel("Free entry grace (min)")), "15");
  EXPECT_EQ(value(byLabel("Billing increment (min)")), "60");
  EXPECT_EQ(value(byLabel("Lost-ticket fee")), "2000.00");
  EXPECT_EQ(value(byLabel("Exit walk-back grace (min)")), "15");
  EXPECT_EQ(values(byLabel("Band duration")), std::vector<std::string>{"1"});
  // There is one duration but two prices, since the last band is open-ended and shows the
  // "thereafter" text in place of a duration field.
  EXPECT_EQ(values(byLabel("Price / hour")), (std::vector<std::string>{"200.00", "100.00"}));
  EXPECT_EQ(textOf(byTestId("tariff-thereafter")), "thereafter (open-ended)");

  h.ui->click(byRole("button", "Publish new version"));
  h.advance(1);
  ASSERT_EQ(posted().size(), 1u);
  // Money is typed in major units and posted in minor ones: 2000.00 becomes 200000 and 200.00
  // becomes 20000. The blank daily cap goes out as null, and no "name" key appears because the
  // name field was left empty.
  EXPECT_EQ(posted()[0], json::parse(R"({"currency":"ALL","structure":{"gracePeriodEntryMin":15,"incrementMin":60,
      "lostTicketMinor":200000,"gracePeriodExitMin":15,"overstay":"reprice","dailyCapMinor":null,
      "blocks":[{"uptoMin":60,"priceMinorPerIncrement":20000},{"uptoMin":null,"priceMinorPerIncrement":10000}]}})"));
}

// ---- the active version and the list ------------------------------------------------------------------------

TEST_F(Tariff, TheActiveVersionIsSummarisedListedAndChoosingAnotherSendsNothing) {
  open(threeVersions());
  EXPECT_EQ(textOf(byTestId("tariff-summary")),
            "Winter — Active since 1 Dec 10:00 · 3 version(s) in history. Publishing creates a new version; past "
            "sessions keep their original pricing.");
  EXPECT_EQ(textOf(byText("Published versions")), "Published versions");
  // Named: the name, then the date and the currency; unnamed: the date, then the currency alone.
  EXPECT_EQ(texts(byTestId("tariff-version")),
            (std::vector<std::string>{"Winteractive1 Dec 10:00 · EUR", "1 Jun 08:30EUR", "First5 Mar 2024 09:00 · ALL"}));
  EXPECT_EQ(count(byTestId("tariff-active-badge")), 1u);
  auto entries = h.ui->findAll(byTestId("tariff-version"));
  EXPECT_EQ(*entries[0]->attr("aria-pressed"), "true");
  EXPECT_EQ(values(byLabel("Price / hour")), (std::vector<std::string>{"2.50", "1.00"}));
  EXPECT_EQ(value(byLabel("Free entry grace (min)")), "10");
  // Counts every request so far, not just tariff readings, so that the comparison at the end would
  // catch choosing a version sending anything at all.
  const std::size_t sentBefore = h.server.requests().size();

  clickNth(byTestId("tariff-version"), 1);
  EXPECT_EQ(values(byLabel("Price / hour")), (std::vector<std::string>{"3.00", "1.00"}));
  // The buttons are looked up again because choosing rendered the page anew, and the earlier
  // result describes the page before the click.
  entries = h.ui->findAll(byTestId("tariff-version"));
  EXPECT_EQ(*entries[1]->attr("aria-pressed"), "true");
  EXPECT_EQ(*entries[0]->attr("aria-pressed"), "false");
  // A stepped version in ALL.
  clickNth(byTestId("tariff-version"), 2);
  EXPECT_EQ(value(byLabel("Currency")), "ALL");
  // The stored step of 60 minutes and 20000 minor units comes back as 1 hour and 200.00. The
  // fields carry different labels here because this version loads in the stepped mode and not as a
  // ladder.
  EXPECT_EQ(values(byLabel("Up to")), std::vector<std::string>{"1"});
  EXPECT_EQ(values(byLabel("Total price")), std::vector<std::string>{"200.00"});

  EXPECT_EQ(reads(), 1u);
  EXPECT_EQ(h.server.requests().size(), sentBefore);
}

// ---- publishing -----------------------------------------------------------------------------------------------

TEST_F(Tariff, PublishingSendsTheFormOnceThenReadsAgainMovesTheBadgeAndEmptiesTheName) {
  // The second reading returns the same three versions with v4 put in front and made active, as a
  // server would answer after accepting the publication.
  json after = threeVersions();
  json v4 = version("v4", "Summer 2026", "2025-12-15T12:00:00Z", eurLadder(275));
  after["active"] = v4;
  after["versions"].insert(after["versions"].begin(), v4);
  h.server.onSequence("GET", "/api/tariff",
                      {ScriptedAnswer::json(200, threeVersions()), ScriptedAnswer::json(200, after)});
  // The answer must still be outstanding while the busy label and the repeated clicks are checked;
  // the later advance of 300 lets it arrive together with the reading that follows.
  h.server.on("POST", "/api/tariff/versions", ScriptedAnswer::json(201, {{"id", "v4"}}, 200));
  openAsScripted();

  typeNth(byLabel("Price / hour"), 0, "2.675");
  h.ui->type(byLabel("Version name (optional), e.g. Summer 2026"), "  Summer 2026 ");
  h.ui->click(byRole("button", "Publish new version"));
  EXPECT_TRUE(h.ui->isDisabled(byRole("button", "Publishing…")));
  h.ui->click(byRole("button", "Publishing…"));  // a double click
  // This reaches publish() by its action name whatever the button shows, so it exercises the
  // publishing_ check and not just the disabled attribute.
  h.ui->sendEvent("click", "tariffView.publish");  // ... reaching a page not yet repainted
  h.ui->settle();
  h.advance(300);

  ASSERT_EQ(posted().size(), 1u);
  // The typed 2.675 is 267.5 minor units and goes out as 268, so half a unit rounds up. The spaces
  // around the version name are trimmed, and the fields that were not touched keep the values of
  // v3.
  EXPECT_EQ(posted()[0], json::parse(R"({"currency":"EUR","name":"Summer 2026","structure":{"gracePeriodEntryMin":10,
      "incrementMin":60,"lostTicketMinor":2000,"gracePeriodExitMin":15,"overstay":"reprice","dailyCapMinor":null,
      "blocks":[{"uptoMin":60,"priceMinorPerIncrement":268},{"uptoMin":null,"priceMinorPerIncrement":100}]}})"));
  EXPECT_EQ(reads(), 2u);
  EXPECT_EQ(textOf(byTestId("tariff-ok")), "New tariff version published — it's now the active rate.");
  EXPECT_EQ(value(byLabel("Version name (optional), e.g. Summer 2026")), "");
  // The form keeps what was edited; the new version is the active and selected one.
  EXPECT_EQ(values(byLabel("Price / hour")), (std::vector<std::string>{"2.675", "1.00"}));
  auto entries = h.ui->findAll(byTestId("tariff-version"));
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0]->textContent(), "Summer 2026active15 Dec 12:00 · EUR");
  EXPECT_EQ(*entries[0]->attr("aria-pressed"), "true");
  EXPECT_EQ(count(byTestId("tariff-active-badge")), 1u);
  EXPECT_FALSE(h.ui->isDisabled(byRole("button", "Publish new version")));
  EXPECT_NE(textOf(byTestId("tariff-summary")).find("4 version(s)"), std::string::npos);

  // Choosing a version clears the status line.
  clickNth(byTestId("tariff-version"), 1);
  EXPECT_FALSE(exists(byTestId("tariff-ok")));
}

TEST_F(Tariff, ARefusalStandsInPlaceWithItsProblemsAndKeepsTheFormAndName) {
  struct Case {
    json answer;
    std::string shown;
  };
  // Problems are appended after a colon and joined with semicolons. An empty list and a missing
  // one both give the bare error with no trailing colon.
  const Case cases[] = {
      {{{"error", "Tariff refused"}, {"problems", {"incrementMin must be at least 1", "<b>blocks</b> out of order"}}},
       "Tariff refused: incrementMin must be at least 1; <b>blocks</b> out of order"},
      {{{"error", "Forbidden"}, {"problems", json::array()}}, "Forbidden"},
      {{{"error", "Forbidden"}}, "Forbidden"},
  };
  for (const auto& c : cases) {
    // A new harness for each case keeps the typed name, the status and the request counts of one
    // refusal out of the next.
    AppHarness fresh;
    fresh.server.on("GET", "/api/tariff", ScriptedAnswer::json(200, threeVersions()));
    fresh.server.on("POST", "/api/tariff/versions", ScriptedAnswer::json(422, c.answer));
    fresh.startSignedIn(AppHarness::user({"tariff:read"}, {"parking"}, {{"language", "en"}}));
    fresh.navigate("/setup/tariff");
    // An increment of 0 is sent as typed: the page does not refuse it, and the judgement comes
    // from the server's answer.
    fresh.ui->type(byLabel("Billing increment (min)"), "0");
    fresh.ui->type(byLabel("Version name (optional), e.g. Summer 2026"), "Try");
    fresh.ui->click(byRole("button", "Publish new version"));
    fresh.advance(1);
    EXPECT_EQ(fresh.ui->textOf(byTestId("tariff-error")), c.shown);
    EXPECT_EQ(fresh.ui->valueOf(byLabel("Version name (optional), e.g. Summer 2026")), "Try");
    EXPECT_EQ(fresh.ui->valueOf(byLabel("Billing increment (min)")), "0");
    // One reading means the refusal did not trigger a reload; load(true) runs only on the success
    // path.
    EXPECT_EQ(fresh.server.requestsTo("GET", "/api/tariff").size(), 1u);
    EXPECT_FALSE(fresh.ui->exists(byTestId("tariff-ok")));
    // Markup from the server is text.
    EXPECT_EQ(fresh.fakePage.pageHtml().find("<b>blocks"), std::string::npos);
    // This harness is outside the fixture, so TearDown does not reach it, and the same order of ui
    // then app is repeated here.
    fresh.ui.reset();
    fresh.app.reset();
  }
}

TEST_F(Tariff, APublicationStandsWhenTheReadingAfterItFails) {
  // The first reading succeeds and the second, which only the publication triggers, fails, so the
  // load error below can come from nothing else.
  h.server.onSequence("GET", "/api/tariff",
                      {ScriptedAnswer::json(200, threeVersions()), ScriptedAnswer::json(503, {{"error", "Server busy"}})});
  h.server.on("POST", "/api/tariff/versions", ScriptedAnswer::json(201, {{"id", "v4"}}));
  openAsScripted();
  h.ui->type(byLabel("Version name (optional), e.g. Summer 2026"), "Spring");
  h.ui->click(byRole("button", "Publish new version"));
  h.advance(2'000);
  EXPECT_EQ(posted().size(), 1u);
  // Both messages show at once because the outcome of the publication and the error of the reading
  // are held in separate members. The name is emptied before the second reading starts, so its
  // failure cannot bring the name back.
  EXPECT_EQ(textOf(byTestId("tariff-ok")), "New tariff version published — it's now the active rate.");
  EXPECT_EQ(textOf(byTestId("tariff-load-error")), "Server busy");
  EXPECT_EQ(value(byLabel("Version name (optional), e.g. Summer 2026")), "");
  EXPECT_EQ(posted().size(), 1u);
}

TEST_F(Tariff, AFailedFirstReadingStandsBesideThePublishButton) {
  h.server.on("GET", "/api/tariff", ScriptedAnswer::json(500, {{"error", "Database down"}}));
  openAsScripted();
  // With an error and no tariff the view leaves its loading state and draws the full layout. The
  // editor then holds the default form, hence the currency ALL.
  EXPECT_EQ(textOf(byTestId("tariff-load-error")), "Database down");
  EXPECT_TRUE(exists(byRole("button", "Publish new version")));
  EXPECT_EQ(value(byLabel("Currency")), "ALL");
}

// ---- the editor's rules ---------------------------------------------------------------------------------------

TEST_F(Tariff, TheIncrementDecidesTheWarningTheLabelsAndThePerHourEquivalent) {
  struct Case {
    const char* typed;
    const char* warning;  // empty: none
    const char* priceColumn;
    const char* flatMode;
    const char* equivalent;  // beside a price of 0.50; empty: none
  };
  // The equivalent is the price times the increments in an hour: 0.50 per 15 minutes is 4 × 0.50 =
  // 2.00. For labels and equivalents 0 and blank count as 60, so there is no warning, while -3
  // counts as 1 and gives 60 × 0.50 = 30.00.
  const Case cases[] = {
      {"15",
       "Careful: the billing increment is 15 min — every price below is charged per started 15 minutes, NOT per hour.",
       "Price / 15 min", "Flat price / 15 min", "= 2.00 / hour"},
      {"0", "", "Price / hour", "Flat price / hour", ""},
      {"", "", "Price / hour", "Flat price / hour", ""},
      {"-3", "Careful: the billing increment is 1 min — every price below is charged per started 1 minutes, NOT per hour.",
       "Price / 1 min", "Flat price / 1 min", "= 30.00 / hour"},
  };
  open(nothingPublished());
  for (const auto& c : cases) {
    // The increment has to be typed before the price, because the price field is found by a label
    // that changes with it. The cases share one page, so each starts from what the previous one
    // left.
    h.ui->type(byLabel("Billing increment (min)"), c.typed);
    typeNth(byLabel(c.priceColumn), 0, "0.50");
    EXPECT_EQ(exists(byTestId("tariff-increment-warning")), *c.warning != '\0') << c.typed;
    if (*c.warning) {
      EXPECT_EQ(textOf(byTestId("tariff-increment-warning")), c.warning);
    }
    EXPECT_TRUE(exists(byRole("button", c.flatMode))) << c.typed;
    EXPECT_EQ(h.ui->findAll(byText(c.priceColumn)).front()->tag(), "th") << c.typed;
    // Only the first entry is compared, as the open band's own price gets an equivalent too.
    const auto shown = texts(byTestId("tariff-per-hour"));
    if (*c.equivalent) {
      ASSERT_FALSE(shown.empty()) << c.typed;
      EXPECT_EQ(shown.front(), c.equivalent);
    } else {
      EXPECT_TRUE(shown.empty()) << c.typed;
    }
  }
  // Only a whole number above 0 gets an equivalent.
  h.ui->type(byLabel("Billing increment (min)"), "30");
  for (const char* price : {"0", "abc", "1.5x", "-2"}) {
    typeNth(byLabel("Price / 30 min"), 0, price);
    // The second band is changed as well, since its default of 100.00 would otherwise show an
    // equivalent and hide the result being checked.
    typeNth(byLabel("Price / 30 min"), 1, price);
    EXPECT_FALSE(exists(byTestId("tariff-per-hour"))) << price;
  }
  // What is saved is still the text as typed.
  h.ui->type(byLabel("Billing increment (min)"), "-3");
  h.ui->click(byRole("button", "Publish new version"));
  h.advance(1);
  ASSERT_EQ(posted().size(), 1u);
  // Display and storage part here: the labels treated -3 as 1 minute, but the number posted is the
  // -3 that was typed.
  EXPECT_EQ(posted()[0]["structure"]["incrementMin"], -3);
}

TEST_F(Tariff, BandsAndStepsAreAddedAndRemovedByTheirRules) {
  // The open-ended band has no Remove button, so a ladder can shrink to that one band and never to
  // nothing.
  open(nothingPublished());
  // Two bands: only the first can go.
  EXPECT_EQ(count(byRole("button", "Remove")), 1u);
  h.ui->click(byRole("button", "Remove"));
  EXPECT_EQ(count(byRole("button", "Remove")), 0u);
  EXPECT_EQ(values(byLabel("Price / hour")), std::vector<std::string>{"100.00"});
  EXPECT_TRUE(values(byLabel("Band duration")).empty());
  // Adding inserts 1 hour at 0.00 above the open-ended band.
  h.ui->click(byRole("button", "+ Add block"));
  EXPECT_EQ(values(byLabel("Band duration")), std::vector<std::string>{"1"});
  EXPECT_EQ(values(byLabel("Price / hour")), (std::vector<std::string>{"0.00", "100.00"}));
  typeNth(byLabel("Band duration"), 0, "2");
  h.ui->click(byRole("button", "+ Add block"));
  // The new band goes directly above the open one and below the existing 2-hour band, so the order
  // is 2, 1, then open.
  EXPECT_EQ(values(byLabel("Band duration")), (std::vector<std::string>{"2", "1"}));
  h.ui->type(byLabel("Daily cap (blank = none)"), "12,00");

  // Stepped: rows removable while more than one.
  h.ui->click(byRole("button", "By duration (up-to)"));
  EXPECT_EQ(textOf(byTestId("tariff-steps")).find("Up to"), 0u);
  EXPECT_EQ(values(byLabel("Up to")), (std::vector<std::string>{"1", "3"}));
  h.ui->click(byRole("button", "+ Add row"));
  // A new row starts with a blank limit and 0.00, unlike a new band, which starts at 1 hour.
  EXPECT_EQ(values(byLabel("Up to")), (std::vector<std::string>{"1", "3", ""}));
  EXPECT_EQ(values(byLabel("Total price")), (std::vector<std::string>{"200.00", "500.00", "0.00"}));
  EXPECT_EQ(count(byRole("button", "Remove")), 3u);
  // Removing the first row twice leaves the blank one that was added last. With a single row left
  // the Remove button disappears, so the table cannot become empty.
  clickNth(byRole("button", "Remove"), 0);
  clickNth(byRole("button", "Remove"), 0);
  EXPECT_EQ(values(byLabel("Up to")), std::vector<std::string>{""});
  EXPECT_EQ(count(byRole("button", "Remove")), 0u);

  // Switching back loses nothing.
  h.ui->click(byRole("button", "Hourly ladder"));
  // The bands and the cap were typed before the switch to steps, and they return unchanged because
  // each mode keeps its own values in the form.
  EXPECT_EQ(values(byLabel("Band duration")), (std::vector<std::string>{"2", "1"}));
  EXPECT_EQ(value(byLabel("Daily cap (blank = none)")), "12,00");
  h.ui->click(byRole("button", "Publish new version"));
  h.advance(1);
  ASSERT_EQ(posted().size(), 1u);
  // Durations are lengths, while the posted limits are counted from the start: 2 hours gives 120
  // and the 1 hour after it gives 120 + 60 = 180.
  EXPECT_EQ(posted()[0]["structure"]["blocks"], json::parse(R"([{"uptoMin":120,"priceMinorPerIncrement":0},
      {"uptoMin":180,"priceMinorPerIncrement":0},{"uptoMin":null,"priceMinorPerIncrement":10000}])"));
  // A cap that cannot be read as an amount is posted as the text itself instead of being dropped
  // or turned into null, which would mean no cap.
  EXPECT_EQ(posted()[0]["structure"]["dailyCapMinor"], "12,00");
}

TEST_F(Tariff, ModesOfferedDifferForTheBaseRateAndTiers) {
  open(nothingPublished());
  EXPECT_FALSE(exists(byRole("button", "Window package (one total)")));
  EXPECT_EQ(h.ui->find(byTestId("tariff-tiers"))->hasAttr("open"), false);
  h.ui->click(byRole("button", "+ Add tier"));
  EXPECT_TRUE(h.ui->find(byTestId("tariff-tiers"))->hasAttr("open"));
  // The base rate's mode buttons come first and the tier's second. A package total is offered only
  // for a tier, and pricing by duration only for the base rate.
  const auto* tierModes = h.ui->findAll(byTestId("tariff-modes")).at(1);
  EXPECT_EQ(tierModes->textContent(), "Hourly ladderFlat price / hourWindow package (one total)");
  EXPECT_EQ(h.ui->findAll(byTestId("tariff-modes")).at(0)->textContent(),
            "Hourly ladderFlat price / hourBy duration (up-to)");
  // A new tier in the form's currency: one open band at the thereafter price, priority 10.
  EXPECT_EQ(values(byLabel("Price / hour")), (std::vector<std::string>{"200.00", "100.00", "100.00"}));
  EXPECT_EQ(value(byLabel("Priority")), "10");
  h.ui->click(byRole("button", "Window package (one total)"));
  EXPECT_TRUE(exists(byText(
      "ONE total for any presence inside this tier's window — leaving earlier costs the same. Touching the window on two "
      "different nights charges the package twice (once per night). Hours outside the window are priced by the base rate.")));
  h.ui->type(byLabel("Package total"), "8.00");

  // A stepped base with tiers warns and still publishes.
  h.ui->click(byRole("button", "By duration (up-to)"));
  EXPECT_TRUE(exists(byTestId("tariff-stepped-conflict")));
  EXPECT_FALSE(h.ui->isDisabled(byRole("button", "Publish new version")));
  h.ui->click(byRole("button", "Publish new version"));
  h.advance(1);
  ASSERT_EQ(posted().size(), 1u);
  // Once a tier exists, the base rate is posted under defaultCard and the tiers under
  // windowedCards; without tiers the same fields sit directly in the structure. The package total
  // of 8.00 goes out as 800.
  EXPECT_EQ(posted()[0]["structure"]["defaultCard"]["steps"].size(), 2u);
  EXPECT_EQ(posted()[0]["structure"]["windowedCards"][0]["packageMinor"], 800);
  // Removing the tier removes the warning.
  clickNth(byRole("button", "Remove"), h.ui->findAll(byRole("button", "Remove")).size() - 1);
  EXPECT_FALSE(exists(byTestId("tariff-stepped-conflict")));
  EXPECT_FALSE(exists(byTestId("tariff-tier")));
}

TEST_F(Tariff, TheCurrencyChoiceKeepsAnotherCodeAndOnlySetsTheDefaultsOfNewTiers) {
  json answer = threeVersions();
  // The padded lower-case code checks that the form trims and upper-cases what it reads, and that
  // a code outside the three standard choices is still offered.
  answer["active"]["currency"] = " gbp ";
  answer["versions"][0]["currency"] = " gbp ";
  open(answer);
  EXPECT_EQ(value(byLabel("Currency")), "GBP");
  EXPECT_EQ(h.ui->get(byLabel("Currency")).textContent(), "ALLEURUSDGBP");
  h.ui->change(byLabel("Currency"), "ALL");
  // GBP was listed only because it was the current value, so it leaves the choices once another
  // currency is picked.
  EXPECT_EQ(h.ui->get(byLabel("Currency")).textContent(), "ALLEURUSD");
  EXPECT_EQ(values(byLabel("Price / hour")), (std::vector<std::string>{"2.50", "1.00"}));
  h.ui->click(byRole("button", "+ Add tier"));
  // Changing the currency converts nothing: 2.50 and 1.00 stay as they were, and only the tier
  // added afterwards starts from the default for ALL, 100.00.
  EXPECT_EQ(values(byLabel("Price / hour")), (std::vector<std::string>{"2.50", "1.00", "100.00"}));
  h.ui->click(byRole("button", "Publish new version"));
  h.advance(1);
  ASSERT_EQ(posted().size(), 1u);
  EXPECT_EQ(posted()[0]["currency"], "ALL");
}

TEST_F(Tariff, DaysAreOfferedMondayFirstAndSavedInOrder) {
  open(nothingPublished());
  h.ui->click(byRole("button", "+ Add tier"));
  EXPECT_NE(textOf(byTestId("tariff-tier")).find("MonTueWedThuFriSatSun"), std::string::npos);
  // Monday is ticked before Sunday, yet the days are posted as 0 and 1, Sunday being 0, so the
  // order comes from the day numbers and not from the clicks. Saturday is ticked and cleared again
  // and must leave no trace.
  h.ui->change(byLabel("Mon"), "true");
  h.ui->change(byLabel("Sun"), "true");
  h.ui->change(byLabel("Sat"), "true");
  h.ui->change(byLabel("Sat"), "false");
  EXPECT_TRUE(h.ui->get(byLabel("Mon")).hasAttr("checked"));
  EXPECT_FALSE(h.ui->get(byLabel("Sat")).hasAttr("checked"));
  h.ui->type(byLabel("Hours"), "22:00");  // the from field; the to field alone writes nothing
  h.ui->type(byLabel("Category"), "  bus ");
  h.ui->click(byRole("button", "Publish new version"));
  h.advance(1);
  ASSERT_EQ(posted().size(), 1u);
  // Only one of the two hours was filled in, and the window then holds the days alone, with no
  // half-open time range.
  EXPECT_EQ(posted()[0]["structure"]["windowedCards"][0]["window"], json({{"dow", {0, 1}}}));
  EXPECT_EQ(posted()[0]["structure"]["windowedCards"][0]["category"], "bus");
  // Nothing was typed as the tier's name, and it goes out as "tier".
  EXPECT_EQ(posted()[0]["structure"]["windowedCards"][0]["name"], "tier");
}

TEST(TariffHours, CrossingMidnight) {
  struct Case {
    const char* from;
    const char* to;
    bool crosses;
  };
  // Two proper times compare as times, so 9:00 to 10:00 does not cross although "9" sorts after
  // "1" as text. Equal times count as crossing, a blank on either side never does, and anything
  // else falls back to comparing text, which is why "9:00" to "10:0" crosses.
  const Case cases[] = {
      {"22:00", "06:00", true}, {"06:00", "22:00", false}, {"9:00", "10:00", false}, {"10:00", "9:00", true},
      {"22:00", "22:00", true}, {"22:00", "", false},      {"", "06:00", false},     {"x", "a", true},
      {"9:00", "10:0", true},  // not both H:MM: compared as texts
  };
  for (const auto& c : cases) EXPECT_EQ(crossesMidnight(c.from, c.to), c.crosses) << c.from << " → " << c.to;
}

TEST_F(Tariff, TheOvernightNoteFollowsTheHours) {
  open(nothingPublished());
  h.ui->click(byRole("button", "+ Add tier"));
  // Both hour fields share one label, so their ids are taken once, "from" first and "to" second,
  // and used to type into each separately.
  auto hours = h.ui->findAll(byLabel("Hours"));
  ASSERT_EQ(hours.size(), 2u);
  const std::string from = *hours[0]->attr("id");
  const std::string to = *hours[1]->attr("id");
  EXPECT_EQ(*hours[0]->attr("placeholder"), "22:00");
  EXPECT_EQ(*hours[1]->attr("placeholder"), "06:00");
  h.ui->type(byId(from), "22:00");
  h.ui->type(byId(to), "06:00");
  EXPECT_EQ(textOf(byTestId("tariff-overnight")), "(crosses midnight)");
  // The pair 9:00 and 10:00 would still show the note if the hours were compared as text, so this
  // also covers the time comparison on the page.
  h.ui->type(byId(from), "9:00");
  h.ui->type(byId(to), "10:00");
  EXPECT_FALSE(exists(byTestId("tariff-overnight")));
}

TEST_F(Tariff, AlbanianNamesTheModesAsItsWarningQuotesThem) {
  h.server.on("GET", "/api/tariff", ScriptedAnswer::json(200, nothingPublished()));
  h.startSignedIn(AppHarness::user({"tariff:read"}, {"parking"}, {{"language", "sq"}}));
  h.navigate("/setup/tariff");
  EXPECT_EQ(h.ui->findAll(byTestId("tariff-modes")).at(0)->textContent(),
            "Shkallë orëshÇmim fiks / orëSipas kohëzgjatjes (deri-në)");
  h.ui->click(byRole("button", "+ Shto nivel"));
  EXPECT_NE(h.ui->textOf(byTestId("tariff-tier")).find("HënMarMërEnjPreShtDie"), std::string::npos);
  h.ui->click(byRole("button", "Sipas kohëzgjatjes (deri-në)"));
  const std::string warning = h.ui->textOf(byTestId("tariff-stepped-conflict"));
  // The warning names the modes in quotes, so a change to a button's wording has to be made in the
  // warning as well; this loop fails if the two drift apart.
  for (const char* mode : {"'Shkallë orësh'", "'Çmim fiks / orë'", "'Sipas kohëzgjatjes (deri-në)'"})
    EXPECT_NE(warning.find(mode), std::string::npos) << mode;
}

// ---- what the server may send -------------------------------------------------------------------------------

// A keystroke in one tier sends that tier alone; what every tier shows still follows the increment,
// a removal and the language.
TEST_F(Tariff, AKeystrokeInATierSendsThatTierAloneAndTheOthersFollowTheForm) {
  // All three tiers have a flat price, so each one contributes a single price field, and its label
  // follows the billing increment.
  json tiers = json::array();
  for (const char* name : {"Early", "Day", "Late"}) tiers.push_back({{"name", name}, {"priority", 10}, {"flatMinor", 150}});
  json structure = {{"incrementMin", 60}, {"defaultCard", {{"blocks", {{{"uptoMin", nullptr}, {"priceMinorPerIncrement", 100}}}}}},
                    {"windowedCards", tiers}};
  json active = version("t", "Tiers", "2025-12-01T10:00:00Z", structure);
  open({{"active", active}, {"versions", {active}}});
  ASSERT_EQ(count(byTestId("tariff-tier")), 3u);

  h.ui->type(byId("tv-tier1-name"), "Daytime");
  ASSERT_FALSE(h.fakePage.renders.empty());
  // Only the last render sent to the page is examined. The one part in it is the edited tier,
  // numbered from 0, so "Day" is tier 1.
  EXPECT_EQ(ui::testing::FakePage::partIds(h.fakePage.renders.back()), std::vector<std::string>{"tv-tier-1"});

  struct Case {
    const char* step;
    std::function<void()> act;
    const char* priceLabel;
    std::vector<std::string> names;
  };
  // The steps build on one another on the same page, so their order matters. The base rate has a
  // single open band without a Remove button, which makes the first Remove on the page that of the
  // tier "Early".
  const Case cases[] = {
      {"increment", [&] { h.ui->type(byLabel("Billing increment (min)"), "15"); }, "Price / 15 min", {"Early", "Daytime", "Late"}},
      {"removal", [&] { clickNth(byRole("button", "Remove"), 0); }, "Price / 15 min", {"Daytime", "Late"}},
      {"back to an hour", [&] { h.ui->type(byLabel("Billing increment (min)"), "60"); }, "Price / hour", {"Daytime", "Late"}},
  };
  for (const auto& c : cases) {
    c.act();
    EXPECT_EQ(count(byTestId("tariff-tier")), c.names.size()) << c.step;
    // Every tier's flat price is labelled by the increment (the base rate's ladder is its first).
    EXPECT_EQ(values(byLabel(c.priceLabel)).size(), c.names.size() + 1) << c.step;
    EXPECT_EQ(values(byLabel("Name")), c.names) << c.step;
  }
}

TEST_F(Tariff, WrongTypesMarkupAndLargeTariffsRender) {
  json tiers = json::array();
  for (int i = 0; i < 50; ++i)
    tiers.push_back({{"name", "Tier " + std::to_string(i)}, {"priority", i}, {"flatMinor", 100 + i}});
  const std::string longName(10'000, 'N');
  // The increment is text and the bands are not a list, yet the view must still render; 50 tiers
  // and a name of 10,000 characters test size at the same time.
  json structure = {{"incrementMin", "sixty"}, {"defaultCard", {{"blocks", "none"}}}, {"windowedCards", tiers}};
  json active = version("big", longName, "not a date", structure);
  json answer = {{"active", active},
                 {"versions", {active, version("x", "<img src=x onerror=alert(1)>", "2025-01-01T00:00:00Z", json::array()),
                               json{{"name", "no id"}}, 5}}};
  open(answer);
  EXPECT_EQ(count(byTestId("tariff-tier")), 50u);
  // Four entries were sent but two are listed: the one without an id and the bare number 5 are
  // dropped, while the version whose structure is an empty list stays.
  EXPECT_EQ(count(byTestId("tariff-version")), 2u);
  // A date that cannot be parsed is shown as a dash, and the rest of the summary line is
  // unaffected.
  EXPECT_NE(textOf(byTestId("tariff-summary")).find(longName + " — Active since —"), std::string::npos);
  EXPECT_EQ(value(byLabel("Billing increment (min)")), "");
  // A ladder without bands is one open band at 0.00; the tiers' flat prices follow.
  EXPECT_EQ(h.ui->findAll(byTestId("tariff-band")).size(), 1u);
  EXPECT_EQ(values(byLabel("Price / hour")).front(), "0.00");
  // The last tier has a flat price of 100 + 49 = 149 minor units, shown as 1.49. The label says
  // "hour" because the unreadable increment leaves its field blank, and a blank counts as 60.
  EXPECT_EQ(values(byLabel("Price / hour")).back(), "1.49");
  EXPECT_TRUE(exists(byText("<img src=x onerror=alert(1)>")));
  // The name is found as text on the page, while the page's HTML does not contain it as a tag, so
  // it was escaped on the way out.
  EXPECT_EQ(h.fakePage.pageHtml().find("<img src=x"), std::string::npos);

  // Versions that are not a list.
  AppHarness other;
  // An active version that is a string counts as none, which brings up the notice, and an object
  // in place of the list counts as an empty list, which leaves out the side panel.
  other.server.on("GET", "/api/tariff", ScriptedAnswer::json(200, {{"active", "v1"}, {"versions", {{"id", "v1"}}}}));
  other.startSignedIn(AppHarness::user({"tariff:read"}, {"parking"}, {{"language", "en"}}));
  other.navigate("/setup/tariff");
  EXPECT_TRUE(other.ui->exists(byTestId("tariff-no-rate-card")));
  EXPECT_FALSE(other.ui->exists(byTestId("tariff-side")));
  other.ui.reset();
  other.app.reset();
}

}  // namespace
}  // namespace tariff
