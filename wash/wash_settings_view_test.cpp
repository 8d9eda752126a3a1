/*
 * Drives the car wash settings view end to end against a scripted server and a fake page: the
 * tests type, click and move time on, then compare the shown texts and the PUT bodies. Screen
 * scripts good answers for the settings, the review feed and the discount programs, so a test
 * replaces just the answers it is about. The view reads them when it opens, so a different GET
 * answer must be scripted before open(), while PUT answers can be set up to the moment of the
 * save. The JSON builders make both the server's answers and the expected request bodies, so
 * changing settings() moves many expectations at once.
 */
#include "wash/wash_settings_view.hpp"

#include <gtest/gtest.h>

#include "frame/testing/app_harness.hpp"
#include "ui/testing/element_query.hpp"

namespace wash {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using nlohmann::json;
using namespace ui::testing;

// Serves as a row of the server's answer and as the expected row of a sent body, where the
// comparison is exact: a key added here must also be one the view sends for a saved category.
json category(const char* id, const char* name, json classes = json::array(), bool active = true) {
  return {{"id", id}, {"name", name}, {"active", active}, {"visionClasses", std::move(classes)}};
}
json service(const char* id, const char* name, bool active = true) { return {{"id", id}, {"name", name}, {"active", active}}; }
json price(const char* c, const char* s, long long minor) { return {{"categoryId", c}, {"serviceId", s}, {"priceMinor", minor}}; }

// Two categories and two services; the pair Large × Full has no price.
json settings(json extra = json::object()) {
  // Prices are in minor units, so 1250 is 12.50. Large × Outside is priced at 0, which is a real
  // price and not the same as the missing pair Large × Full. Full is inactive and still has a
  // price for Small.
  json s = {{"currency", "EUR"},
            {"categories", {category("c1", "Small", {"car", "sedan"}), category("c2", "Large", {"suv"})}},
            {"services", {service("s1", "Outside"), service("s2", "Full", false)}},
            {"prices", {price("c1", "s1", 1250), price("c1", "s2", 1200), price("c2", "s1", 0)}},
            {"payAt", "booth"},
            {"visionThreshold", 0.75}};
  // Overrides replace whole top-level values: passing "categories" swaps the entire list and
  // merges nothing into its rows.
  for (auto it = extra.begin(); it != extra.end(); ++it) s[it.key()] = it.value();
  return s;
}

// An entrySample of 0 means the shown line has no sampling part, and a null lastError means no
// error line; tests override these two to get them.
json review(json extra = json::object()) {
  json r = {{"enabled", true}, {"queued", 3}, {"sent", 41}, {"failed", 2}, {"entrySample", 0}, {"lastError", nullptr}};
  for (auto it = extra.begin(); it != extra.end(); ++it) r[it.key()] = it.value();
  return r;
}

// Differs from reader() in the right site:update alone, so a difference between the two screens
// comes from that right. The language is fixed because the tests compare English texts.
json admin() { return AppHarness::user({"site:read", "site:update"}, {"parking", "carwash"}, {{"language", "en"}}); }
json reader() { return AppHarness::user({"site:read"}, {"parking", "carwash"}, {{"language", "en"}}); }

constexpr const char* kSettings = "/api/carwash/settings";

// The interface signed in, the car wash's three readings scripted.
struct Screen {
  AppHarness h;

