/*
 * Drives the Lab through the whole app against a scripted server and a virtual clock, and checks
 * both what is on screen and what was sent. The fixture scripts the usual answers before the page
 * opens; a test replaces one by scripting the same method and path again, before the step that
 * triggers the request. Time moves only through advance(), so a long scripted delay keeps a
 * simulation open while the test changes the choice, publishes or edits. Raw events stand in for
 * clicks on controls that are disabled or behind a dialog.
 */
#include "tariff/tariff_lab_view.hpp"

#include <gtest/gtest.h>

#include "frame/testing/app_harness.hpp"
#include "tariff/draft_dialog.hpp"
#include "frame/testing/zone_scope.hpp"
#include "ui/testing/element_query.hpp"

namespace tariff {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using frame::testing::ZoneScope;
using nlohmann::json;
using namespace ui::testing;

// A first hour at the given price, then 100 for each further hour without end. With 200 as the
// first price, 180 minutes cost 200 + 2 × 100 = 400, the amount simulation() answers.
json ladder(int firstMinor) {
  return {{"gracePeriodEntryMin", 15}, {"incrementMin", 60}, {"lostTicketMinor", 2000}, {"gracePeriodExitMin", 15},
          {"overstay", "reprice"}, {"dailyCapMinor", nullptr},
          {"blocks", {{{"uptoMin", 60}, {"priceMinorPerIncrement", firstMinor}}, {{"uptoMin", nullptr}, {"priceMinorPerIncrement", 100}}}}};
}

// The active version also stands first in the versions, as the page must list it once only. The
// last version has no name and another currency, and its id holds a slash.
json tariffAnswer() {
  const json active = {{"id", "v3"}, {"name", "Winter"}, {"effectiveFrom", "2025-12-01T08:00:00Z"}, {"currency", "EUR"},
                       {"structure", ladder(200)}};
  return {{"active", active},
          {"versions",
           {active,
            {{"id", "v2"}, {"name", "Summer"}, {"effectiveFrom", "2025-06-01T08:00:00Z"}, {"currency", "EUR"}, {"structure", ladder(150)}},
            {{"id", "v/1"}, {"name", nullptr}, {"effectiveFrom", "2024-03-05T09:30:00Z"}, {"currency", "USD"}, {"structure", ladder(100)}}}}};
}

// A stored structure the form could not give back as it is (a zone, an unknown member): what is
// priced and published must be this, never the structure of a form.
json nightStructure() {
  return {{"version", 2}, {"tz", "Europe/Tirane"}, {"gracePeriodEntryMin", 10}, {"incrementMin", 30},
          {"lostTicketMinor", 2500}, {"gracePeriodExitMin", 15}, {"overstay", "reprice"}, {"note", "kept"},
          {"defaultCard", {{"name", "default"}, {"priority", 0}, {"blocks", {{{"uptoMin", nullptr}, {"priceMinorPerIncrement", 120}}}}}},
          {"windowedCards",
           {{{"name", "Night"}, {"priority", 10}, {"packageMinor", 800},
             {"window", {{"fromHour", "22:00"}, {"toHour", "06:00"}}}}}}};
}

// The first draft's id needs escaping in a path (d%2F1), and its lower-case currency would show up
// any normalising on the way to the screen or back to the server.
json draftsAnswer() {
  return {{"drafts",
           {{{"id", "d/1"}, {"name", "Night package"}, {"currency", "eur"}, {"structure", nightStructure()},
             {"updatedAt", "2025-12-14T17:45:00Z"}},
            {{"id", "d2"}, {"name", "Lek proposal"}, {"currency", "ALL"}, {"structure", ladder(20000)},
             {"updatedAt", "2025-12-10T08:00:00Z"}}}}};
}

// The parts agree with each other: 1 × 200 and 2 × 100 make the total of 400. Only the second band
// names a card, so both forms of a row are covered.
json simulation(json extra = json::object()) {
  json s = {{"currency", "EUR"},
            {"pricing",
             {{"amountMinor", 400}, {"periodStart", "2025-12-15T09:00:00.000Z"}, {"overstay", false}, {"withinGrace", false},
              {"graceExpiresAt", "2025-12-15T12:15:00.000Z"}}},
            {"breakdown",
             {{"rawMinutes", 180}, {"billedMinutes", 180}, {"incrementMin", 60}, {"totalMinor", 400},
              {"items",
               {{{"kind", "band"}, {"fromMin", 0}, {"toMin", 60}, {"increments", 1}, {"unitMinor", 200}, {"amountMinor", 200}},
                {{"kind", "band"}, {"fromMin", 60}, {"toMin", 180}, {"increments", 2}, {"unitMinor", 100}, {"amountMinor", 200},
                 {"card", "default"}}}}}},
            {"curve",
             {{{"minutes", 30}, {"amountMinor", 200}}, {{"minutes", 90}, {"amountMinor", 300}},
              {{"minutes", 120}, {"amountMinor", 300}}, {{"minutes", 180}, {"amountMinor", 400}},
              {{"minutes", 2880}, {"amountMinor", 4800}}}}};
  // Members of extra replace whole top-level members; nothing is merged below that. Passing a
  // currency leaves pricing, breakdown and curve as they are.
  for (auto it = extra.begin(); it != extra.end(); ++it) s[it.key()] = it.value();
  return s;
}

struct Lab : ::testing::Test {
  // Declared before the harness, so it is built first and destroyed last. In UTC the times
  // expected on screen equal those in the JSON.
  ZoneScope zone{"UTC"};
  AppHarness h;

