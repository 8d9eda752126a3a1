/*
 * Drives the whole plans screen through a test harness: a scripted server answers the requests, a
 * manual clock delivers the answers, and checks read the rendered cards, the message area and the
 * recorded requests. The Screen helper scripts default lists, signs in, opens the route and turns
 * cards into comparable strings. The order matters in each test: script an answer, act, then
 * advance the clock by the answer's delay before looking at the outcome. After an action finishes,
 * a further advance lets the list reload arrive. The fixture tests share the default lists, while
 * the later tests build their own Screen so that they can fail the lists or change the
 * permissions.
 */
#include "subscriptions/plans_view.hpp"

#include <gtest/gtest.h>

#include "frame/format.hpp"
#include "frame/testing/app_harness.hpp"
#include "ui/testing/element_query.hpp"

namespace subscriptions {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using json = nlohmann::json;
using namespace ui::testing;

// The harness's clock starts at 2025-12-15T12:00:00Z.
json version(const std::string& id, const std::string& planId, const std::string& name, const std::string& effectiveFrom,
             bool active = true, json timeframes = nullptr, json price = 800) {
  // The price is in minor units, so the default 800 is shown as 8 ALL. Null timeframes mean no
  // restriction, shown as 24/7.
  return {{"id", id},           {"planId", planId},        {"name", name},         {"period", "month"},
          {"pricePerPeriodMinor", price}, {"currency", "ALL"}, {"timeframes", timeframes}, {"effectiveFrom", effectiveFrom},
          {"active", active}};
}

// Two versions share the plan id night and must become one card led by the newer one. Its window
// runs over midnight: 1200 minutes is 20:00 and 480 is 08:00. Hotel is inactive and has markup in
// its name to prove that names are shown as text.
json defaultPlans() {
  return {{"plans",
           {version("n2", "night", "Night", "2025-12-01T12:00:00Z", true,
                    {{"days", {1, 2, 3, 4, 5}}, {"fromMin", 1200}, {"toMin", 480}, {"graceMin", 10}}, 1999),
            version("h1", "hotel", "Hotel <b>daily</b>", "2025-06-01T12:00:00Z", false),
            version("n1", "night", "Night (old)", "2025-01-01T00:00:00Z", true),
            version("f1", "future", "Future", "2025-12-15T14:00:00+02:00", true)}}};
}

// Night has one active subscription of two, and hotel only a revoked one, which still counts as a
// use. The entry with a null plan id belongs to no card. The null holder and the missing quantity
// exercise the fallbacks of the subscriber lines.
json defaultSubscriptions() {
  return {{"subscriptions",
           {{{"id", "s1"}, {"planId", "night"}, {"holderName", "Ana"}, {"quantity", 2}, {"status", "active"}},
            {{"id", "s2"}, {"planId", "night"}, {"holderName", nullptr}, {"status", "suspended"}},
            {{"id", "s3"}, {"planId", "hotel"}, {"holderName", "Ben"}, {"status", "revoked"}},
            {{"id", "s4"}, {"planId", nullptr}, {"holderName", "Cem"}, {"status", "active"}}}}};
}

struct Screen {
  AppHarness h;