  Screen() {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h.server.on("GET", kSettings, ScriptedAnswer::json(200, settings()));
    h.server.on("GET", "/api/carwash/review/status", ScriptedAnswer::json(200, review()));
    // The list names no carwash program, the case in which the view starts a new one for those who
    // may change the site.
    h.server.on("GET", "/api/validation/programs", ScriptedAnswer::json(200, {{"programs", json::array()}}));
  }
  // Takes the interface down before the application, while the rest of the harness, including the
  // scripted server, still stands.
  ~Screen() {
    h.ui.reset();
    h.app.reset();
  }
  // Returns void because ASSERT_TRUE may be used only in such a function. Its failure ends open()
  // itself, not the calling test. The 50 let the view's readings be answered before the checks
  // begin.
  void open(const json& user = admin()) {
    h.startSignedIn(user);
    h.navigate("/setup/carwash");
    h.advance(50);
    ASSERT_TRUE(h.ui->exists(byTestId("wash-settings-view"))) << h.ui->screenText();
  }
  std::size_t puts() const { return h.server.requestsTo("PUT", kSettings).size(); }
  json putBody(std::size_t i) const { return json::parse(*h.server.requestsTo("PUT", kSettings).at(i).body); }
  // Needs at least one PUT: with none, puts() - 1 wraps round to the largest std::size_t.
  json lastPut() const { return putBody(puts() - 1); }
  std::string value(const std::string& testId) const { return h.ui->valueOf(byTestId(testId)); }
  // An element that is not there reads as an empty string, so a test can expect "" for a section
  // that must be missing. Where absence and empty text must be told apart, ask exists() instead;
  // value() has no such fallback.
  std::string text(const std::string& testId) const {
    return h.ui->exists(byTestId(testId)) ? h.ui->textOf(byTestId(testId)) : std::string();
  }
  // A missing aria-invalid counts as valid; just the value "true" marks the field.
  bool invalid(const std::string& testId) const {
    const auto* a = h.ui->get(byTestId(testId)).attr("aria-invalid");
    return a && *a == "true";
  }
  bool saveDisabled() const { return h.ui->isDisabled(byTestId("wash-save")); }
  void save() {
    h.ui->click(byTestId("wash-save"));
    // Enough for both requests of a save with new rows when their answers are scripted without a
    // delay. Tests that delay answers click by themselves or advance further.
    h.advance(100);
  }
};

// A fresh Screen is built for each test, and its helpers can be called without a prefix. The
// fixture does not call open() itself, so that a test can first replace the answers read on
// opening.
struct WashSettingsTest : ::testing::Test, Screen {};

TEST_F(WashSettingsTest, TheSettingsFillTheRowsTheGridThePayPlaceAndTheThreshold) {
  open();
  EXPECT_EQ(value("wash-category-name-0"), "Small");
  EXPECT_EQ(value("wash-category-name-1"), "Large");
  EXPECT_EQ(value("wash-service-name-1"), "Full");
  // A checked box has the attribute and an unchecked one lacks it, so the test compares the
  // pointer with null instead of reading a value.
  EXPECT_NE(h.ui->get(byTestId("wash-category-active-0")).attr("checked"), nullptr);
  EXPECT_EQ(h.ui->get(byTestId("wash-service-active-1")).attr("checked"), nullptr);
  // The camera classes in the vocabulary's order, lower case, the category's own highlighted.
  EXPECT_EQ(h.ui->findAll(byTestId("wash-category-row")).at(0)->textContent(),
            "active✕Camera classescarsedanhatchbacksuvminivanpickupvantruckbusmotorcycle");
  EXPECT_EQ(*h.ui->get(byTestId("wash-category-class-0-sedan")).attr("aria-pressed"), "true");
  EXPECT_EQ(*h.ui->get(byTestId("wash-category-class-0-suv")).attr("aria-pressed"), "false");
  EXPECT_EQ(*h.ui->get(byTestId("wash-category-class-1-suv")).attr("title"), "SUV");
  EXPECT_EQ(text("wash-category-class-1-suv"), "suv");

  EXPECT_EQ(text("wash-prices-title"), "Prices (EUR)");
  EXPECT_EQ(text("wash-price-col-0"), "Outside");
  EXPECT_EQ(text("wash-price-row-1"), "Large");
  // A cell's key joins the category id and the service id. Whole amounts drop their decimals, so
  // 1200 reads 12 while 1250 reads 12.50. The price 0 is written out, which keeps it apart from
  // the empty cell of a pair that has no price.
  EXPECT_EQ(value("wash-price-c1|s1"), "12.50");
  EXPECT_EQ(value("wash-price-c1|s2"), "12");
  EXPECT_EQ(value("wash-price-c2|s1"), "0");
  EXPECT_EQ(value("wash-price-c2|s2"), "");
  EXPECT_EQ(*h.ui->get(byTestId("wash-price-c2|s2")).attr("placeholder"), "—");

  EXPECT_NE(h.ui->get(byTestId("wash-pay-at-booth")).attr("checked"), nullptr);
  EXPECT_EQ(text("wash-pay-at-hint"), "Added to the parking settlement; the exit barrier opens after the booth payment.");
  // The hint follows the choice in the form at once, without a save.
  h.ui->change(byTestId("wash-pay-at-bay"), "true");
  EXPECT_EQ(text("wash-pay-at-hint"),
            "You take the money here; the customer leaves by scanning the ticket at the exit reader (the parking sponsorship must cover the fee).");
  // The server's share 0.75 is edited as the percentage 75.
  EXPECT_EQ(value("wash-threshold"), "75");
  EXPECT_FALSE(saveDisabled());
}

TEST_F(WashSettingsTest, PriceTextsAreSentAsMinorUnitsAndAnEmptiedCellMakesThePairUnsellable) {
  h.server.on("PUT", kSettings, ScriptedAnswer::json(200, settings()));
  open();
  struct Case {
    const char* typed;
    json sent;  // null: the pair is not in the body
  };
  // Surrounding blanks are ignored, and a cell of blanks counts as empty. A third decimal is
  // accepted and rounded: 2.675 is 267.5 minor units and must go out as 268, although the double
  // nearest to 2.675 lies slightly below it.
  const Case cases[] = {{"12.50", 1250}, {"12", 1200}, {"0", 0}, {" 7.5 ", 750}, {"2.675", 268}, {"", nullptr}, {"  ", nullptr}};
  // The cases do not build on one another: the PUT is answered with settings(), which has no price
  // for this pair, so the refill empties the cell before the next text is typed.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed: '") + c.typed + "'");
    h.ui->type(byTestId("wash-price-c2|s2"), c.typed);
    EXPECT_FALSE(invalid("wash-price-c2|s2"));
    save();
    // Stays null unless the body prices the pair, which is what the two empty cases expect.
    json sent = nullptr;
    const json body = lastPut();
    for (const json& p : body["prices"]) {
      if (p["categoryId"] == "c2" && p["serviceId"] == "s2") sent = p["priceMinor"];
    }
    EXPECT_EQ(sent, c.sent);
    EXPECT_EQ(text("wash-message"), "Saved.");
  }
  // The rest of the body: the lists with their ids, the other prices as loaded, the pay place, the threshold.
  h.ui->type(byTestId("wash-price-c1|s2"), "");
  // The blanks around the name are cut before sending; the body below has "Large".
  h.ui->type(byTestId("wash-category-name-1"), "  Large  ");
  // The new class joins suv and is sent ahead of it, in the order of the vocabulary and not in the
  // order of the clicks.
  h.ui->click(byTestId("wash-category-class-1-car"));
  h.ui->change(byTestId("wash-service-active-0"), "false");
  const std::size_t before = puts();
  // The delay keeps the save running, so that the test can see the button off and send a second
  // click meanwhile.
  h.server.on("PUT", kSettings, ScriptedAnswer::json(200, settings(), 50));
  h.ui->click(byTestId("wash-save"));
  EXPECT_TRUE(saveDisabled());
  h.ui->sendEvent("click", "wash.save");  // a double click the page sent before it showed the button off
  h.advance(100);
  ASSERT_EQ(puts(), before + 1);
  // The whole body is compared, so it also shows what is left out: the currency, the pair Small ×
  // Full emptied above, and Large × Full, empty again since the last refill. The price 0 of Large
  // × Outside is still sent.
  EXPECT_EQ(lastPut(), (json{{"categories", {category("c1", "Small", {"car", "sedan"}), category("c2", "Large", {"car", "suv"})}},
                             {"services", {service("s1", "Outside", false), service("s2", "Full", false)}},
                             {"prices", {price("c1", "s1", 1250), price("c2", "s1", 0)}},
                             {"payAt", "booth"},
                             {"visionThreshold", 0.75}}));
}

