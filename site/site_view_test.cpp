/*
 * Runs the site page inside a complete application harness against a scripted server. A test sets
 * the answers, signs in and opens /setup/site, then types or clicks, moves the harness's time
 * forward and checks both the screen and the requests that were sent. Answers given a delay hold a
 * request open, so that the state in between can be examined. Events sent directly by name stand
 * for a page that has not yet caught up, and exercise the conditions inside the view rather than
 * the disabled controls. The fixture supplies default answers, which a test replaces before the
 * request concerned.
 */
#include "site/site_view.hpp"

#include <gtest/gtest.h>

#include "frame/testing/app_harness.hpp"
#include "ui/testing/element_query.hpp"

namespace site {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using nlohmann::json;
using namespace ui::testing;

// The parking module is in force without being activated: the modules body must come from the
// activated list, not from the effective one.
json config(json extra = json::object()) {
  // The null fields and the two bypass settings are there on purpose: the first must show as blank
  // fields, and the second must not turn up in what Save sends.
  json c = {{"capacity", 120},
            {"exitVoucherDefault", true},
            {"reserveSubscriberSpots", false},
            {"anprEntryEnabled", false},
            {"modulesEntitled", {"parking", "validation", "carwash"}},
            {"modulesActivated", {"validation", "carwash"}},
            {"modules", {"parking", "validation", "carwash"}},
            {"parkName", "Parkimi Qendra"},
            {"operatorName", nullptr},
            {"nius", "L01234567A"},
            {"address", "Rruga e Durrësit 5\nTiranë"},
            {"phone", nullptr},
            {"email", "info@park.al"},
            {"bypassPresenceRadar", false},
            {"bypassPresenceCamera", false}};
  // Replaces whole top-level entries; a list given in `extra` takes the place of the default list
  // and is not merged with it.
  for (auto it = extra.begin(); it != extra.end(); ++it) c[it.key()] = it.value();
  return c;
}

// site:update is the right the view itself asks for; without it just the occupancy line is drawn.
const std::vector<std::string> kAdmin = {"site:read", "site:update", "session:read", "carwash:read", "device:read",
                                         "validation:create"};

// These are the user's modules, which the navigation follows. The page's own boxes follow the
// module lists in the configuration, so tests of a switch have to script both.
json admin(std::vector<std::string> modules = {"parking", "validation", "carwash"}) {
  return AppHarness::user(kAdmin, std::move(modules), {{"language", "en"}});
}

struct Site : ::testing::Test {
  AppHarness h;

