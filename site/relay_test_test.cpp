/*
 * Puts RelayTests and wiringBadges into a list of controller rows and drives them through clicks
 * and scripted answers. RowsScreen holds the harness and reads a row back as plain strings: its
 * badges, its buttons with their disabled state, and its outcome with the colour. The relay test's
 * answer is scripted before the question is confirmed, and advance() moves the clock on to let it
 * arrive. The expected texts are the English ones, since open() signs in with that language.
 */
#include "site/relay_test.hpp"

#include <gtest/gtest.h>

#include "frame/routed_view.hpp"
#include "frame/testing/app_harness.hpp"
#include "ui/testing/element_query.hpp"

namespace site {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using json = nlohmann::json;
using namespace ui::testing;

// Relay 2 is a lamp relay, so it gets a badge but no button. Input 1 is a button wired to relay 1,
// which gives the badge R1·btn1; the trigger input 4 gives R2·trig4.
const json kController = {{"relays",
                           {{{"relay", 1}, {"direction", "entry"}},
                            {{"relay", 2}, {"direction", "radarAlert"}, {"triggerInput", 4}},
                            {{"relay", 3}, {"direction", "exit"}}}},
                          {"inputs", {{{"input", 1}, {"role", "button"}, {"relay", 1}}}}};

// Controller rows of the setup list: each with its badges and its relay tests.
class RowsHost : public frame::RoutedView {
 public:
  RowsHost(frame::Env& env, std::vector<std::pair<json, json>> rows) : rows_(std::move(rows)), tests_(env) {}
  ui::Element render() const override {
    ui::Element list = ui::div(ui::testId("host"));
    for (const auto& [id, config] : rows_) {
      // dump() would put quotes round a text id, so only other ids go through it: the number 7
      // becomes the text 7, and c-2 stays as it is. The id itself is passed on unchanged for the
      // request.
      const std::string key = id.is_string() ? id.get<std::string>() : id.dump();
      list.addChild(ui::div(ui::testId("row-" + key), wiringBadges(config), tests_.render(key, config, id)));
    }
    return list;
  }

 private:
  std::vector<std::pair<json, json>> rows_;
  RelayTests tests_;
};

// Separate from the fixture, so the case table can build a fresh screen for each case.
struct RowsScreen {
  AppHarness h;

  ~RowsScreen() {
    h.ui.reset();
    h.app.reset();
  }
  void open(std::vector<std::pair<json, json>> rows) {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    // The list takes the place of the profile view. The factory holds its own copy of rows, so it
    // does not depend on the parameter when it is called.
    h.viewOverrides.emplace_back(frame::RouteView::Profile, [rows](frame::Env& env) {
      return std::make_unique<RowsHost>(env, rows);
    });
    h.startSignedIn(AppHarness::user({}, {"parking"}, {{"language", "en"}}));
    h.navigate("/profile");
    h.advance(10);
    ASSERT_TRUE(h.ui->exists(byTestId("host"))) << h.ui->screenText();
  }
  const ui::Element& row(const std::string& key) const { return h.ui->get(byTestId("row-" + key)); }
  // The row's test buttons as "text (disabled)".
  std::vector<std::string> buttons(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto* b : withClass(row(key), "btn")) out.push_back(b->textContent() + (b->disabled() ? " (disabled)" : ""));
    return out;
  }
  std::vector<std::string> badges(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto* b : withClass(row(key), "wiring-badge")) out.push_back(b->textContent());
    return out;
  }
  std::string outcome(const std::string& key) const {
    const auto found = withClass(row(key), "relay-test-outcome");
    if (found.empty()) return "";
    // Colour is part of the string, so one comparison covers both words and tone; no outcome
    // yields an empty string.
    return found[0]->textContent() + (hasClass(*found[0], "tone-green") ? " (green)" : hasClass(*found[0], "tone-red") ? " (red)" : "");
  }
  std::vector<json> sent() const {
    std::vector<json> out;
    for (const auto& r : h.server.requestsTo("POST", "/api/setup/test-relay")) out.push_back(json::parse(r.body.value_or("null")));
    return out;
  }
  // Presses the test button of a relay (of the only row that has one) and answers the question.
  void test(int relay, bool yes = true) {
    // The button is found by its idle label, which a running test replaces with Opening….
    h.ui->click(byText("Test R" + std::to_string(relay)));
    ASSERT_TRUE(h.ui->exists(byId("relay-test-confirm"))) << h.ui->screenText();
    h.ui->click(byId(yes ? "relay-test-yes" : "relay-test-no"));
  }
};