TEST_F(WashSettingsTest, ACellThatIsNotAPriceIsMarkedAndSaveStaysOffUntilItReads) {
  h.server.on("PUT", kSettings, ScriptedAnswer::json(200, settings()));
  open();
  // These cover a decimal comma, a sign, an exponent, an amount too large, plain text and a unit
  // after the number. "1e3" is a number to common parsers, so the price reader has to refuse it on
  // purpose.
  for (const char* bad : {"12,50", "-3", "1e3", "99999999999", "abc", "5 EUR"}) {
    SCOPED_TRACE(bad);
    h.ui->type(byTestId("wash-price-c1|s1"), bad);
    EXPECT_TRUE(invalid("wash-price-c1|s1"));
    // The mark belongs to the one cell; its neighbour in the same row stays unmarked.
    EXPECT_FALSE(invalid("wash-price-c1|s2"));
    EXPECT_TRUE(saveDisabled());
    h.ui->sendEvent("click", "wash.save");  // a page that still showed the button on
    h.advance(100);
    EXPECT_EQ(puts(), 0u);
  }
  h.ui->type(byTestId("wash-price-c1|s1"), "12.5");
  EXPECT_FALSE(invalid("wash-price-c1|s1"));
  EXPECT_FALSE(saveDisabled());
  // A bad cell in a row that is then removed no longer holds Save back.
  h.ui->type(byTestId("wash-price-c2|s2"), "-1");
  EXPECT_TRUE(saveDisabled());
  h.ui->click(byTestId("wash-category-remove-1"));
  EXPECT_FALSE(saveDisabled());
  save();
  // "12.5" reads as 1250, the same as 12.50. Removing Large took its bad cell and its price 0
  // along, so two prices remain.
  EXPECT_EQ(lastPut()["prices"], (json{price("c1", "s1", 1250), price("c1", "s2", 1200)}));
  EXPECT_EQ(lastPut()["categories"].size(), 1u);
}