  Screen() {
    // The two list answers below take 10 ms each, which the 20 ms advance in open covers. A test
    // that needs another answer scripts the same route again, before open or before the action
    // that triggers it.
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    h.server.on("GET", "/api/subscription-plans", ScriptedAnswer::json(200, defaultPlans(), 10));
    h.server.on("GET", "/api/subscriptions", ScriptedAnswer::json(200, defaultSubscriptions(), 10));
  }
  // The UI is torn down before the app, and both while the rest of the harness, with its scripted
  // server, still exists.
  ~Screen() {
    h.ui.reset();
    h.app.reset();
  }
  // English is set because the tests compare whole English texts. A failing ASSERT here returns
  // from this function only, so the calling test goes on.
  void open(std::vector<std::string> permissions = {"subscription:plan"}) {
    h.startSignedIn(AppHarness::user(std::move(permissions), {"parking"}, {{"language", "en"}}));
    h.navigate("/subscriptions/plans");
    h.advance(20);
    ASSERT_TRUE(h.ui->exists(byTestId("plans-view"))) << h.ui->screenText();
  }
  static std::string pieces(const ui::Element& e) {
    std::string out;
    // A piece is the text of an element whose children are all text; other elements are walked
    // into, in document order. Empty elements add nothing, and text standing beside child elements
    // is left out. The lambda gets itself as a parameter because it can't call itself by name.
    auto walk = [&](auto& self, const ui::Element& el) -> void {
      bool leaf = !el.isText() && !el.children().empty();
      for (const auto& c : el.children()) leaf = leaf && c.isText();
      if (leaf) {
        if (!out.empty()) out += " | ";
        out += el.textContent();
        return;
      }
      for (const auto& c : el.children()) self(self, c);
    };
    walk(walk, e);
    return out;
  }
  // One string per card, so a single comparison checks the number of cards, their order and their
  // buttons.
  std::vector<std::string> cards() const {
    std::vector<std::string> out;
    for (const auto* c : h.ui->findAll(byTestId("plan-card"))) out.push_back(pieces(*c));
    return out;
  }
  const ui::Element& card(std::size_t i) const {
    auto all = h.ui->findAll(byTestId("plan-card"));
    // Throws instead of asserting, since gtest's ASSERT macros need a function that returns void.
    // The returned reference points into the UI's tree, not into the local vector.
    if (i >= all.size()) throw std::runtime_error("no card " + std::to_string(i));
    return *all[i];
  }
  // Clicks the button with this test id inside card i.
  void press(std::size_t i, const std::string& test) {
    // The same test id occurs in several cards, so the search stays inside one card and keeps the
    // first match.
    const ui::Element& c = card(i);
    const ui::Element* found = nullptr;
    auto walk = [&](auto& self, const ui::Element& e) -> void {
      if (found) return;
      if (const std::string* v = e.attr("data-testid"); v && *v == test) {
        found = &e;
        return;
      }
      for (const auto& k : e.children()) self(self, k);
    };
    walk(walk, c);
    if (!found) throw std::runtime_error("no " + test + " in card " + std::to_string(i));
    // sendEvent reaches the handler even for a disabled button, as the double-click checks below
    // rely on, so a disabled one has to fail here.
    ASSERT_FALSE(found->hasAttr("disabled")) << test;
    // The event carries the button's action name and its key, for example plans.reactivate with
    // hotel; a button without a key sends an empty one.
    h.ui->sendEvent("click", *found->attr("data-on-click"), found->attr("data-key") ? *found->attr("data-key") : "");
  }
  // Empty when no message is shown, which lets a test check that an action has cleared the old
  // one.
  std::string message() const {
    const auto* m = h.ui->find(byTestId("plans-message"));
    return m ? m->textContent() : "";
  }
  // Needs a message on the screen; check message() first.
  bool messageGood() const { return hasClass(h.ui->get(byTestId("plans-message")), "tone-green"); }
  std::vector<json> bodies(const std::string& method, const std::string& path) const {
    std::vector<json> out;
    // A request without a body counts as JSON null, so the result still has one entry per request
    // and its size can be checked.
    for (const auto& r : h.server.requestsTo(method, path)) out.push_back(json::parse(r.body.value_or("null")));
    return out;
  }
  // Tests take this count before an action and expect exactly one more after the reload.
  std::size_t planReads() const { return h.server.requestsTo("GET", "/api/subscription-plans").size(); }
};

// gtest builds a new fixture for each TEST_F, so no test sees another's server answers, clock or
// requests.
struct Plans : ::testing::Test, Screen {};

TEST_F(Plans, CardsShowTheHeadTheStateTheHoursAndTheSubscribers) {
  open();
  EXPECT_NE(h.server.requestsTo("GET", "/api/subscription-plans")[0].url.find("/api/subscription-plans?all=1"), std::string::npos);
  // Night's older version adds only to the count of versions. Delete appears just for Future,
  // because even hotel's revoked subscription counts as a use. Retired plans offer Reactivate in
  // place of New version and Retire.
  EXPECT_EQ(cards(), (std::vector<std::string>{
                         "Night | in force | 2 versions | 19.99 ALL / month | Mon–Fri 20:00–08:00 | Effective: 1 Dec | "
                         "Used by: 1 active / 2 ▸ | New version | Retire",
                         "Hotel <b>daily</b> | retired | 8 ALL / month | 24/7 | Effective: 1 Jun | Used by: 0 active / 1 ▸ | Reactivate",
                         // 14:00+02:00 is 12:00Z, which is now: in force (its text sorts after now's timestamp).
                         "Future | in force | 8 ALL / month | 24/7 | Effective: 15 Dec | Used by: none | New version | Retire | Delete",
                     }));
  EXPECT_TRUE(hasClass(card(1), "plan-dimmed"));
  EXPECT_FALSE(hasClass(card(0), "plan-dimmed"));
  EXPECT_EQ(*h.ui->get(byTestId("plan-delete")).attr("title"), "Delete this plan permanently (only when no subscription uses it)");

  // Expanding one plan's subscribers collapses the other.
  press(0, "plan-used-toggle");
  // A quantity of 2 is written ×2, a missing one adds nothing, a null holder becomes (unnamed),
  // and a status other than active follows in parentheses.
  EXPECT_EQ(pieces(h.ui->get(byTestId("plan-subscribers"))), "Ana ×2 | (unnamed) (suspended)");
  EXPECT_EQ(h.ui->findAll(byTestId("plan-subscribers")).size(), 1u);
  press(1, "plan-used-toggle");
  EXPECT_EQ(h.ui->findAll(byTestId("plan-subscribers")).size(), 1u);
  EXPECT_EQ(pieces(h.ui->get(byTestId("plan-subscribers"))), "Ben (revoked)");
  EXPECT_TRUE(hasClass(*h.ui->findAll(byTestId("plan-subscribers"))[0]->children().begin(), "tone-muted"));
  // A second press on the open plan closes its list and leaves none open.
  press(1, "plan-used-toggle");
  EXPECT_FALSE(h.ui->exists(byTestId("plan-subscribers")));
}

TEST_F(Plans, AVersionYetToComeIsNotInForceUntilItsMoment) {
  // Both dates sort as text after 12:00, the current time, yet the second one is already past in
  // UTC. Comparing the strings instead of the instants would get it wrong.
  json plans = {{"plans",
                 {version("l1", "later", "Later", "2025-12-15T15:00:00+02:00"),          // 13:00Z: in an hour
                  version("o1", "offset", "Offset", "2025-12-15T13:30:00+02:00")}}};     // 11:30Z: in force
  h.server.on("GET", "/api/subscription-plans", ScriptedAnswer::json(200, plans, 10));
  open();
  // The version is active but its moment has not come, so the card counts as retired and offers
  // Reactivate.
  EXPECT_EQ(h.ui->findAll(byTestId("plan-state"))[0]->textContent(), "retired");
  EXPECT_EQ(h.ui->findAll(byTestId("plan-state"))[1]->textContent(), "in force");
  EXPECT_TRUE(h.ui->exists(byTestId("plan-reactivate")));
  // open has already moved the clock by 20 ms, so this stops about 980 ms short of 13:00Z and the
  // next 1000 ms cross it. The state must then change without any action by the user.
  h.advance(3'600'000 - 1000);
  EXPECT_EQ(h.ui->findAll(byTestId("plan-state"))[0]->textContent(), "retired");
  h.advance(1000);
  EXPECT_EQ(h.ui->findAll(byTestId("plan-state"))[0]->textContent(), "in force");
  EXPECT_FALSE(h.ui->exists(byTestId("plan-reactivate")));
}

TEST_F(Plans, ANewPlanIsCheckedInOrderAndSentOnce) {
  open();
  h.ui->click(byTestId("plans-add"));
  ASSERT_TRUE(h.ui->exists(byRole("dialog")));
  EXPECT_NE(h.ui->screenText().find("New plan"), std::string::npos);
  EXPECT_EQ(h.ui->valueOf(byId("plan-price")), "");
  EXPECT_FALSE(h.ui->exists(byTestId("plan-version-hint")));
  EXPECT_FALSE(h.ui->exists(byId("plan-from")));

  // Each step types one value and saves, and the first check that fails gives the message: the
  // name comes before the price. 1e308 is a finite number, but a hundred times that overflows a
  // double. The last step types a valid price and leaves the loop without saving, because the form
  // would then be sent.
  struct Step {
    const char* field;
    const char* value;
    const char* message;
  } steps[] = {
      {nullptr, nullptr, "A plan name is required."},
      {"plan-name", "  Night  ", "Enter a price greater than zero."},
      {"plan-price", "1e308", "Enter a price greater than zero."},
      {"plan-price", "NaN", "Enter a price greater than zero."},
      {"plan-price", "-0", "Enter a price greater than zero."},
      {"plan-price", "19.99", nullptr},
  };
  for (const auto& s : steps) {
    if (s.field) h.ui->type(byId(s.field), s.value);
    if (!s.message) break;
    h.ui->click(byTestId("plan-save"));
    EXPECT_EQ(message(), s.message) << (s.value ? s.value : "");
    // The message is shown both in the message area and inside the dialog, which stays open.
    EXPECT_EQ(h.ui->textOf(byTestId("plan-dialog-message")), s.message);
    EXPECT_TRUE(h.ui->exists(byRole("dialog")));
  }
  // The window fields exist only once the restriction is ticked. Times run to 23:59, so 24:00 is
  // refused.
  h.ui->change(byId("plan-restrict"), "true");
  h.ui->type(byId("plan-from"), "24:00");
  h.ui->click(byTestId("plan-save"));
  EXPECT_EQ(message(), "Enter valid window times (HH:MM).");
  h.ui->type(byId("plan-from"), "22:00");
  h.ui->type(byId("plan-to"), "06:00");
  // Unticking Monday to Friday leaves no day chosen, which a restricted plan may not have.
  for (int d : {1, 2, 3, 4, 5}) h.ui->change(byId("plan-day-" + std::to_string(d)), "false");
  h.ui->click(byTestId("plan-save"));
  EXPECT_EQ(message(), "Select at least one day for the window.");
  // Saturday is ticked before Sunday, but the body must list the days in ascending order as 0, 6.
  // A grace of 2.4 minutes is sent as 2.
  h.ui->change(byId("plan-day-6"), "true");
  h.ui->change(byId("plan-day-0"), "true");
  h.ui->type(byId("plan-grace"), "2.4");
  h.ui->change(byId("plan-period"), "week");
  h.ui->change(byId("plan-currency"), "EUR");
  // None of the refused saves above may have reached the server.
  EXPECT_TRUE(h.server.requestsTo("POST", "/api/subscription-plans").empty());

  // The 30 ms delay keeps the save running while the fields are checked and the second save is
  // tried.
  h.server.on("POST", "/api/subscription-plans", ScriptedAnswer::json(201, {{"id", "w1"}}, 30));
  const std::size_t reads = planReads();
  h.ui->click(byTestId("plan-save"));
  EXPECT_TRUE(h.ui->isDisabled(byTestId("plan-save")));
  EXPECT_TRUE(h.ui->isDisabled(byId("plan-name")));
  // These events bypass the disabled button, so they prove that the handlers themselves refuse a
  // second save.
  h.ui->sendEvent("click", "plans.form.save");   // a second click while it runs
  h.ui->sendEvent("submit", "plans.form.submit");
  h.advance(30);
  // Comparing the whole list also proves that one request was sent. The name is trimmed and there
  // is no planId, as this is a new plan. 19.99 times 100 is slightly below 1999 in binary floating
  // point, so cutting off the fraction would give 1998. 22:00 is 1320 minutes and 06:00 is 360.
  EXPECT_EQ(bodies("POST", "/api/subscription-plans"),
            (std::vector<json>{{{"name", "Night"},
                                {"period", "week"},
                                {"pricePerPeriodMinor", 1999},
                                {"currency", "EUR"},
                                {"timeframes", {{"days", {0, 6}}, {"fromMin", 1320}, {"toMin", 360}, {"graceMin", 2}}}}}));
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  EXPECT_EQ(message(), "Plan saved.");
  EXPECT_TRUE(messageGood());
  // The reload starts after the save has been answered and needs its own 10 ms.
  h.advance(20);
  EXPECT_EQ(planReads(), reads + 1);
}

TEST_F(Plans, ANewVersionStartsFromTheHeadAndAFailureKeepsWhatWasTyped) {
  open();
  press(0, "plan-new-version");
  ASSERT_TRUE(h.ui->exists(byRole("dialog")));
  EXPECT_NE(h.ui->screenText().find("Publish new version"), std::string::npos);
  EXPECT_TRUE(h.ui->exists(byTestId("plan-version-hint")));
  // The fields are filled from the head version, converted back for reading: 1999 becomes 19.99,
  // 1200 becomes 20:00 and 480 becomes 08:00.
  EXPECT_EQ(h.ui->valueOf(byId("plan-name")), "Night");
  EXPECT_EQ(h.ui->valueOf(byId("plan-price")), "19.99");
  EXPECT_EQ(h.ui->valueOf(byId("plan-from")), "20:00");
  EXPECT_EQ(h.ui->valueOf(byId("plan-to")), "08:00");
  EXPECT_EQ(h.ui->valueOf(byId("plan-grace")), "10");
  EXPECT_TRUE(h.ui->get(byId("plan-day-1")).hasAttr("checked"));
  EXPECT_FALSE(h.ui->get(byId("plan-day-6")).hasAttr("checked"));

  h.ui->type(byId("plan-price"), "8.5");
  // A refusal with a list of problems, one of them containing markup. The problems are joined with
  // semicolons after the error text.
  h.server.on("POST", "/api/subscription-plans",
              ScriptedAnswer::json(422, {{"error", "Invalid plan"}, {"problems", {"<i>name</i> taken", "price"}}}, 10));
  h.ui->click(byTestId("plan-save"));
  h.advance(10);
  ASSERT_EQ(bodies("POST", "/api/subscription-plans").size(), 1u);
  const json sent = bodies("POST", "/api/subscription-plans")[0];
  // The planId makes this a new version of the plan instead of a new plan. The timeframes were not
  // touched and must come back exactly as the head had them.
  EXPECT_EQ(sent["planId"], "night");
  EXPECT_EQ(sent["pricePerPeriodMinor"], 850);
  EXPECT_EQ(sent["timeframes"], json({{"days", {1, 2, 3, 4, 5}}, {"fromMin", 1200}, {"toMin", 480}, {"graceMin", 10}}));
  EXPECT_EQ(message(), "Invalid plan: <i>name</i> taken; price");
  EXPECT_FALSE(messageGood());
  // A failed save leaves the dialog open with the typed price, so the next save below continues
  // from the same form.
  EXPECT_EQ(h.ui->valueOf(byId("plan-price")), "8.5");
  EXPECT_EQ(h.ui->find(byTestId("plans-message"))->children().size(), 1u) << "the server's words are text";

  // Unticking the restriction sends no timeframe.
  h.ui->change(byId("plan-restrict"), "false");
  h.server.on("POST", "/api/subscription-plans", ScriptedAnswer::json(200, json::object(), 10));
  h.ui->click(byTestId("plan-save"));
  h.advance(10);
  ASSERT_EQ(bodies("POST", "/api/subscription-plans").size(), 2u);
  EXPECT_EQ(bodies("POST", "/api/subscription-plans")[1]["timeframes"], nullptr);
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
}

TEST_F(Plans, RetireAsksWithTheNameAsTextAndSendsOneRequest) {
  json plans = defaultPlans();
  // A slash and a space in the id must be encoded in the request path, as %2F and %20; an
  // unencoded slash would split the path. Only the newest version gets this id, so card 0 is still
  // Night.
  plans["plans"][0]["planId"] = "night/1 a";
  h.server.on("GET", "/api/subscription-plans", ScriptedAnswer::json(200, plans, 10));
  open();
  press(0, "plan-retire");
  const auto& question = h.ui->get(byRole("dialog"));
  EXPECT_NE(question.textContent().find("Retire the plan “Night”? It will no longer be sellable (history is kept)."), std::string::npos);
  EXPECT_EQ(h.ui->textOf(byId("plan-retire-yes")), "Retire");
  EXPECT_EQ(h.ui->textOf(byId("plan-retire-no")), "Cancel");
  // Cancelling closes the question and sends nothing.
  h.ui->click(byId("plan-retire-no"));
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  EXPECT_TRUE(h.server.requestsTo("POST", "/api/subscription-plans/night%2F1%20a/retire").empty());

  press(0, "plan-retire");
  h.server.on("POST", "/api/subscription-plans/night%2F1%20a/retire", ScriptedAnswer::json(500, {{"error", "Disk full"}}, 30));
  const std::size_t reads = planReads();
  h.ui->click(byId("plan-retire-yes"));
  // While the request runs, both the confirming button and the button for a new plan are disabled.
  EXPECT_TRUE(h.ui->isDisabled(byId("plan-retire-yes")));
  EXPECT_TRUE(h.ui->isDisabled(byTestId("plans-add")));
  // A second confirmation sent past the disabled button must not cause a second request; the
  // comparison below allows exactly one, with an empty object as its body.
  h.ui->sendEvent("click", "plan-retire.yes");
  h.advance(30);
  ASSERT_EQ(bodies("POST", "/api/subscription-plans/night%2F1%20a/retire"), (std::vector<json>{json::object()}));
  // The question closes on failure too, and the server's words go to the message area.
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  EXPECT_EQ(message(), "Disk full");
  h.advance(20);
  EXPECT_EQ(planReads(), reads + 1) << "the lists reload either way";
}

TEST_F(Plans, DeleteAndReactivate) {
  open();
  // Deleting a plan the server still finds in use.
  press(2, "plan-delete");
  EXPECT_NE(h.ui->get(byRole("dialog")).textContent().find("Delete the plan “Future” permanently? This can't be undone."),
            std::string::npos);
  EXPECT_EQ(h.ui->textOf(byId("plan-delete-yes")), "Delete");
  // A 409 gets a fixed text that suggests retiring, not the server's own "in use". The 500 further
  // down shows the server's message as it is.
  h.server.on("DELETE", "/api/subscription-plans/future", ScriptedAnswer::json(409, {{"error", "in use"}}, 10));
  h.ui->click(byId("plan-delete-yes"));
  h.ui->sendEvent("click", "plan-delete.yes");
  h.advance(10);
  EXPECT_EQ(h.server.requestsTo("DELETE", "/api/subscription-plans/future").size(), 1u);
  EXPECT_EQ(message(), "Can't delete — subscriptions still use this plan. Retire it instead.");
  EXPECT_FALSE(messageGood());

  h.server.on("DELETE", "/api/subscription-plans/future", ScriptedAnswer::json(500, {{"error", "Locked"}}, 10));
  press(2, "plan-delete");
  h.ui->click(byId("plan-delete-yes"));
  h.advance(10);
  EXPECT_EQ(message(), "Locked");

  // The scripted list still contains Future after each attempt, so card 2 can be pressed again and
  // the same route given its next answer.
  h.server.on("DELETE", "/api/subscription-plans/future", ScriptedAnswer{204, "", {}, 10, false, {}});
  press(2, "plan-delete");
  h.ui->click(byId("plan-delete-yes"));
  h.advance(10);
  EXPECT_EQ(message(), "Plan “Future” deleted.");
  EXPECT_TRUE(messageGood());

  // Reactivate asks nothing; its failure and its success.
  h.server.on("POST", "/api/subscription-plans/hotel/reactivate", ScriptedAnswer::json(403, {{"error", "Forbidden"}}, 10));
  press(1, "plan-reactivate");
  EXPECT_FALSE(h.ui->exists(byRole("dialog")));
  EXPECT_EQ(message(), "") << "cleared when the action starts";
  EXPECT_TRUE(h.ui->isDisabled(byTestId("plan-reactivate")));
  // Reactivation is already running, so this repeat must be dropped.
  h.ui->sendEvent("click", "plans.reactivate", "hotel");
  h.advance(10);
  EXPECT_EQ(h.server.requestsTo("POST", "/api/subscription-plans/hotel/reactivate").size(), 1u);
  EXPECT_EQ(message(), "Forbidden");
  // The success text holds the plan's name with its markup unchanged, as text.
  h.server.on("POST", "/api/subscription-plans/hotel/reactivate", ScriptedAnswer::json(200, json::object(), 10));
  press(1, "plan-reactivate");
  h.advance(10);
  EXPECT_EQ(message(), "“Hotel <b>daily</b>” is sellable again.");
  EXPECT_TRUE(messageGood());
}

TEST(PlansAnswers, BadAnswersNeitherCrashNorOfferAWrongAction) {
  // In the second case, numbers, null and arrays among the entries give no card. Fields of the
  // wrong type read as missing: "yes" is not active, a price given as text shows a dash, and
  // unreadable days list all seven. Minutes 5000 and -1 lie outside a day and show dashes, as does
  // the price 1.5e300. An unknown period is shown as it came. The subscription with a bad status
  // and quantity still counts as a use of its plan, so Delete is not offered there.
  struct Case {
    const char* what;
    json plans;
    ScriptedAnswer subscriptions;
    std::vector<std::string> cards;
    bool noneYet = false;
  } cases[] = {
      {"not a list", {{"plans", "x"}}, ScriptedAnswer::json(200, defaultSubscriptions()), {}, true},
      {"entries of every kind",
       {{"plans",
         {1, nullptr, json::array(),
          {{"planId", 7}, {"name", 5}, {"active", "yes"}, {"pricePerPeriodMinor", "800"}, {"period", "fortnight"},
           {"timeframes", {{"fromMin", 5000}, {"toMin", -1}, {"days", "x"}}}, {"effectiveFrom", "2025-01-01T12:00:00Z"}},
          {{"name", "No plan id"}, {"active", true}, {"effectiveFrom", "2025-01-01T00:00:00Z"}},
          {{"planId", "p"}, {"name", "No date"}, {"active", true}, {"currency", nullptr}, {"pricePerPeriodMinor", 1.5e300}}}}},
       ScriptedAnswer::json(200, {{"subscriptions", {{{"planId", "p"}, {"status", 3}, {"quantity", -4}}}}}),
       {"retired | — / fortnight | Mon,Tue,Wed,Thu,Fri,Sat,Sun —–— | Effective: 1 Jan | Used by: none | Reactivate | Delete",
        "No date | retired | — / — | 24/7 | Effective: — | Used by: 0 active / 1 ▸ | Reactivate"}},
      {"subscriptions failed: every plan unused",
       {{"plans", {version("a", "A", "A", "2025-01-01T12:00:00Z")}}},
       ScriptedAnswer::json(500, {{"error", "boom"}}),
       {"A | in force | 8 ALL / month | 24/7 | Effective: 1 Jan | Used by: none | New version | Retire | Delete"}},
  };
  for (const auto& c : cases) {
    // Each case gets its own app and server, so no cached list carries over from the case before.
    Screen s;
    s.h.server.on("GET", "/api/subscription-plans", ScriptedAnswer::json(200, c.plans));
    s.h.server.on("GET", "/api/subscriptions", c.subscriptions);
    s.open();
    // Until the subscriptions are known (or known to have failed), no plan offers Delete.
    if (c.subscriptions.status >= 400) EXPECT_FALSE(s.h.ui->exists(byTestId("plan-delete"))) << c.what;
    // With the second read failed as well, the plan counts as unused and Delete appears.
    s.h.advance(1100);  // a failed read is tried once more
    EXPECT_EQ(s.cards(), c.cards) << c.what;
    EXPECT_EQ(s.h.ui->exists(byTestId("plans-none")), c.noneYet) << c.what;
  }
}

TEST(PlansAnswers, TheFirstListFailingShowsItsFailureAndALaterOneKeepsTheCards) {
  Screen s;
  s.h.server.on("GET", "/api/subscription-plans", ScriptedAnswer::json(503, {{"error", "Server busy"}}));
  s.open();
  // Long enough for the repeated attempts to fail too, after which the error is shown.
  s.h.advance(5000);
  EXPECT_EQ(s.h.ui->textOf(byTestId("plans-load-failed")), "Server busy");
  // Without a first list there is nothing to work on, so the button for a new plan is missing as
  // well.
  EXPECT_FALSE(s.h.ui->exists(byTestId("plans-add")));

  Screen t;
  t.open();
  EXPECT_EQ(t.cards().size(), 3u);
  t.h.server.on("GET", "/api/subscription-plans", ScriptedAnswer::json(503, {{"error", "Server busy"}}));
  t.h.server.on("POST", "/api/subscription-plans/hotel/reactivate", ScriptedAnswer::json(200, json::object()));
  // The action itself succeeds; it is used here for the reload that follows it, which now fails.
  // The failure is shown, but the cards of the last good list stay.
  t.press(1, "plan-reactivate");
  t.h.advance(5000);
  EXPECT_EQ(t.h.ui->textOf(byTestId("plans-load-failed")), "Server busy");
  EXPECT_EQ(t.cards().size(), 3u);
}

TEST(PlansRoute, OnlyWithThePlanPermission) {
  Screen s;
  // Signs in directly because open asserts that the view is there. Without the permission the
  // route shows no view, and the plans are not even requested.
  s.h.startSignedIn(AppHarness::user({"session:read"}, {"parking"}, {{"language", "en"}}));
  s.h.navigate("/subscriptions/plans");
  s.h.advance(20);
  EXPECT_FALSE(s.h.ui->exists(byTestId("plans-view")));
  EXPECT_TRUE(s.h.server.requestsTo("GET", "/api/subscription-plans").empty());
}

}  // namespace
}  // namespace subscriptions