struct RelayTest : ::testing::Test, RowsScreen {};

TEST_F(RelayTest, BadgesAndButtonsForTheBarrierRelaysOnly) {
  // Three shapes: a numeric id with mixed relays, an empty config and a config with a lamp relay
  // only.
  open({{7, kController}, {"c-2", json::object()}, {"c-3", {{"relays", {{{"relay", 5}, {"direction", "radarAlert"}}}}}}});
  EXPECT_EQ(badges("7"), (std::vector<std::string>{"R1·btn1", "R2·trig4", "R3"}));
  EXPECT_EQ(buttons("7"), (std::vector<std::string>{"Test R1", "Test R3"}));
  EXPECT_EQ(*h.ui->get(byTestId("relay-test-3")).attr("title"), "Pulse relay 3 — opens the barrier");
  const auto coloured = withClass(row("7"), "wiring-badge");
  ASSERT_EQ(coloured.size(), 3u);
  EXPECT_TRUE(hasClass(*coloured[0], "tone-green"));
  EXPECT_TRUE(hasClass(*coloured[1], "tone-red"));
  EXPECT_TRUE(hasClass(*coloured[2], "tone-amber"));
  // No relays stored: the amber note and no test.
  EXPECT_EQ(row("c-2").textContent(), "no relays set");
  EXPECT_EQ(withClass(row("c-2"), "tone-amber").size(), 1u);
  EXPECT_TRUE(hasClass(*withClass(row("c-2"), "tone-amber")[0], "wiring-none"));
  // Only a lamp: a badge and nothing to test.
  EXPECT_EQ(badges("c-3"), std::vector<std::string>{"R5"});
  EXPECT_TRUE(buttons("c-3").empty());
}

TEST_F(RelayTest, AskFirstThenPulseWithTheRowsButtonsDisabled) {
  // The answer is held back for 200, so the running state can be checked before it arrives.
  h.server.on("POST", "/api/setup/test-relay", ScriptedAnswer::json(200, {{"ok", true}}, 200));
  open({{7, kController}, {"c-8", {{"relays", {{{"relay", 1}, {"direction", "both"}}}}}}});

  h.ui->click(byText("Test R3"));
  ASSERT_TRUE(h.ui->exists(byId("relay-test-confirm")));
  EXPECT_NE(h.ui->textOf(byId("relay-test-confirm"))
                .find("Pulse relay 3 now? This physically opens the barrier and is recorded in the ledger as a test."),
            std::string::npos);
  h.ui->click(byId("relay-test-no"));
  EXPECT_FALSE(h.ui->exists(byId("relay-test-confirm")));
  // Time passes so that a request sent by mistake would have been recorded.
  h.advance(500);
  EXPECT_TRUE(sent().empty());

  h.ui->click(byText("Test R3"));
  h.ui->click(byId("relay-test-yes"));
  EXPECT_FALSE(h.ui->exists(byId("relay-test-confirm")));
  // The id goes out as the number 7, not as the text key of the row.
  ASSERT_EQ(sent(), (std::vector<json>{{{"id", 7}, {"relay", 3}}}));
  // The whole row is disabled, but just the pulsing relay changes its label.
  EXPECT_EQ(buttons("7"), (std::vector<std::string>{"Test R1 (disabled)", "Opening… (disabled)"}));
  // Another controller's test stays free.
  EXPECT_EQ(buttons("c-8"), (std::vector<std::string>{"Test R1"}));

  h.advance(250);
  EXPECT_EQ(buttons("7"), (std::vector<std::string>{"Test R1", "Test R3"}));
  EXPECT_EQ(outcome("7"), "✓ R3 pulsed — barrier opened (green)");
  EXPECT_EQ(outcome("c-8"), "");
}