TEST_F(WashSettingsTest, TheThresholdIsSentAsAShareOnlyWhenItIsAWholePercentageUpToAHundred) {
  // The answer is 0.6 whatever was sent, so the field showing 60 after a save proves that it was
  // filled from the answer and not left as typed.
  h.server.on("PUT", kSettings, ScriptedAnswer::json(200, settings({{"visionThreshold", 0.6}})));
  open();
  struct Case {
    const char* typed;
    json sent;  // null: left out, the server keeps its value
  };
  // Both ends of the range count: 0 is sent as 0.0 and not taken for an empty field, and 100 as
  // 1.0. "80.5" is inside the range but not whole, so the threshold is left out.
  const Case cases[] = {{"80", 0.8}, {"0", 0.0}, {"100", 1.0}, {" 55 ", 0.55}, {"120", nullptr},
                        {"-1", nullptr}, {"abc", nullptr}, {"", nullptr}, {"80.5", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed: '") + c.typed + "'");
    h.ui->type(byTestId("wash-threshold"), c.typed);
    // Unlike a bad price, an unreadable threshold does not hold Save back; the key is simply
    // missing from the body.
    EXPECT_FALSE(saveDisabled());
    save();
    const json body = lastPut();
    if (c.sent.is_null()) {
      EXPECT_FALSE(body.contains("visionThreshold"));
    } else {
      EXPECT_EQ(body["visionThreshold"], c.sent);
    }
    EXPECT_EQ(value("wash-threshold"), "60");  // the server's value after the save
  }
}

TEST_F(WashSettingsTest, ANewCategoryPricedInOneEditIsCreatedFirstThenPricedUnderItsId) {
  // The first answer returns the new row at position 2 with the id c3, and that position is how
  // the view learns which id belongs to the row. The second answer adds its price of 1500.
  json created = settings();
  created["categories"].push_back(category("c3", "Van", {"van"}));
  json final = created;
  final["prices"].push_back(price("c3", "s1", 1500));
  h.server.onSequence("PUT", kSettings, {ScriptedAnswer::json(200, created), ScriptedAnswer::json(200, final)});
  open();
  h.ui->click(byTestId("wash-add-category"));
  h.ui->type(byTestId("wash-category-name-2"), " Van ");
  h.ui->click(byTestId("wash-category-class-2-van"));
  EXPECT_EQ(text("wash-price-row-2"), "Van");
  // An unsaved row has no id, so its cells are keyed by "#" and its position: "#2" is the third
  // category.
  h.ui->type(byTestId("wash-price-#2|s1"), "15");
  h.ui->type(byTestId("wash-price-c1|s1"), "13");  // an edit of an old price waits for the second request
  h.ui->click(byTestId("wash-service-remove-1"));  // Full goes: its old price is not sent either
  save();
  ASSERT_EQ(puts(), 2u);
  // The new category goes out without an id, and its price is held back because a price has to
  // name its category by id. Small × Outside is still the loaded 1250, not the 13 just typed.
  EXPECT_EQ(putBody(0), (json{{"categories", {category("c1", "Small", {"car", "sedan"}), category("c2", "Large", {"suv"}),
                                               {{"name", "Van"}, {"active", true}, {"visionClasses", {"van"}}}}},
                              {"services", {service("s1", "Outside")}},
                              {"prices", {price("c1", "s1", 1250), price("c2", "s1", 0)}},
                              {"payAt", "booth"},
                              {"visionThreshold", 0.75}}));
  // Now "#2" has become c3: 15 goes out as 1500 under that id, and the waiting edit of Small ×
  // Outside as 1300.
  const json second = putBody(1);
  EXPECT_EQ(second["categories"][2], category("c3", "Van", {"van"}));
  EXPECT_EQ(second["prices"], (json{price("c1", "s1", 1300), price("c2", "s1", 0), price("c3", "s1", 1500)}));
  // Refilled from the answer: the new row is a saved row now.
  EXPECT_EQ(text("wash-message"), "Saved.");
  EXPECT_EQ(value("wash-price-c3|s1"), "15");
  // Full was removed in the form but is still in the scripted answer, so its name and price come
  // back. After a successful save the answer wins over the form.
  EXPECT_EQ(value("wash-price-c1|s2"), "12");
  EXPECT_EQ(value("wash-service-name-1"), "Full");
}

TEST_F(WashSettingsTest, WhenTheSecondRequestFailsARetryDoesNotCreateTheNewRowsAgain) {
  json created = settings();
  created["categories"].push_back(category("c3", "Van"));
  created["services"].push_back(service("s3", "Wax"));
  json final = created;
  final["prices"].push_back(price("c3", "s3", 2000));
  // The first answer creates the rows, the second fails the request for the whole settings, and
  // the third is for the retry. The delays leave time to act while the save is running.
  h.server.onSequence("PUT", kSettings,
                      {ScriptedAnswer::json(200, created, 50), ScriptedAnswer::json(500, {{"error", "Database is <locked>"}}, 50),
                       ScriptedAnswer::json(200, final, 50)});
  open();
  h.ui->click(byTestId("wash-add-category"));
  h.ui->type(byTestId("wash-category-name-2"), "Van");
  h.ui->click(byTestId("wash-add-service"));
  h.ui->type(byTestId("wash-service-name-2"), "Wax");
  // Both halves are positions, each in its own list: the third category and the third service.
  h.ui->type(byTestId("wash-price-#2|#2"), "20");
  h.ui->click(byTestId("wash-save"));
  EXPECT_TRUE(saveDisabled());
  h.ui->sendEvent("click", "wash.save");  // a double click
  // The rows stay as sent while the save runs: the answer's ids go to them by position.
  EXPECT_TRUE(h.ui->isDisabled(byTestId("wash-category-remove-0")));
  EXPECT_TRUE(h.ui->isDisabled(byTestId("wash-add-service")));
  // The event arrives although the button is off. If the view obeyed it, the rows would shift and
  // the answer's ids would land on the wrong ones.
  h.ui->sendEvent("click", "wash.categoryRemove.0");
  h.advance(300);
  ASSERT_EQ(puts(), 2u);
  EXPECT_EQ(text("wash-message"), "Database is <locked>");  // the server's words, as text
  EXPECT_TRUE(h.ui->exists(byRole("alert")));
  // The edits stay, the new rows now under the ids the server gave them.
  EXPECT_EQ(value("wash-category-name-0"), "Small");
  EXPECT_EQ(value("wash-category-name-2"), "Van");
  // The price typed under "#2|#2" moved to the ids of the first answer even though the second
  // request failed; without that a retry could not send it.
  EXPECT_EQ(value("wash-price-c3|s3"), "20");
  EXPECT_FALSE(saveDisabled());

  save();
  h.advance(100);
  // One more request and not two: the rows have their ids now, so the retry goes straight to the
  // whole settings.
  ASSERT_EQ(puts(), 3u);
  const json retry = putBody(2);
  for (const json& c : retry["categories"]) EXPECT_TRUE(c.contains("id")) << c;
  for (const json& s : retry["services"]) EXPECT_TRUE(s.contains("id")) << s;
  EXPECT_EQ(retry["categories"][2], category("c3", "Van"));
  EXPECT_EQ(retry["prices"].back(), price("c3", "s3", 2000));
  EXPECT_EQ(text("wash-message"), "Saved.");
}

TEST_F(WashSettingsTest, AFailedFirstRequestKeepsTheNewRowsNewAndSendsNothingMore) {
  h.server.on("PUT", kSettings, ScriptedAnswer::json(422, {{"error", "Name taken"}, {"problems", {"categories[2].name"}}}));
  open();
  h.ui->click(byTestId("wash-add-category"));
  // The new row is left without a name, and that does not hold Save back; judging the name is left
  // to the server.
  h.ui->type(byTestId("wash-price-#2|s1"), "4");
  save();
  ASSERT_EQ(puts(), 1u);
  // The message joins the server's error and its listed problem with a colon.
  EXPECT_EQ(text("wash-message"), "Name taken: categories[2].name");
  EXPECT_EQ(value("wash-price-#2|s1"), "4");
  save();
  // One request per attempt: after a failed first request the one for the whole settings is not
  // sent.
  ASSERT_EQ(puts(), 2u);
  EXPECT_FALSE(putBody(1)["categories"][2].contains("id"));  // still new: the server made nothing
}

TEST_F(WashSettingsTest, WithoutTheRightToChangeTheSiteEverythingIsReadOnlyWithoutSaveOrDiscount) {
  open(reader());
  for (const char* field : {"wash-price-c1|s1", "wash-price-c2|s2", "wash-pay-at-booth", "wash-pay-at-bay", "wash-threshold",
                            "wash-category-name-0", "wash-service-active-0", "wash-category-class-0-car"}) {
    SCOPED_TRACE(field);
    EXPECT_TRUE(h.ui->isDisabled(byTestId(field)));
  }
  EXPECT_EQ(value("wash-price-c1|s1"), "12.50");
  // Without the right these buttons are not drawn at all, whereas the fields above are drawn but
  // disabled.
  for (const char* gone : {"wash-save", "wash-add-category", "wash-add-service", "wash-category-remove-0"}) {
    SCOPED_TRACE(gone);
    EXPECT_FALSE(h.ui->exists(byTestId(gone)));
  }
  // The button is gone, yet the view must still refuse the event by itself.
  h.ui->sendEvent("click", "wash.save");
  h.advance(100);
  EXPECT_EQ(puts(), 0u);
  EXPECT_TRUE(h.server.requestsTo("GET", "/api/validation/programs").empty());  // no discount to show
  EXPECT_EQ(text("wash-review"), "3 waiting · 41 delivered · 2 abandoned");
}

// The parking discount card: the car wash's program (stored, or a new one named by the wash's
// label) in the validation program editor with the wash's modes and no validating users.
TEST(WashSettingsDiscount, TheCarWashProgramIsEditedWithTheWashModesAndNoUsers) {
  const json stored = {{"id", "carwash"}, {"name", "Wash <b>sponsor</b>"}, {"mode", "doneTolerance"}, {"minutes", 15},
                       {"percent", nullptr}, {"maxAmountMinor", nullptr}, {"maxPerDay", nullptr}, {"active", true},
                       {"userIds", json::array()}};
  struct Case {
    const char* what;
    json programs;
    std::string name;
    std::string mode;
  } cases[] = {
      {"stored", json::array({{{"id", "bar"}, {"name", "Bar"}, {"mode", "comp"}, {"active", true}}, stored}),
       "Wash <b>sponsor</b>", "doneTolerance"},
      {"none yet", json::array({{{"id", "bar"}, {"name", "Bar"}, {"mode", "comp"}, {"active", true}}}), "Car wash", "comp"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new Screen for each case, so that the view opens anew and the request counts start at
    // zero.
    Screen screen;
    AppHarness& h = screen.h;
    // Takes the place of the empty list scripted by Screen, and so has to come before open().
    h.server.on("GET", "/api/validation/programs", ScriptedAnswer::json(200, {{"programs", c.programs}}));
    json answer = stored;
    answer["mode"] = "washPrice";
    answer["minutes"] = nullptr;
    answer["name"] = c.name;
    h.server.on("PUT", "/api/validation/programs/carwash", ScriptedAnswer::json(200, answer));
    screen.open();
    ASSERT_TRUE(h.ui->exists(byTestId("wash-discount-card"))) << h.ui->screenText();
    EXPECT_EQ(screen.value("program-name"), c.name);  // as text, never as markup
    EXPECT_EQ(screen.value("program-mode"), c.mode);
    EXPECT_FALSE(h.ui->exists(byTestId("program-users")));
    EXPECT_TRUE(h.server.requestsTo("GET", "/api/users").empty());

    h.ui->change(byTestId("program-mode"), "washPrice");
    h.advance(1);
    EXPECT_EQ(screen.text("program-mode-hint"), "The parking fee minus the wash price; never below zero.");
    h.ui->click(byTestId("program-save"));
    h.advance(50);
    const auto puts = h.server.requestsTo("PUT", "/api/validation/programs/carwash");
    ASSERT_EQ(puts.size(), 1u);
    const json sent = json::parse(*puts[0].body);
    EXPECT_EQ(sent["name"], c.name);
    EXPECT_EQ(sent["mode"], "washPrice");
    // The minutes go with the mode: the stored program had 15 for doneTolerance, and after the
    // switch to washPrice they are sent as null.
    EXPECT_EQ(sent["minutes"], nullptr);
    EXPECT_EQ(sent["active"], true);
    EXPECT_EQ(sent["userIds"], json::array());
    EXPECT_EQ(screen.text("program-status"), "Saved.");
    EXPECT_EQ(screen.puts(), 0u);  // the offer itself is not saved with it
  }
}

// A list of programs that cannot be read shows no discount: a new program saved from it would
// replace the stored one.
TEST(WashSettingsDiscount, AnUnreadableProgramListShowsNoDiscount) {
  // The list can fail in two ways, by an error status or by a 200 whose "programs" is not a list;
  // both must hide the card.
  for (const ScriptedAnswer& answer : {ScriptedAnswer::json(500, {{"error", "down"}}), ScriptedAnswer::json(200, {{"programs", "x"}})}) {
    Screen screen;
    screen.h.server.on("GET", "/api/validation/programs", answer);
    screen.open();
    EXPECT_FALSE(screen.h.ui->exists(byTestId("wash-discount-card")));
    // The failed reading costs the discount card alone; the settings can still be saved.
    EXPECT_TRUE(screen.h.ui->exists(byTestId("wash-save")));
  }
}

// Each case opens the view anew: the review feed is read once, when the view opens.
TEST(WashSettingsReview, TheReviewLineShowsTheFeedsState) {
  struct Case {
    const char* what;
    ScriptedAnswer answer;
    std::string line;   // empty: no review section
    std::string error;  // the amber error line, empty when none
  };
  // A sample of 20 reads "1 in 20 entries sampled". When the feed is off, neither the sample nor
  // the old error is shown. A count that is missing or not a number becomes a dash, while an
  // answer that is no object, or an error status, removes the whole section.
  const Case cases[] = {
      {"counts", ScriptedAnswer::json(200, review()), "3 waiting · 41 delivered · 2 abandoned", ""},
      {"sampled with an error", ScriptedAnswer::json(200, review({{"entrySample", 20}, {"lastError", "collector <down>"}})),
       "3 waiting · 41 delivered · 2 abandoned · 1 in 20 entries sampled", "collector <down>"},
      {"off", ScriptedAnswer::json(200, review({{"enabled", false}, {"entrySample", 20}, {"lastError", "old"}})),
       "off — no collector configured for this booth", ""},
      {"counts missing", ScriptedAnswer::json(200, {{"enabled", true}, {"queued", "many"}}),
       "— waiting · — delivered · — abandoned", ""},
      {"not an object", ScriptedAnswer::json(200, json::array({1, 2})), "", ""},
      {"refused", ScriptedAnswer::json(500, {{"error", "boom"}}), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Screen view;
    view.h.server.on("GET", "/api/carwash/review/status", c.answer);
    view.open();
    EXPECT_EQ(view.text("wash-review"), c.line);
    EXPECT_EQ(view.text("wash-review-error"), c.error);
    EXPECT_EQ(view.h.ui->exists(byText("Remote review")), !c.line.empty());
    EXPECT_FALSE(view.h.ui->exists(byTestId("wash-message")));  // not the settings' message
  }
}

TEST_F(WashSettingsTest, UnreadableSettingsLeaveTheListsEmptyAndSaveOff) {
  h.server.on("GET", kSettings, ScriptedAnswer::json(503, {{"error", "Settings unavailable"}}));
  // Save would succeed if a request went out, so the count of zero below comes from the view
  // holding back and not from a refusal by the server.
  h.server.on("PUT", kSettings, ScriptedAnswer::json(200, settings()));
  open();
  EXPECT_EQ(text("wash-message"), "Settings unavailable");
  EXPECT_FALSE(h.ui->exists(byTestId("wash-category-row")));
  EXPECT_FALSE(h.ui->exists(byTestId("wash-price-grid")));
  EXPECT_TRUE(saveDisabled());
  EXPECT_TRUE(h.ui->isDisabled(byTestId("wash-add-category")));
  h.ui->sendEvent("click", "wash.save");
  h.advance(100);
  EXPECT_EQ(puts(), 0u);  // an empty form would have wiped the offer
}

TEST_F(WashSettingsTest, MistypedSettingsAndMarkupInNamesAreShownAsText) {
  h.server.on("GET", kSettings,
              ScriptedAnswer::json(200, {{"currency", nullptr},
                                         {"categories", {category("c1", "<b>Vans</b>"), {{"id", nullptr}}, 5, category("c2", "")}},
                                         {"services", {service("s1", "<img src=x onerror=alert(1)>")}},
                                         {"prices", {price("c1", "s1", 700), {{"categoryId", "c2"}, {"priceMinor", "9"}}}},
                                         {"payAt", 3},
                                         {"visionThreshold", "high"}}));
  open();
  // Without a currency the title drops the brackets too.
  EXPECT_EQ(text("wash-prices-title"), "Prices");
  EXPECT_EQ(text("wash-price-row-0"), "<b>Vans</b>");
  // The row with a null id and the bare 5 are skipped, so c2 is the second row and not the fourth.
  // Its name is empty, and the heading shows an ellipsis instead.
  EXPECT_EQ(text("wash-price-row-1"), "…");
  EXPECT_EQ(text("wash-price-col-0"), "<img src=x onerror=alert(1)>");
  EXPECT_EQ(value("wash-price-c1|s1"), "7");
  // The second price names no service and gives its amount as text, so it fills no cell.
  EXPECT_EQ(value("wash-price-c2|s1"), "");
  EXPECT_EQ(h.ui->page().pageHtml().find("<b>Vans"), std::string::npos);
  EXPECT_EQ(h.ui->page().pageHtml().find("<img src=x"), std::string::npos);
  // The pay place 3 matches neither choice, so none is checked and there is no hint to show.
  EXPECT_EQ(h.ui->get(byTestId("wash-pay-at-booth")).attr("checked"), nullptr);
  EXPECT_EQ(h.ui->get(byTestId("wash-pay-at-bay")).attr("checked"), nullptr);
  EXPECT_FALSE(h.ui->exists(byTestId("wash-pay-at-hint")));
  EXPECT_EQ(value("wash-threshold"), "");

  // A JSON string in place of the settings object: the status 200 still counts as saved, but there
  // is nothing to refill from.
  h.server.on("PUT", kSettings, ScriptedAnswer::json(200, json("saved")));
  save();
  const json body = lastPut();
  EXPECT_FALSE(body.contains("payAt"));  // nothing chosen: the server keeps its place
  EXPECT_FALSE(body.contains("visionThreshold"));
  EXPECT_EQ(text("wash-message"), "Saved.");
  EXPECT_EQ(text("wash-price-row-0"), "<b>Vans</b>");  // an answer that is no settings leaves the form
}

TEST_F(WashSettingsTest, RemovingARowDropsItAtOnceAndTheNewRowsBehindKeepTheirPrices) {
  // The answer has A and B at positions 1 and 2, where they stand once Large is removed, so c8
  // goes to A and c9 to B.
  json created = settings();
  created["categories"] = {category("c1", "Small", {"car", "sedan"}), category("c8", "A"), category("c9", "B")};
  h.server.onSequence("PUT", kSettings, {ScriptedAnswer::json(200, created), ScriptedAnswer::json(200, created)});
  open();
  h.ui->click(byTestId("wash-add-category"));
  h.ui->type(byTestId("wash-category-name-2"), "A");
  h.ui->type(byTestId("wash-price-#2|s1"), "3");
  h.ui->click(byTestId("wash-add-category"));
  h.ui->type(byTestId("wash-category-name-3"), "B");
  h.ui->type(byTestId("wash-price-#3|s2"), "4");
  h.ui->click(byTestId("wash-category-remove-1"));  // Large goes
  EXPECT_EQ(value("wash-category-name-1"), "A");
  EXPECT_EQ(value("wash-category-name-2"), "B");
  // Keys by position must move with their rows: A goes from #2 to #1 and B from #3 to #2.
  EXPECT_EQ(value("wash-price-#1|s1"), "3");
  EXPECT_EQ(value("wash-price-#2|s2"), "4");
  // This key held A's price of 3 before the removal. It now belongs to B, which has no price for
  // Outside, so a 3 left here would be charged for the wrong category.
  EXPECT_EQ(value("wash-price-#2|s1"), "");
  save();
  ASSERT_EQ(puts(), 2u);
  EXPECT_EQ(putBody(0)["prices"], (json{price("c1", "s1", 1250), price("c1", "s2", 1200)}));
  // The first request left out the two new prices; here #1 has become c8 with 300 and #2 has
  // become c9 with 400.
  EXPECT_EQ(putBody(1)["prices"],
            (json{price("c1", "s1", 1250), price("c1", "s2", 1200), price("c8", "s1", 300), price("c9", "s2", 400)}));
}

TEST_F(WashSettingsTest, AKeyTypedInACellSendsOnlyItsRowAndSaveOnlyWhenItTurnsOffOrOn) {
  open();
  using Ids = std::vector<std::string>;
  h.ui->type(byTestId("wash-price-c2|s2"), "4");
  // renders.back() is the last update sent to the page. Save was on before and stays on, so its
  // row is not part of it.
  EXPECT_EQ(FakePage::partIds(h.fakePage.renders.back()), Ids{"wash-prices-1"});
  h.ui->type(byTestId("wash-price-c2|s2"), "4x");
  EXPECT_EQ(FakePage::partIds(h.fakePage.renders.back()), (Ids{"wash-prices-1", "wash-save-row"}));
  EXPECT_TRUE(saveDisabled());
  h.ui->type(byTestId("wash-category-name-0"), "Compact");  // its grid row's heading follows
  // Save is still off because of the 4x typed above, so its row is unchanged and is not sent
  // again.
  EXPECT_EQ(FakePage::partIds(h.fakePage.renders.back()), (Ids{"wash-category-0", "wash-prices-0"}));
  EXPECT_EQ(text("wash-price-row-0"), "Compact");
}

}  // namespace
}  // namespace wash