  // The last number of an answer is its delay in virtual milliseconds: 20 for the lists and 30 for
  // a simulation, both well within the 100 that open() and priceAndWait() let pass.
  void SetUp() override {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h.server.on("GET", "/api/tariff", ScriptedAnswer::json(200, tariffAnswer(), 20));
    h.server.on("GET", "/api/tariff/drafts", ScriptedAnswer::json(200, draftsAnswer(), 20));
    h.server.on("POST", "/api/tariff/simulate", ScriptedAnswer::json(200, simulation(), 30));
  }
  void TearDown() override {
    h.ui.reset();
    h.app.reset();
  }
  // A failed ASSERT in here leaves only this helper, not the test that called it, so the checks
  // after open() still run and fail in their turn.
  void open() {
    h.startSignedIn(AppHarness::user({"tariff:read", "site:update"}, {"parking"}, {{"language", "en"}}));
    h.navigate("/setup/tariff/lab");
    h.advance(100);
    ASSERT_TRUE(h.ui->exists(byTestId("lab-view"))) << h.ui->screenText();
  }
  // The bodies come in the order they were sent, so back() is the latest one. A request without a
  // body counts as JSON null.
  std::vector<json> sent(const std::string& method, const std::string& path) const {
    std::vector<json> out;
    for (const auto& r : h.server.requestsTo(method, path)) out.push_back(json::parse(r.body.value_or("null")));
    return out;
  }
  std::string text(const std::string& testId) const { return h.ui->textOf(byTestId(testId)); }
  // The side column's entry whose first line is `name`.
  const ui::Element* entry(const std::string& name) const {
    // Matching goes by the name element alone, as the entry's full text also runs into its date
    // and currency. Each entry must hold such an element, since the first is taken unchecked.
    for (const auto* e : withClass(h.ui->get(byTestId("lab-side")), "lab-entry"))
      if (withClass(*e, "lab-entry-name").front()->textContent() == name) return e;
    return nullptr;
  }
  void choose(const std::string& name) {
    const ui::Element* e = entry(name);
    ASSERT_NE(e, nullptr) << name;
    // The event is built from the entry's own attributes, so the key the page really carries is
    // what reaches the handler. An entry without a key sends an empty one.
    const std::string* key = e->attr("data-key");
    h.ui->sendEvent("click", *e->attr("data-on-click"), key ? *key : "");
    h.advance(0);
  }
  void priceAndWait() {
    h.ui->click(byTestId("lab-price"));
    h.advance(100);
  }
};

// 2025-12-15 12:00:00 UTC is the virtual clock's start.
TEST_F(Lab, TheFirstPressPricesThreeHoursOnTheActiveTariffAndShowsTheAnswer) {
  open();
  EXPECT_EQ(h.server.requestsTo("GET", "/api/tariff").size(), 1u);
  EXPECT_EQ(h.server.requestsTo("GET", "/api/tariff/drafts").size(), 1u);
  // The clock starts at 12:00, so the default stay is 09:00 to 12:00. The 100 ms that open() lets
  // pass do not show, as the fields hold minutes.
  EXPECT_EQ(h.ui->valueOf(byLabel("Entered")), "2025-12-15T09:00");
  EXPECT_EQ(h.ui->valueOf(byLabel("Exit")), "2025-12-15T12:00");
  EXPECT_EQ(text("lab-scenario-name"), "Active tariff");

  h.ui->click(byTestId("lab-price"));
  // Sent as a raw event, because the button is already disabled. price() returns at once while a
  // simulation is open, which is why a single request is expected below.
  h.ui->sendEvent("click", "labView.price");  // the second click of a double click
  EXPECT_EQ(text("lab-price"), "Pricing…");
  EXPECT_TRUE(h.ui->isDisabled(byTestId("lab-price")));
  h.advance(100);
  ASSERT_EQ(sent("POST", "/api/tariff/simulate").size(), 1u);
  // The active tariff is priced by sending the times alone, with neither a version id nor a
  // structure.
  EXPECT_EQ(sent("POST", "/api/tariff/simulate")[0],
            (json{{"enteredAt", "2025-12-15T09:00:00.000Z"}, {"asOf", "2025-12-15T12:00:00.000Z"}}));

  EXPECT_EQ(text("lab-price"), "Compute price");
  EXPECT_EQ(text("lab-amount"), "€4.00");
  EXPECT_EQ(text("lab-billed"), "3h 0m");
  // Text is joined without spaces between elements, so a label runs straight into its value, as in
  // "Period start15 Dec 09:00".
  const std::string outcome = text("lab-outcome");
  for (const char* part : {"Period start15 Dec 09:00", "Grace expires15 Dec 12:15",
                           "180 min parked → 180 min billed (60-min increments)", "09:00–10:00 · 1 × €2.00€2.00",
                           "10:00–12:00 · 2 × €1.00 · default€2.00", "Total€4.00"})
    EXPECT_NE(outcome.find(part), std::string::npos) << part << " in " << outcome;
  EXPECT_FALSE(h.ui->exists(byTestId("lab-overstay")));
  EXPECT_FALSE(h.ui->exists(byTestId("lab-settled")));
  // Durations change unit as they grow: 90 minutes read as 1.5h and 2880 as 2d.
  EXPECT_EQ(text("lab-curve-table"), "30m€2.001.5h€3.002h€3.003h€4.002d€48.00");
}

TEST_F(Lab, WhatIsPricedFollowsTheChosenScenario) {
  open();
  struct Case {
    const char* entry;     // what the operator clicks in the side column
    const char* shown;     // the scenario's name
    json extra;            // what the request carries beside the times
  };
  // The order matters: the page opens on the active tariff, so each case is a real change, and the
  // last one leaves the active tariff chosen and priced for the checks after the loop.
  const Case cases[] = {
      {"Night package", "Night package", {{"structure", nightStructure()}, {"currency", "eur"}}},
      {"Summer", "Summer", {{"tariffVersionId", "v2"}}},
      {"5 Mar 2024 09:30", "5 Mar 2024 09:30", {{"tariffVersionId", "v/1"}}},
      {"Active tariff — Winter", "Active tariff", json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    choose(c.entry);
    EXPECT_EQ(text("lab-scenario-name"), c.shown);
    EXPECT_EQ(*entry(c.entry)->attr("aria-pressed"), "true");
    priceAndWait();
    // The times are the same for each scenario. A draft adds its stored structure and currency, a
    // version its id only, and the comparison is exact, so a stray member would fail it.
    json expected = {{"enteredAt", "2025-12-15T09:00:00.000Z"}, {"asOf", "2025-12-15T12:00:00.000Z"}};
    for (auto it = c.extra.begin(); it != c.extra.end(); ++it) expected[it.key()] = it.value();
    EXPECT_EQ(sent("POST", "/api/tariff/simulate").back(), expected);
    EXPECT_TRUE(h.ui->exists(byTestId("lab-result")));
  }
  // Choosing another scenario clears the result, choosing the one shown changes nothing.
  choose("Active tariff — Winter");
  // Choosing the scenario already shown returns early in select(), so the result from the last
  // case is still there.
  EXPECT_TRUE(h.ui->exists(byTestId("lab-result")));
  choose("Lek proposal");
  EXPECT_FALSE(h.ui->exists(byTestId("lab-result")));
}

TEST_F(Lab, TheSideColumnListsDraftsAndVersionsInTheServersOrder) {
  open();
  std::vector<std::string> drafts, versions;
  for (const auto* e : h.ui->findAll(byTestId("lab-draft"))) drafts.push_back(e->textContent());
  // The currency appears as stored, "eur" in lower case. Dates of the clock's own year leave the
  // year out.
  EXPECT_EQ(drafts, (std::vector<std::string>{"Night packageeur · 14 Dec 17:45", "Lek proposalALL · 10 Dec 08:00"}));
  EXPECT_EQ(text("lab-active"), "Active tariff — Winter1 Dec 08:00");
  for (const auto* e : h.ui->findAll(byTestId("lab-version"))) versions.push_back(e->textContent());
  // The active version is not repeated here. A version without a name uses its date as the name,
  // so only the currency is left for the second part; its year is shown because it is not the
  // current one.
  EXPECT_EQ(versions, (std::vector<std::string>{"Summer1 Jun 08:00 · EUR", "5 Mar 2024 09:30USD"}));
  EXPECT_FALSE(h.ui->exists(byTestId("lab-no-drafts")));
}

TEST(LabAnswers, TheAnswerIsLaidOutAsTheServerGaveIt) {
  ZoneScope zone{"UTC"};
  // The period starts at 15 Dec 09:00, so minutes 1440 to 1500 are 16 Dec 09:00 to 10:00. A band
  // that ends past the first 24 hours needs the dates to be clear.
  json longStay = simulation();
  longStay["breakdown"]["billedMinutes"] = 1500;
  longStay["breakdown"]["items"] = {
      {{"kind", "band"}, {"fromMin", 1440}, {"toMin", 1500}, {"increments", 1}, {"unitMinor", 100}, {"amountMinor", 100}}};
  json nothingBilled = simulation();
  // Ten minutes fall within the grace of 15, so nothing is billed. The total must still show as
  // €0.00, while the line comparing parked and billed minutes must not appear.
  nothingBilled["breakdown"] = {{"rawMinutes", 10}, {"billedMinutes", 0}, {"incrementMin", 60}, {"totalMinor", 0},
                                {"items", {{{"kind", "grace"}, {"minutes", 15}}}}};
  json badges = simulation();
  badges["pricing"]["overstay"] = true;
  badges["pricing"]["withinGrace"] = true;
  // The grace end and the breakdown are removed altogether rather than set to null, so their label
  // and heading must vanish with them.
  badges["pricing"].erase("graceExpiresAt");
  badges.erase("breakdown");
  struct Case {
    const char* name;
    json tariff, drafts, answer;
    std::vector<std::string> seen, unseen;
  };
  // Each text is looked for anywhere on the screen. The unseen "15 Dec 09:00–" keeps its dash,
  // because the period start shows the same date and time without one.
  const Case cases[] = {
      {"a band within a day: clock times", tariffAnswer(), draftsAnswer(), simulation(), {"09:00–10:00 · 1 × €2.00"}, {"15 Dec 09:00–"}},
      {"a band beyond a day: dates", tariffAnswer(), draftsAnswer(), longStay,
       {"16 Dec 09:00–16 Dec 10:00 · 1 × €1.00"}, {}},
      {"nothing billed: no rounding hint", tariffAnswer(), draftsAnswer(), nothingBilled,
       {"Free — within the entry grace (15 min)€0.00", "Total€0.00"}, {"min billed"}},
      {"badges, no grace end, no breakdown", tariffAnswer(), draftsAnswer(), badges,
       {"overstay", "settled"}, {"Grace expires", "How the amount is produced"}},
      {"nothing published, no drafts, no currency: ALL", {{"active", nullptr}, {"versions", json::array()}},
       {{"drafts", json::array()}}, simulation({{"currency", nullptr}}),
       {"No tariff published yet — the pay station can't charge until you publish one.",
        "No lab tariffs yet — create a draft to experiment.", "ALL"},
       {"€"}},
      {"an answer of the wrong shape", tariffAnswer(), draftsAnswer(), json{{"pricing", "none"}, {"curve", {1, 2}}},
       {"Amount due—", "Billed period—"}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own harness, since the lists are read when the page opens and the cases
    // differ in them. No delay is scripted, so 50 ms are ample.
    AppHarness one;
    one.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    one.server.on("GET", "/api/tariff", ScriptedAnswer::json(200, c.tariff));
    one.server.on("GET", "/api/tariff/drafts", ScriptedAnswer::json(200, c.drafts));
    one.server.on("POST", "/api/tariff/simulate", ScriptedAnswer::json(200, c.answer));
    one.startSignedIn(AppHarness::user({"tariff:read"}, {"parking"}, {{"language", "en"}}));
    one.navigate("/setup/tariff/lab");
    one.advance(50);
    one.ui->click(byTestId("lab-price"));
    one.advance(50);
    const std::string screen = one.ui->screenText();
    for (const auto& s : c.seen) EXPECT_NE(screen.find(s), std::string::npos) << s << " in " << screen;
    for (const auto& s : c.unseen) EXPECT_EQ(screen.find(s), std::string::npos) << s << " in " << screen;
    one.ui.reset();
    one.app.reset();
  }
}

TEST_F(Lab, AnAnswerForAScenarioNoLongerChosenIsDropped) {
  // Five seconds leave room to change the choice meanwhile. The late answer is in USD, so it could
  // not be taken for the €4.00 checked at the end.
  h.server.on("POST", "/api/tariff/simulate", ScriptedAnswer::json(200, simulation({{"currency", "USD"}}), 5'000));
  open();
  choose("5 Mar 2024 09:30");
  h.ui->click(byTestId("lab-price"));
  h.advance(1'000);
  choose("Summer");  // while the first one is priced
  // select() stops the running simulation, so the button is free at once and not only when the old
  // answer would have come.
  EXPECT_FALSE(h.ui->isDisabled(byTestId("lab-price")));
  // This goes well past the five seconds, so an answer that was still going to count would have
  // arrived by now.
  h.advance(10'000);
  EXPECT_EQ(text("lab-scenario-name"), "Summer");
  EXPECT_FALSE(h.ui->exists(byTestId("lab-result")));

  h.server.on("POST", "/api/tariff/simulate", ScriptedAnswer::json(200, simulation(), 30));
  priceAndWait();
  EXPECT_EQ(sent("POST", "/api/tariff/simulate").back()["tariffVersionId"], "v2");
  EXPECT_EQ(text("lab-amount"), "€4.00");
}

// Publishing a draft while it is priced: the server drops it from the list, so the Lab names the
// active tariff, and the draft's price must not show under that name.
TEST_F(Lab, AnAnswerForADraftThatLeftTheListIsDropped) {
  // The simulation takes far longer than the publish (30 ms) and the lists (20 ms), so the draft
  // is gone before its price arrives.
  h.server.on("POST", "/api/tariff/simulate", ScriptedAnswer::json(200, simulation(), 5'000));
  h.server.on("POST", "/api/tariff/versions", ScriptedAnswer::json(201, {{"id", "v4"}}, 30));
  open();
  choose("Night package");
  h.ui->click(byTestId("lab-price"));
  h.advance(10);
  // Scripted before the confirmation, because the reload follows the publish by itself. Only the
  // second draft remains.
  h.server.on("GET", "/api/tariff/drafts", ScriptedAnswer::json(200, {{"drafts", {draftsAnswer()["drafts"][1]}}}, 20));
  h.ui->click(byTestId("lab-publish"));
  h.ui->click(byId("lab-confirm-yes"));
  h.advance(200);
  EXPECT_EQ(text("lab-scenario-name"), "Active tariff");
  // The simulation was never cancelled here, so its ticket still matches when the answer comes. It
  // is dropped because the scenario has become the active tariff, and the button must be free
  // again.
  h.advance(10'000);
  ASSERT_EQ(h.server.requestsTo("POST", "/api/tariff/simulate").size(), 1u);
  EXPECT_FALSE(h.ui->exists(byTestId("lab-result")));
  EXPECT_FALSE(h.ui->isDisabled(byTestId("lab-price")));
  EXPECT_EQ(text("lab-success"), "New tariff version published — it's now the active rate.");
}

TEST_F(Lab, TheBilledPeriodEndsAtTheExitTimePricedNotAsSinceEdited) {
  open();
  priceAndWait();
  EXPECT_EQ(text("lab-billed"), "3h 0m");
  h.ui->type(byLabel("Exit"), "2025-12-16T12:00");
  h.advance(0);
  EXPECT_EQ(text("lab-billed"), "3h 0m");  // the result stays until priced again
  // One minute on, the Now button gives 12:01. The seconds are cut off by the field, so the
  // request carries a whole minute.
  h.advance(60'000);
  h.ui->click(byTestId("lab-now"));
  h.advance(0);
  EXPECT_EQ(h.ui->valueOf(byLabel("Exit")), "2025-12-15T12:01");
  priceAndWait();
  EXPECT_EQ(sent("POST", "/api/tariff/simulate").back()["asOf"], "2025-12-15T12:01:00.000Z");
  // The scripted answer is unchanged, with 180 billed minutes from 09:00. The extra minute can
  // therefore only come from the exit time sent with the request: 12:01 less 09:00.
  EXPECT_EQ(text("lab-billed"), "3h 1m");
}

TEST_F(Lab, AFailureShowsItsMessageAndRemovesThePreviousResult) {
  open();
  priceAndWait();
  ASSERT_TRUE(h.ui->exists(byTestId("lab-result")));
  h.server.on("POST", "/api/tariff/simulate",
              ScriptedAnswer::json(400, {{"error", "asOf is before enteredAt"}, {"problems", {"asOf"}}}, 30));
  // An emptied field is not held back by the page: it goes out as an empty string and the server's
  // refusal is what the user sees.
  h.ui->type(byLabel("Entered"), "");
  priceAndWait();
  EXPECT_EQ(sent("POST", "/api/tariff/simulate").back()["enteredAt"], "");
  // A pricing failure shows the message alone. The scripted problems are left out, unlike after a
  // refused publish.
  EXPECT_EQ(text("lab-error"), "asOf is before enteredAt");
  EXPECT_FALSE(h.ui->exists(byTestId("lab-result")));
  // Pressing again clears the line.
  h.server.on("POST", "/api/tariff/simulate", ScriptedAnswer::json(200, simulation(), 30));
  h.ui->click(byTestId("lab-price"));
  // No virtual time has passed, so the answer is still to come: the line is cleared by the press
  // and not by the success.
  h.advance(0);
  EXPECT_FALSE(h.ui->exists(byTestId("lab-error")));
  h.advance(100);
  EXPECT_TRUE(h.ui->exists(byTestId("lab-result")));
}

TEST_F(Lab, TheListsFailingToLoadSayWhy) {
  // Replaced before the page opens, so the first read of the drafts already fails. The tariff
  // arrives all the same and must be shown beside the message.
  h.server.on("GET", "/api/tariff/drafts", ScriptedAnswer::json(403, {{"error", "Forbidden"}}, 20));
  open();
  EXPECT_EQ(text("lab-error"), "Forbidden");
  EXPECT_EQ(text("lab-active"), "Active tariff — Winter1 Dec 08:00");
}

// The chart is an island of the page: a render that carries other parts leaves it as it was, and
// one that carries a new answer writes it whole.
TEST_F(Lab, TheCurveChartStaysAnSvgStepLineAcrossRenders) {
  open();
  priceAndWait();
  // Cuts the drawing out of the raw page, from its opening tag up to its closing one. It gives an
  // empty string when the chart is missing.
  const auto chartIn = [](const std::string& html) {
    const auto at = html.find("data-testid=\"lab-curve-chart\"");
    if (at == std::string::npos) return std::string();
    const auto svg = html.find("<svg", at);
    const auto end = html.find("</svg>", svg);
    return svg == std::string::npos || end == std::string::npos ? std::string() : html.substr(svg, end - svg);
  };
  const std::string first = chartIn(h.fakePage.pageHtml());
  // This must stop the test on an empty drawing, or the comparisons below would hold between two
  // missing charts.
  ASSERT_NE(first.find("chart-step-line"), std::string::npos) << first;
  EXPECT_NE(first.find(" d=\"M"), std::string::npos);
  for (const char* label : {">30m<", ">1.5h<", ">2h<", ">2d<"}) EXPECT_NE(first.find(label), std::string::npos) << label;

  h.ui->type(byLabel("Exit"), "2025-12-15T13:00");
  h.advance(0);
  // Editing a field leaves the earlier answer on show, so the drawing must not change by a single
  // character.
  EXPECT_EQ(chartIn(h.fakePage.pageHtml()), first);
  priceAndWait();
  // The new answer has the same curve, so the rewritten drawing equals the first one. The same
  // holds after the change of scenario below, which removes the result in between.
  EXPECT_EQ(chartIn(h.fakePage.pageHtml()), first);
  choose("Summer");
  priceAndWait();
  EXPECT_EQ(chartIn(h.fakePage.pageHtml()), first);
}

TEST_F(Lab, FiveThousandBreakdownRowsRender) {
  json big = simulation();
  json items = json::array();
  // Each row covers one hour. The last starts at 4999 × 60 = 299940 minutes, which is 208 days and
  // 7 hours after 15 Dec 09:00: 11 Jul 2026 16:00.
  for (int i = 0; i < 5000; ++i)
    items.push_back({{"kind", "band"}, {"fromMin", i * 60}, {"toMin", (i + 1) * 60}, {"increments", 1}, {"unitMinor", 100},
                     {"amountMinor", 100}, {"card", "card " + std::to_string(i)}});
  big["breakdown"]["items"] = items;
  big["breakdown"]["billedMinutes"] = 300000;
  h.server.on("POST", "/api/tariff/simulate", ScriptedAnswer::json(200, big, 30));
  open();
  priceAndWait();
  const auto rows = withClass(h.ui->get(byTestId("lab-bd-table")), "lab-bd-row");
  ASSERT_EQ(rows.size(), 5000u);
  EXPECT_EQ(rows.back()->textContent(), "11 Jul 2026 16:00–11 Jul 2026 17:00 · 1 × €1.00 · card 4999€1.00");
  // The page's own HTML is checked too, so the last row is known to have reached the page and not
  // only the element tree.
  EXPECT_NE(h.fakePage.pageHtml().find("card 4999"), std::string::npos);
}

TEST_F(Lab, PublishingADraftAsksFirstAndSendsItAsStored) {
  h.server.on("POST", "/api/tariff/versions", ScriptedAnswer::json(201, {{"id", "v4"}}, 30));
  open();
  choose("Night package");
  h.ui->click(byTestId("lab-publish"));
  h.advance(0);
  EXPECT_NE(h.ui->textOf(byRole("dialog")).find("Publish \"Night package\" as the new live rate card? It takes effect immediately."),
            std::string::npos);
  h.ui->click(byRole("button", "Cancel"));
  h.advance(0);
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  // Opening the question and cancelling it must send nothing; the request belongs to the
  // confirmation alone.
  EXPECT_TRUE(h.server.requestsTo("POST", "/api/tariff/versions").empty());

  h.ui->click(byTestId("lab-publish"));
  h.ui->click(byId("lab-confirm-yes"));
  // The first click has set acting_, so this one returns before it can send a second request.
  h.ui->sendEvent("click", "labView.confirmYes");  // a double click
  h.advance(200);
  ASSERT_EQ(sent("POST", "/api/tariff/versions").size(), 1u);
  // The zone, the note and the windowed card must all come through. A structure rebuilt from the
  // form would fail this exact comparison.
  EXPECT_EQ(sent("POST", "/api/tariff/versions")[0],
            (json{{"currency", "eur"}, {"structure", nightStructure()}, {"name", "Night package"}}));
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  // One read on opening and one after the publish.
  EXPECT_EQ(h.server.requestsTo("GET", "/api/tariff").size(), 2u);
  EXPECT_EQ(h.server.requestsTo("GET", "/api/tariff/drafts").size(), 2u);
  EXPECT_EQ(text("lab-success"), "New tariff version published — it's now the active rate.");
  // The scripted drafts were not changed in this test, so the draft is still listed after the
  // reload and stays the scenario.
  EXPECT_EQ(text("lab-scenario-name"), "Night package");

  // A refusal names its problems; the draft stays chosen.
  h.server.on("POST", "/api/tariff/versions",
              ScriptedAnswer::json(400, {{"error", "Tariff refused"}, {"problems", {"bad window", "currency"}}}, 30));
  h.ui->click(byTestId("lab-publish"));
  h.ui->click(byId("lab-confirm-yes"));
  h.advance(200);
  // A refused publish adds the problems after the message, joined by semicolons. The success line
  // of the first publish went away when the second was confirmed.
  EXPECT_EQ(text("lab-error"), "Tariff refused: bad window; currency");
  EXPECT_FALSE(h.ui->exists(byTestId("lab-success")));
  EXPECT_EQ(text("lab-scenario-name"), "Night package");
}

TEST_F(Lab, DeletingADraftAsksFirstThenPricesTheActiveTariff) {
  h.server.on("DELETE", "/api/tariff/drafts/d%2F1", ScriptedAnswer{204, "", {}, 30, false, {}});
  open();
  choose("Night package");
  // Priced first, so that there is a result which the deletion has to remove.
  priceAndWait();
  h.ui->click(byTestId("lab-delete"));
  h.advance(0);
  EXPECT_NE(h.ui->textOf(byRole("dialog")).find("Delete lab tariff \"Night package\"?"), std::string::npos);
  EXPECT_TRUE(h.ui->exists(byRole("button", "Cancel")));
  EXPECT_TRUE(h.server.requestsTo("DELETE", "/api/tariff/drafts/d%2F1").empty());

  // The answer without the draft has to be in place before the confirmation, as the successful
  // delete reads the lists again at once.
  h.server.on("GET", "/api/tariff/drafts", ScriptedAnswer::json(200, {{"drafts", {draftsAnswer()["drafts"][1]}}}, 20));
  h.ui->click(byId("lab-confirm-yes"));
  h.advance(200);
  EXPECT_EQ(h.server.requestsTo("DELETE", "/api/tariff/drafts/d%2F1").size(), 1u);
  EXPECT_EQ(text("lab-scenario-name"), "Active tariff");
  EXPECT_FALSE(h.ui->exists(byTestId("lab-result")));
  EXPECT_EQ(h.ui->findAll(byTestId("lab-draft")).size(), 1u);
  // Delete is offered for a draft only, and the scenario is now the active tariff.
  EXPECT_FALSE(h.ui->exists(byTestId("lab-delete")));

  priceAndWait();
  EXPECT_EQ(sent("POST", "/api/tariff/simulate").back().size(), 2u);  // the times alone
}

TEST_F(Lab, AFailedDeleteSaysSoAndKeepsTheDraft) {
  h.server.on("DELETE", "/api/tariff/drafts/d2", ScriptedAnswer::json(403, {{"error", "Not allowed"}}, 30));
  open();
  choose("Lek proposal");
  h.ui->click(byTestId("lab-delete"));
  h.ui->click(byId("lab-confirm-yes"));
  h.advance(200);
  EXPECT_EQ(text("lab-error"), "Not allowed");
  EXPECT_EQ(text("lab-scenario-name"), "Lek proposal");
  // Still the one read from opening: a failed delete changes nothing on the server, so the lists
  // are not read again and the draft stays chosen.
  EXPECT_EQ(h.server.requestsTo("GET", "/api/tariff").size(), 1u);
}

TEST_F(Lab, ANewDraftStartsFromTheActiveTariffAndIsChosenOnceSaved) {
  h.server.on("POST", "/api/tariff/drafts", ScriptedAnswer::json(201, {{"id", "d9"}}, 30));
  open();
  h.ui->click(byTestId("lab-new-draft"));
  h.advance(0);
  ASSERT_TRUE(h.ui->exists(byId(DraftDialog::kDialogId)));
  EXPECT_NE(h.ui->textOf(byId(DraftDialog::kDialogId)).find("New lab tariff"), std::string::npos);
  EXPECT_TRUE(h.ui->isDisabled(byTestId("lab-new-draft")));
  // The spaces around the name are there to be trimmed; the saved body below must hold the name
  // without them.
  h.ui->type(byId("draft-name"), "  Winter proposal ");
  // The list must contain the new id by the time the save triggers a reload. Until an id is
  // listed, the scenario falls back to the active tariff.
  json listed = draftsAnswer();
  listed["drafts"].push_back({{"id", "d9"}, {"name", "Winter proposal"}, {"currency", "EUR"}, {"structure", ladder(200)},
                              {"updatedAt", "2025-12-15T12:00:00Z"}});
  h.server.on("GET", "/api/tariff/drafts", ScriptedAnswer::json(200, listed, 20));
  h.ui->click(byId("draft-save"));
  h.advance(200);
  const auto saved = sent("POST", "/api/tariff/drafts");
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0]["name"], "Winter proposal");
  EXPECT_EQ(saved[0]["currency"], "EUR");
  EXPECT_EQ(saved[0]["structure"]["blocks"], ladder(200)["blocks"]);  // the active version's ladder
  EXPECT_FALSE(h.ui->exists(byId(DraftDialog::kDialogId)));
  EXPECT_EQ(h.server.requestsTo("GET", "/api/tariff").size(), 2u);
  EXPECT_EQ(text("lab-scenario-name"), "Winter proposal");
  EXPECT_EQ(*entry("Winter proposal")->attr("aria-pressed"), "true");
  priceAndWait();
  // The structure now comes from the draft as the list returned it, no longer from the dialog.
  EXPECT_EQ(sent("POST", "/api/tariff/simulate").back()["structure"], ladder(200));
}

TEST_F(Lab, ADraftIsPricedAsStoredNotAsTheOpenDialogsForm) {
  open();
  choose("Night package");
  h.ui->click(byTestId("lab-edit"));
  h.advance(0);
  ASSERT_TRUE(h.ui->exists(byId(DraftDialog::kDialogId)));
  EXPECT_NE(h.ui->textOf(byId(DraftDialog::kDialogId)).find("Edit lab tariff"), std::string::npos);
  EXPECT_EQ(h.ui->valueOf(byId("draft-name")), "Night package");
  h.ui->type(byId("draft-name"), "Night package v2");
  // price() does not look at the dialog, so the request goes out. It must carry the stored draft,
  // although the form holds an unsaved name.
  h.ui->sendEvent("click", "labView.price");  // a page behind the dialog
  h.advance(100);
  ASSERT_EQ(sent("POST", "/api/tariff/simulate").size(), 1u);
  EXPECT_EQ(sent("POST", "/api/tariff/simulate")[0]["structure"], nightStructure());
  EXPECT_EQ(sent("POST", "/api/tariff/simulate")[0]["currency"], "eur");

  // Closing the dialog discards its edits; nothing is saved.
  h.ui->escape(byId(DraftDialog::kDialogId));
  h.advance(0);
  EXPECT_FALSE(h.ui->exists(byId(DraftDialog::kDialogId)));
  EXPECT_TRUE(h.server.requestsTo("PUT", "/api/tariff/drafts/d%2F1").empty());
  EXPECT_EQ(text("lab-scenario-name"), "Night package");
  // Closing without saving leaves the choice and the answer alone; only a save clears them.
  EXPECT_TRUE(h.ui->exists(byTestId("lab-result")));
}

TEST_F(Lab, SavingAnEditedDraftPutsItUnderItsIdAndDropsTheEarlierAnswer) {
  h.server.on("PUT", "/api/tariff/drafts/d%2F1", ScriptedAnswer::json(200, {{"id", "d/1"}}, 30));
  open();
  choose("Night package");
  // Priced before the edit, so there is an answer for the old content. The id does not change with
  // the save, so the answer has to be cleared outright.
  priceAndWait();
  ASSERT_TRUE(h.ui->exists(byTestId("lab-result")));
  h.ui->click(byTestId("lab-edit"));
  h.ui->type(byId("draft-name"), "Night package v2");
  h.ui->click(byId("draft-save"));
  h.advance(200);
  ASSERT_EQ(h.server.requestsTo("PUT", "/api/tariff/drafts/d%2F1").size(), 1u);
  EXPECT_EQ(sent("PUT", "/api/tariff/drafts/d%2F1")[0]["name"], "Night package v2");
  EXPECT_FALSE(h.ui->exists(byId(DraftDialog::kDialogId)));
  EXPECT_FALSE(h.ui->exists(byTestId("lab-result")));
  EXPECT_EQ(h.server.requestsTo("GET", "/api/tariff/drafts").size(), 2u);
  // The scripted list still holds the old name, which shows that the page takes the name from the
  // reload and not from what was typed.
  EXPECT_EQ(text("lab-scenario-name"), "Night package");  // as the list read again says
}

}  // namespace
}  // namespace tariff