TEST_F(RelayTest, TheOutcomeSaysWhatTheServerSaid) {
  struct Case {
    const char* name;
    ScriptedAnswer answer;
    std::string shown;
  };
  // The shown text is picked in this order: ok as a true boolean, then a text detail, then the
  // reason. A refused request shows the error message instead, and a detail is ignored on success.
  const std::vector<Case> cases = {
      {"ok", ScriptedAnswer::json(200, {{"ok", true}, {"detail", "ignored"}}), "✓ R1 pulsed — barrier opened (green)"},
      {"detail", ScriptedAnswer::json(200, {{"ok", false}, {"detail", "board <b>offline</b>"}, {"reason", "io"}}),
       "✗ R1 failed: board <b>offline</b> (red)"},
      {"reason only", ScriptedAnswer::json(200, {{"ok", false}, {"reason", "relay-timeout"}}), "✗ R1 failed: relay-timeout (red)"},
      {"neither", ScriptedAnswer::json(200, {{"ok", false}}), "✗ R1 failed: (red)"},
      {"ok not a boolean", ScriptedAnswer::json(200, {{"ok", "true"}, {"detail", 5}, {"reason", "odd"}}), "✗ R1 failed: odd (red)"},
      {"not an object", ScriptedAnswer::json(200, json::array({true})), "✗ R1 failed: (red)"},
      {"refused", ScriptedAnswer::json(409, {{"error", "Controller is disabled"}}), "✗ R1 failed: Controller is disabled (red)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RowsScreen s;
    s.h.server.on("POST", "/api/setup/test-relay", c.answer);
    s.open({{"c-1", kController}});
    s.test(1);
    s.h.advance(10);
    EXPECT_EQ(s.outcome("c-1"), c.shown);
    // Looks at the raw page: the server's markup must be escaped there, though the visible text
    // keeps it.
    EXPECT_EQ(s.h.app->page().lastHtml().find("<b>offline"), std::string::npos);
    EXPECT_EQ(s.buttons("c-1"), (std::vector<std::string>{"Test R1", "Test R3"}));
  }
}

TEST_F(RelayTest, ANetworkFailureShowsItsMessageAndANewTestClearsTheOldOutcome) {
  h.server.onSequence("POST", "/api/setup/test-relay",
                      {ScriptedAnswer::error("connection refused"), ScriptedAnswer::json(200, {{"ok", true}}, 100)});
  open({{"c-1", kController}});
  test(1);
  h.advance(10);
  const std::string failed = outcome("c-1");
  // rfind with position 0 matches at the start only, so this is a prefix check.
  EXPECT_EQ(failed.rfind("✗ R1 failed: ", 0), 0u) << failed;
  EXPECT_NE(failed.find("connection refused"), std::string::npos) << failed;

  test(3);
  // The second answer has not arrived yet: confirm() itself cleared the old failure.
  EXPECT_EQ(outcome("c-1"), "");
  h.advance(200);
  EXPECT_EQ(outcome("c-1"), "✓ R3 pulsed — barrier opened (green)");
}

TEST_F(RelayTest, ADoubleYesSendsOneRequest) {
  h.server.on("POST", "/api/setup/test-relay", ScriptedAnswer::json(200, {{"ok", true}}, 100));
  open({{"c-1", kController}});
  h.ui->click(byText("Test R1"));
  // The page sends both clicks before it hears of the first.
  h.ui->sendEvent("click", "relay-test-confirm.yes");
  // By now asked_ is empty, so confirm() returns before sending.
  h.ui->sendEvent("click", "relay-test-confirm.yes");
  // A press of another button of the row while it runs asks nothing.
  h.ui->sendEvent("click", "relayTest.ask", "c-1/3");
  // ask() saw relay 1 running in row c-1 and dropped the press, so no question is open.
  EXPECT_FALSE(h.ui->exists(byId("relay-test-confirm")));
  h.advance(200);
  EXPECT_EQ(sent().size(), 1u);
}

}  // namespace
}  // namespace site