  // Answers for the page and for what surrounds it: the device status is read by the footer's
  // strip, and the users are offered in the program editor. No programs are stored by default, so
  // the bar switch starts unticked.
  void SetUp() override {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h.server.on("GET", "/api/occupancy",
                ScriptedAnswer::json(200, {{"count", 42}, {"capacity", 120}, {"free", 78}, {"full", false}}));
    h.server.on("GET", "/api/site-config", ScriptedAnswer::json(200, config()));
    h.server.on("GET", "/api/validation/programs", ScriptedAnswer::json(200, {{"programs", json::array()}}));
    h.server.on("GET", "/api/devices/status", ScriptedAnswer::json(200, {{"devices", json::array()}}));
    h.server.on("GET", "/api/users", ScriptedAnswer::json(200, {{"users", {{{"id", "u1"}, {"username", "ana"}}}}}));
  }
  // The page is taken down before the application; the tests that build a harness of their own
  // keep the same order.
  void TearDown() override {
    h.ui.reset();
    h.app.reset();
  }
  // Replacement answers for the first readings must be set before this call. The 50 ms let
  // undelayed answers arrive, while one delayed by 300 ms is still out on return.
  void open(const json& user = admin()) {
    h.startSignedIn(user);
    h.navigate("/setup/site");
    h.advance(50);
    // A failed ASSERT leaves this helper but not the calling test, which goes on and fails at its
    // later checks; the screen text is printed to show where it ended up.
    ASSERT_TRUE(h.ui->exists(byTestId("site-view"))) << h.ui->screenText();
  }
  // Counts from the start of the harness, sign-in and opening included. Tests therefore compare
  // with a count taken just before the action, or allow for the opening requests.
  std::size_t count(const char* method, const char* path) const { return h.server.requestsTo(method, path).size(); }
  json lastBody(const char* method, const char* path) const {
    auto all = h.server.requestsTo(method, path);
    // Gives a null value when no such request was made, so a comparison with an expected body
    // fails instead of reading past the end.
    return all.empty() ? json() : json::parse(*all.back().body);
  }
  // The presence of the attribute decides, not its value.
  bool ticked(const std::string& testId) const { return h.ui->get(byTestId(testId)).attr("checked") != nullptr; }
  // An absent element reads as an empty text, so a missing message shows up as a failed
  // comparison.
  std::string text(const std::string& testId) const {
    return h.ui->exists(byTestId(testId)) ? h.ui->textOf(byTestId(testId)) : std::string();
  }
  std::string header() const { return h.ui->textOf(byLabel("main")); }
  std::string setupTabs() const { return h.ui->textOf(byTestId("setup-tabs")); }
};

TEST_F(Site, TheFormIsFilledFromTheConfigurationAndSaveSendsTheSettingsAsTyped) {
  // The 100 ms delay keeps the save open long enough to see the button off and to send the second
  // click.
  h.server.on("PUT", "/api/site-config", ScriptedAnswer::json(200, config(), 100));
  open();
  EXPECT_EQ(h.ui->valueOf(byTestId("site-capacity")), "120");
  EXPECT_TRUE(ticked("site-exit-voucher"));
  EXPECT_FALSE(ticked("site-reserve-subs"));
  EXPECT_FALSE(ticked("site-anpr-entry"));
  EXPECT_EQ(h.ui->valueOf(byTestId("site-park-name")), "Parkimi Qendra");
  // The configuration has null here, which the form shows as a blank field.
  EXPECT_EQ(h.ui->valueOf(byTestId("site-operator")), "");
  EXPECT_EQ(h.ui->valueOf(byTestId("site-address")), "Rruga e Durrësit 5\nTiranë");
  EXPECT_EQ(*h.ui->get(byTestId("site-park-name")).attr("placeholder"), "e.g. Riverside Car Park");

  h.ui->type(byTestId("site-capacity"), "12.6");
  h.ui->change(byTestId("site-reserve-subs"), "true");
  h.ui->change(byTestId("site-anpr-entry"), "true");
  h.ui->type(byTestId("site-phone"), "+355 4 222 333");
  h.ui->type(byTestId("site-nius"), "");
  // Taken after opening, so that the increases checked below come from the save alone.
  const std::size_t occupancyBefore = count("GET", "/api/occupancy");
  const std::size_t devicesBefore = count("GET", "/api/devices/status");
  h.ui->click(byTestId("site-save"));
  EXPECT_TRUE(h.ui->isDisabled(byTestId("site-save")));
  h.ui->sendEvent("click", "site.save");  // a double click the page sent before it showed the button off
  h.advance(100);
  ASSERT_EQ(count("PUT", "/api/site-config"), 1u);
  // Compares the complete body: 12.6 is rounded to 13, blank fields go out as empty strings and
  // not as null, and neither the module lists nor the bypass settings are included.
  EXPECT_EQ(lastBody("PUT", "/api/site-config"), (json{{"capacity", 13},
                                                         {"exitVoucherDefault", true},
                                                         {"reserveSubscriberSpots", true},
                                                         {"anprEntryEnabled", true},
                                                         {"parkName", "Parkimi Qendra"},
                                                         {"operatorName", ""},
                                                         {"nius", ""},
                                                         {"address", "Rruga e Durrësit 5\nTiranë"},
                                                         {"phone", "+355 4 222 333"},
                                                         {"email", "info@park.al"}}));
  EXPECT_EQ(text("site-save-message"), "Saved.");
  EXPECT_TRUE(hasClass(h.ui->get(byTestId("site-save-message")), "tone-muted"));
  EXPECT_EQ(count("GET", "/api/occupancy"), occupancyBefore + 1);  // the occupancy is read again
  EXPECT_EQ(count("GET", "/api/devices/status"), devicesBefore + 1);  // the footer's strip follows
  EXPECT_EQ(h.ui->valueOf(byTestId("site-capacity")), "12.6");       // the form keeps what was typed
}

TEST_F(Site, TheCapacityIsAWholeNumberOfSpacesOrBlankAndAnythingElseIsRefusedUnsent) {
  h.server.on("PUT", "/api/site-config", ScriptedAnswer::json(200, config()));
  open();
  struct Case {
    const char* typed;
    json sent;  // null: no limit; a discarded value: refused, nothing sent
  };
  // A marker distinct from null, because null is itself a valid thing to send: it means no limit.
  const json refused = json::value_t::discarded;
  // The cases show rounding before the range check: 0.5 becomes 1 and is accepted, 0.4 becomes 0
  // and is refused, and 2147483647.6 becomes 2147483648, one above the largest accepted value.
  // Blanks around a number are ignored, but a decimal comma or trailing words are refused.
  const Case cases[] = {
      {"120", 120},      {"12.6", 13},      {"12.4", 12},         {" 7 ", 7},        {"0.5", 1},
      {"1e3", 1000},     {"", nullptr},     {"   ", nullptr},     {"2147483647", 2147483647},
      {"abc", refused},  {"12,6", refused}, {"0", refused},       {"0.4", refused},  {"-5", refused},
      {"2147483648", refused}, {"2147483647.6", refused}, {"1e300", refused}, {"12 spaces", refused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("typed: '") + c.typed + "'");
    // The cases share one page, so the count is taken anew for each. It also means that a message
    // left by the case before must be replaced by the right one.
    const std::size_t before = count("PUT", "/api/site-config");
    h.ui->type(byTestId("site-capacity"), c.typed);
    h.ui->click(byTestId("site-save"));
    h.advance(50);
    if (c.sent.is_discarded()) {
      // An unchanged count shows that the refusal was made in the page, without asking the server.
      EXPECT_EQ(count("PUT", "/api/site-config"), before);
      EXPECT_EQ(text("site-save-message"), "Capacity must be a whole number of spaces, or blank for no limit.");
      EXPECT_TRUE(hasClass(h.ui->get(byTestId("site-save-message")), "tone-red"));
      EXPECT_EQ(*h.ui->get(byTestId("site-capacity")).attr("aria-invalid"), "true");
    } else {
      ASSERT_EQ(count("PUT", "/api/site-config"), before + 1);
      EXPECT_EQ(lastBody("PUT", "/api/site-config")["capacity"], c.sent);
      EXPECT_EQ(text("site-save-message"), "Saved.");
    }
  }
}

TEST_F(Site, ARefusedSaveShowsTheServersWordsAsTextAndKeepsTheForm) {
  // The answer holds markup and a list of problems: the tags must appear as plain characters, and
  // the problem is added after a colon.
  h.server.on("PUT", "/api/site-config",
              ScriptedAnswer::json(400, {{"error", "<b>capacity</b> below cars inside"}, {"problems", {"capacity < 42"}}}));
  open();
  h.ui->type(byTestId("site-capacity"), "30");
  h.ui->click(byTestId("site-save"));
  h.advance(50);
  EXPECT_EQ(text("site-save-message"), "<b>capacity</b> below cars inside: capacity < 42");
  EXPECT_EQ(h.ui->valueOf(byTestId("site-capacity")), "30");
  // The pending flag is cleared after a refusal as well, so the user can correct the value and try
  // again.
  EXPECT_FALSE(h.ui->isDisabled(byTestId("site-save")));
}

TEST_F(Site, SaveStaysOffUntilAConfigurationHasBeenRead) {
  // With a delay of 3000 ms the configuration is still out after open(), which gives the test a
  // page without one.
  h.server.on("GET", "/api/site-config", ScriptedAnswer::json(200, config(), 3'000));
  h.server.on("PUT", "/api/site-config", ScriptedAnswer::json(200, config()));
  open();
  // The form shows its initial values meanwhile: no limit, ANPR on, the other switches off.
  EXPECT_EQ(h.ui->valueOf(byTestId("site-capacity")), "");
  EXPECT_TRUE(ticked("site-anpr-entry"));
  EXPECT_FALSE(ticked("site-exit-voucher"));
  EXPECT_TRUE(h.ui->isDisabled(byTestId("site-save")));
  // The event reaches save() although the button is off, and must be stopped by its check for a
  // configuration; otherwise the initial form values would be sent.
  h.ui->sendEvent("click", "site.save");  // a page that still showed it enabled
  h.advance(50);
  EXPECT_EQ(count("PUT", "/api/site-config"), 0u);
  h.advance(3'000);
  EXPECT_FALSE(h.ui->isDisabled(byTestId("site-save")));
  EXPECT_EQ(h.ui->valueOf(byTestId("site-capacity")), "120");
}

TEST_F(Site, AFailedOrMalformedReadingLeavesSaveOffAndTheOccupancySilent) {
  // Two ways to get no configuration: an error status, and a successful answer whose body is an
  // array instead of an object.
  for (const ScriptedAnswer& answer :
       {ScriptedAnswer::json(500, {{"error", "db down"}}), ScriptedAnswer::json(200, json::array({1, 2}))}) {
    // A harness for each answer, so nothing read in one round can hide a failure in the next. The
    // fixture's answers belong to another harness, hence the scripting again.
    AppHarness one;
    one.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    one.server.on("GET", "/api/occupancy", ScriptedAnswer::json(500, {{"error", "db down"}}));
    one.server.on("GET", "/api/site-config", answer);
    one.startSignedIn(admin());
    one.navigate("/setup/site");
    one.advance(2'000);  // past the cache's retry, which this view does not use
    EXPECT_TRUE(one.ui->isDisabled(byTestId("site-save")));
    EXPECT_EQ(one.ui->textOf(byTestId("site-occupancy-figures")), "…");
    // The module lists were not filled, so there is no entitled module to draw a box for.
    EXPECT_FALSE(one.ui->exists(byTestId("site-module-parking")));
    // Failed readings are silent: the server's words must not reach the screen, unlike those of a
    // refused save.
    EXPECT_EQ(one.ui->screenText().find("db down"), std::string::npos);
    one.ui.reset();
    one.app.reset();
  }
}

TEST_F(Site, TheOccupancyLine) {
  struct Case {
    const char* name;
    json answer;
    const char* shown;
    bool full;
  };
  // The expected text runs the parts together: the label, the figures, the full mark if there is
  // one, and the sign on the refresh button. In the case without a free count the full flag is
  // missing too and reads as not full.
  const Case cases[] = {
      {"room", {{"count", 42}, {"capacity", 120}, {"free", 78}, {"full", false}}, "Occupancy:42 / 120 · 78 free↻", false},
      {"full", {{"count", 120}, {"capacity", 120}, {"free", 0}, {"full", true}}, "Occupancy:120 / 120 · 0 freeFULL↻", true},
      {"no capacity", {{"count", 7}, {"capacity", nullptr}, {"free", nullptr}, {"full", false}},
       "Occupancy:7 (no capacity set)↻", false},
      {"no free count", {{"count", 7}, {"capacity", 10}}, "Occupancy:7 / 10 · — free↻", false},
      {"malformed", {{"count", "many"}}, "Occupancy:…↻", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AppHarness one;
    one.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    one.server.on("GET", "/api/occupancy", ScriptedAnswer::json(200, c.answer));
    one.server.on("GET", "/api/site-config", ScriptedAnswer::json(200, config()));
    // With site:read alone the settings are absent, so the occupancy line can be checked by
    // itself.
    one.startSignedIn(AppHarness::user({"site:read"}, {"parking"}, {{"language", "en"}}));
    one.navigate("/setup/site");
    one.advance(50);
    EXPECT_EQ(one.ui->textOf(byTestId("site-occupancy")), c.shown);
    EXPECT_EQ(one.ui->exists(byTestId("site-full")), c.full);
    if (c.full) {
      EXPECT_TRUE(hasClass(one.ui->get(byTestId("site-full")), "tone-red"));
    }
    one.ui.reset();
    one.app.reset();
  }
}

TEST_F(Site, SiteReadAloneSeesOnlyTheOccupancyLineAndItsRefresh) {
  open(AppHarness::user({"site:read"}, {"parking", "carwash"}, {{"language", "en"}}));
  // Comparing the text of the entire view shows that nothing else was drawn.
  EXPECT_EQ(h.ui->textOf(byTestId("site-view")), "SiteOccupancy:42 / 120 · 78 free↻");
  EXPECT_FALSE(h.ui->exists(byTestId("site-settings")));
  EXPECT_FALSE(h.ui->exists(byTestId("site-save")));
  // The default configuration has validation in force, so it is the missing right that keeps the
  // programs from being read.
  EXPECT_EQ(count("GET", "/api/validation/programs"), 0u);
  // The delay keeps the refresh running while the second click is made.
  h.server.on("GET", "/api/occupancy",
              ScriptedAnswer::json(200, {{"count", 43}, {"capacity", nullptr}, {"free", nullptr}, {"full", false}}, 500));
  h.ui->click(byTestId("site-occupancy-refresh"));
  h.ui->click(byTestId("site-occupancy-refresh"));  // a double click
  EXPECT_TRUE(h.ui->isDisabled(byTestId("site-occupancy-refresh")));
  h.advance(500);
  // One reading from opening the page and one from the two clicks together.
  EXPECT_EQ(count("GET", "/api/occupancy"), 2u);
  EXPECT_EQ(h.ui->textOf(byTestId("site-occupancy-figures")), "43 (no capacity set)");
  EXPECT_FALSE(h.ui->isDisabled(byTestId("site-occupancy-refresh")));
}

TEST_F(Site, ModulesShowTheEntitledOnesWithParkingAlwaysOn) {
  // Three lists that disagree: laundry is entitled but gets no box, while validation is activated
  // and in force but not entitled.
  h.server.on("GET", "/api/site-config",
              ScriptedAnswer::json(200, config({{"modulesEntitled", {"parking", "carwash", "laundry"}},
                                                {"modulesActivated", {"carwash", "validation"}},
                                                {"modules", {"parking", "validation", "carwash"}}})));
  open();
  // The fixed text also shows the dependency hint with the translated name, not the id, of the
  // required module.
  EXPECT_EQ(h.ui->textOf(byTestId("site-modules")), "ParkingAlways on.Car washRequires: Parking");
  EXPECT_TRUE(ticked("site-module-parking"));
  EXPECT_TRUE(h.ui->isDisabled(byTestId("site-module-parking")));
  EXPECT_FALSE(h.ui->exists(byTestId("site-module-validation")));  // in force, but not entitled here
  EXPECT_TRUE(ticked("site-module-carwash"));
  EXPECT_FALSE(h.ui->isDisabled(byTestId("site-module-carwash")));
  // Reaches switchModule() in spite of the disabled box, where the module being required must stop
  // it.
  h.ui->sendEvent("change", "site.module.parking", "", "false");  // a stale page
  h.advance(50);
  EXPECT_EQ(count("PUT", "/api/site-config"), 0u);
}

TEST_F(Site, UntickingAModuleSendsTheActivatedListAndTheNavigationFollowsTheReReadUser) {
  // The booth has read the site configuration before the site is opened.
  h.startSignedIn(admin());
  // Fills the cache with the booth's configuration reading, which the end of the test expects to
  // have become stale.
  h.navigate("/booth");
  h.advance(50);
  const std::size_t boothReads = count("GET", "/api/site-config");
  ASSERT_GE(boothReads, 1u);
  h.navigate("/setup/site");
  h.advance(50);
  EXPECT_NE(header().find("Car wash"), std::string::npos);
  EXPECT_NE(setupTabs().find("Car wash"), std::string::npos);

  // The change takes 300 ms and the reading of the user another 200 ms, so the two stages can be
  // looked at separately.
  h.server.on("PUT", "/api/site-config",
              ScriptedAnswer::json(200, config({{"modulesActivated", {"validation"}}, {"modules", {"parking", "validation"}}}),
                                   300));
  h.server.on("GET", "/api/auth/me", ScriptedAnswer::json(200, admin({"parking", "validation"}), 200));
  const std::size_t devicesBefore = count("GET", "/api/devices/status");
  h.ui->change(byTestId("site-module-carwash"), "false");
  // While the change runs every switch is off and shows where it is going.
  EXPECT_FALSE(ticked("site-module-carwash"));
  for (const char* box : {"site-module-parking", "site-module-validation", "site-module-carwash"})
    EXPECT_TRUE(h.ui->isDisabled(byTestId(box))) << box;
  // Must be ignored: its list would be built from the activated modules as they were before the
  // first change was answered.
  h.ui->sendEvent("change", "site.module.validation", "", "false");  // a second switch meanwhile
  h.advance(300);
  ASSERT_EQ(count("PUT", "/api/site-config"), 1u);
  // Parking is in force but was not activated, and so must not appear in the list sent.
  EXPECT_EQ(lastBody("PUT", "/api/site-config"), (json{{"modules", {"validation"}}}));
  EXPECT_TRUE(h.ui->isDisabled(byTestId("site-module-validation")));  // until the user is read again
  // At 300 ms the change has been answered, but the navigation still follows the old user until
  // the second answer arrives.
  EXPECT_NE(header().find("Car wash"), std::string::npos);
  h.advance(200);
  // The session check at sign-in and the reading after the switch.
  EXPECT_EQ(count("GET", "/api/auth/me"), 2u);
  EXPECT_EQ(header().find("Car wash"), std::string::npos);
  EXPECT_EQ(setupTabs().find("Car wash"), std::string::npos);
  EXPECT_FALSE(ticked("site-module-carwash"));
  EXPECT_FALSE(h.ui->isDisabled(byTestId("site-module-validation")));
  EXPECT_EQ(count("GET", "/api/devices/status"), devicesBefore + 1);

  // Ticking it again adds it to the activated list once.
  h.server.on("PUT", "/api/site-config", ScriptedAnswer::json(200, config()));
  h.server.on("GET", "/api/auth/me", ScriptedAnswer::json(200, admin()));
  h.ui->change(byTestId("site-module-carwash"), "true");
  h.advance(50);
  // Carwash is added to the list the previous answer left, which held validation alone.
  EXPECT_EQ(lastBody("PUT", "/api/site-config"), (json{{"modules", {"validation", "carwash"}}}));
  EXPECT_NE(header().find("Car wash"), std::string::npos);

  // Back at the booth within its freshness, its reading is stale and is made again.
  h.navigate("/booth");
  h.advance(50);
  EXPECT_EQ(count("GET", "/api/site-config"), boothReads + 2);  // the site view's own, then the booth's
}

TEST_F(Site, ARefusedSwitchKeepsTheTicksAndTheNavigationAndShowsTheServersWords) {
  h.server.on("PUT", "/api/site-config", ScriptedAnswer::json(403, {{"error", "<i>carwash</i> is billed until June"}}));
  open();
  h.ui->change(byTestId("site-module-carwash"), "false");
  h.advance(50);
  EXPECT_EQ(text("site-modules-error"), "<i>carwash</i> is billed until June");
  EXPECT_TRUE(hasClass(h.ui->get(byTestId("site-modules-error")), "tone-red"));
  // The pending switch is gone, and the box is back on the unchanged list of modules in force.
  EXPECT_TRUE(ticked("site-module-carwash"));
  EXPECT_FALSE(h.ui->isDisabled(byTestId("site-module-carwash")));
  EXPECT_EQ(count("GET", "/api/auth/me"), 1u);  // only the session check
  EXPECT_NE(header().find("Car wash"), std::string::npos);
  EXPECT_NE(setupTabs().find("Car wash"), std::string::npos);

  // The next switch clears the message.
  h.server.on("PUT", "/api/site-config", ScriptedAnswer::json(200, config()));
  // Validation is already on. The switch is sent all the same, and what matters here is that
  // starting it clears the older error.
  h.ui->change(byTestId("site-module-validation"), "true");
  h.advance(50);
  EXPECT_FALSE(h.ui->exists(byTestId("site-modules-error")));
}

TEST_F(Site, TheValidationProgramsAreReadOnlyWhileTheModuleIsInForce) {
  open();
  EXPECT_EQ(count("GET", "/api/validation/programs"), 1u);
  h.server.on("PUT", "/api/site-config",
              ScriptedAnswer::json(200, config({{"modulesActivated", {"carwash"}}, {"modules", {"parking", "carwash"}}})));
  h.ui->change(byTestId("site-module-validation"), "false");
  h.advance(50);
  EXPECT_EQ(lastBody("PUT", "/api/site-config"), (json{{"modules", {"carwash"}}}));
  // Still the one reading from opening the page: the switch that turned validation off must not
  // start another.
  EXPECT_EQ(count("GET", "/api/validation/programs"), 1u);
  h.server.on("PUT", "/api/site-config", ScriptedAnswer::json(200, config()));
  h.ui->change(byTestId("site-module-validation"), "true");
  h.advance(50);
  // Coming back into force leads to a new reading, as the programs were emptied meanwhile.
  EXPECT_EQ(count("GET", "/api/validation/programs"), 2u);
}

json barProgram(json changes = json::object()) {
  // Doubles as the expected body of a newly created program, so the null limits, the mode and the
  // empty user list here must match the defaults the view sends.
  json p = {{"id", "bar"},          {"name", "Bar"},          {"mode", "comp"},  {"minutes", nullptr},
            {"percent", nullptr},   {"maxAmountMinor", nullptr}, {"maxPerDay", nullptr}, {"active", true},
            {"userIds", json::array()}};
  for (auto it = changes.begin(); it != changes.end(); ++it) p[it.key()] = it.value();
  return p;
}

TEST_F(Site, TheFirstTickOfTheBarSwitchCreatesTheProgramAndItsCardEditsIt) {
  open();
  EXPECT_NE(text("site-validation").find("Merchant validations"), std::string::npos);
  EXPECT_NE(text("site-validation").find("payment and the receipt always stay at the booth"), std::string::npos);
  EXPECT_FALSE(ticked("site-program-bar"));
  // No program is active yet, so there is no editor and no card.
  EXPECT_FALSE(h.ui->exists(byTestId("site-program-card")));

  h.server.on("PUT", "/api/validation/programs/bar", ScriptedAnswer::json(200, barProgram(), 100));
  h.ui->change(byTestId("site-program-bar"), "true");
  // The tick shows at once, before the server has answered after its 100 ms.
  EXPECT_TRUE(ticked("site-program-bar"));
  EXPECT_TRUE(h.ui->isDisabled(byTestId("site-program-bar")));
  h.ui->sendEvent("change", "site.program.bar", "", "true");  // a double click
  h.advance(200);
  ASSERT_EQ(count("PUT", "/api/validation/programs/bar"), 1u);
  // Shows the defaults of a first tick: the name is taken from the switch's label.
  EXPECT_EQ(lastBody("PUT", "/api/validation/programs/bar"), barProgram());
  EXPECT_TRUE(ticked("site-program-bar"));
  EXPECT_FALSE(h.ui->isDisabled(byTestId("site-program-bar")));

  // The card edits the program with the parking site's modes.
  ASSERT_TRUE(h.ui->exists(byTestId("site-program-card")));
  EXPECT_NE(text("site-program-card").find("Merchant validations"), std::string::npos);
  EXPECT_EQ(h.ui->valueOf(byTestId("program-name")), "Bar");
  EXPECT_NE(text("site-program-card").find("ana"), std::string::npos);
  h.ui->type(byTestId("program-name"), "Bar Lira");
  h.ui->change(byTestId("program-mode"), "fixed");
  // Typed as an amount and sent as a whole number of minor units: 4.35 becomes 435.
  h.ui->type(byTestId("program-cap"), "4.35");
  h.server.on("PUT", "/api/validation/programs/bar",
              ScriptedAnswer::json(200, barProgram({{"name", "Bar Lira"}, {"mode", "fixed"}, {"maxAmountMinor", 435}})));
  h.ui->click(byTestId("program-save"));
  h.advance(50);
  json edited = barProgram({{"name", "Bar Lira"}, {"mode", "fixed"}, {"maxAmountMinor", 435}});
  // The editor's own save leaves the id out of the body, while a switch on the settings card sends
  // it.
  edited.erase("id");
  EXPECT_EQ(lastBody("PUT", "/api/validation/programs/bar"), edited);
  EXPECT_EQ(text("program-status"), "Saved.");

  // Switching it off sends what the editor stored, and the card goes.
  h.server.on("PUT", "/api/validation/programs/bar",
              ScriptedAnswer::json(200, barProgram({{"name", "Bar Lira"}, {"mode", "fixed"}, {"maxAmountMinor", 435}, {"active", false}})));
  h.ui->change(byTestId("site-program-bar"), "false");
  h.advance(50);
  // The name, mode and amount edited in the card are in this body, which shows that the editor's
  // result came back into the view's programs.
  EXPECT_EQ(lastBody("PUT", "/api/validation/programs/bar"),
            barProgram({{"name", "Bar Lira"}, {"mode", "fixed"}, {"maxAmountMinor", 435}, {"active", false}}));
  EXPECT_FALSE(ticked("site-program-bar"));
  EXPECT_FALSE(h.ui->exists(byTestId("site-program-card")));
}

TEST_F(Site, ASwitchOfAStoredProgramSendsItAsStoredAndARefusalKeepsTheBox) {
  // Differs from the defaults in name, mode and limits, so a program created anew instead of
  // copied would be noticed. createdBy is an extra entry that is not sent back.
  const json stored = barProgram({{"name", "Bar i Ri"}, {"mode", "timeCredit"}, {"minutes", 30}, {"maxPerDay", 50},
                                  {"active", false}, {"userIds", {"u1"}}, {"createdBy", "admin"}});
  // The delay leaves the programs unread after open(), while the configuration has already
  // arrived.
  h.server.on("GET", "/api/validation/programs", ScriptedAnswer::json(200, {{"programs", {stored}}}, 300));
  open();
  // Until the programs are read the box stays off: a tick would create over the stored program.
  EXPECT_TRUE(h.ui->isDisabled(byTestId("site-program-bar")));
  h.ui->sendEvent("change", "site.program.bar", "", "true");
  // Some 60 ms have passed by now, well short of the 300 ms, so the event met a view without
  // programs and was dropped.
  h.advance(10);
  EXPECT_EQ(count("PUT", "/api/validation/programs/bar"), 0u);
  h.advance(400);
  EXPECT_FALSE(h.ui->isDisabled(byTestId("site-program-bar")));
  EXPECT_FALSE(ticked("site-program-bar"));
  EXPECT_FALSE(h.ui->exists(byTestId("site-program-card")));

  h.server.on("PUT", "/api/validation/programs/bar", ScriptedAnswer::json(409, {{"error", "<b>Locked</b> by the server"}}));
  h.ui->change(byTestId("site-program-bar"), "true");
  h.advance(50);
  json sent = stored;
  sent.erase("createdBy");
  // The stored program with one change, and without the entry the view does not carry.
  sent["active"] = true;
  EXPECT_EQ(lastBody("PUT", "/api/validation/programs/bar"), sent);
  // A refused program switch is reported in the same place as a refused save, again with the tags
  // as plain text.
  EXPECT_EQ(text("site-save-message"), "<b>Locked</b> by the server");
  EXPECT_FALSE(ticked("site-program-bar"));
  EXPECT_FALSE(h.ui->isDisabled(byTestId("site-program-bar")));
  EXPECT_FALSE(h.ui->exists(byTestId("site-program-card")));

  h.server.on("PUT", "/api/validation/programs/bar", ScriptedAnswer::json(200, sent));
  h.ui->change(byTestId("site-program-bar"), "true");
  h.advance(50);
  // Starting the second attempt removes the refusal, and a successful switch leaves no message of
  // its own.
  EXPECT_FALSE(h.ui->exists(byTestId("site-save-message")));
  EXPECT_TRUE(ticked("site-program-bar"));
  EXPECT_EQ(h.ui->valueOf(byTestId("program-name")), "Bar i Ri");
  // The editor opens on the stored values, which shows that the answer's program was taken over
  // and handed to it.
  EXPECT_EQ(h.ui->valueOf(byTestId("program-minutes")), "30");
  EXPECT_EQ(h.ui->valueOf(byTestId("program-per-day")), "50");
  EXPECT_TRUE(ticked("program-user-u1"));

  // Turning the module off hides the switch and the card.
  h.server.on("PUT", "/api/site-config",
              ScriptedAnswer::json(200, config({{"modulesActivated", {"carwash"}}, {"modules", {"parking", "carwash"}}})));
  h.ui->change(byTestId("site-module-validation"), "false");
  h.advance(50);
  // Both go although the program was still active when the module was switched off: the module
  // being out of force is enough.
  EXPECT_FALSE(h.ui->exists(byTestId("site-validation")));
  EXPECT_FALSE(h.ui->exists(byTestId("site-program-card")));
}

}  // namespace
}  // namespace site
