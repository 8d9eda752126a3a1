/*
 * Drives the wiring editor inside a running test app: the tests click, type and choose on the
 * page, then check both the fields shown and the JSON that would be sent. EditorHost plays the
 * owning dialog: it reads a config into a form, lends that form to the editor and renders again on
 * every reported change. EditorScreen shows the host as the profile view, so open must run before
 * the helpers that look at the page or save. Saving writes the current form over a copy of the
 * opened config, so it can be checked after any step.
 */
#include "site/controller_wiring_editor.hpp"

#include <gtest/gtest.h>

#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "frame/testing/app_harness.hpp"

namespace site {
namespace {

using core::testing::ScriptedAnswer;
using frame::testing::AppHarness;
using json = nlohmann::json;
using namespace ui::testing;

// Holds a controller's wiring form and its editor, as the device dialog does.
class EditorHost : public frame::RoutedView {
 public:
  // The editor keeps a reference to wiring_ and edits it in place, so both must live in the same
  // host. The callback only asks for a new render, as the form already holds the change by then.
  EditorHost(frame::Env& env, const json& config)
      : env_(env), config_(config), wiring_(wiringFromConfig(config)), editor_("dev", wiring_, [this] { env_.render(); }) {}
  ui::Element render() const override { return ui::div(ui::testId("host"), editor_.render()); }
  // The config the dialog would send.
  json saved() const {
    // Starts from the opened config each time. Writing into config_ itself would let members from
    // an earlier save hide a missing removal in a later one.
    json config = config_;
    writeWiring(wiring_, config);
    return config;
  }

 private:
  frame::Env& env_;
  json config_;
  // Must stay declared before editor_: members are built in declaration order, and the editor is
  // given a reference to this form.
  ControllerWiring wiring_;
  ControllerWiringEditor editor_;
};

// Kept apart from the test fixture so that a test can also build a fresh app for each case of a
// loop.
struct EditorScreen {
  AppHarness h;
  // Not owned: the app's view factory sets it when it builds the view. It is null until open has
  // run, and saved() needs it set.
  EditorHost* host = nullptr;

  // Takes down the page and then the app explicitly, while the other members of the harness still
  // exist.
  ~EditorScreen() {
    h.ui.reset();
    h.app.reset();
  }
  void open(const json& config) {
    h.server.on("POST", "/api/logs", ScriptedAnswer{204, "", {}, 0, false, {}});
    // Registered before the navigation that builds the view. The config is captured by value
    // because the factory runs later, and the raw pointer is taken before ownership passes to the
    // caller.
    h.viewOverrides.emplace_back(frame::RouteView::Profile, [this, config](frame::Env& env) {
      auto v = std::make_unique<EditorHost>(env, config);
      host = v.get();
      return v;
    });
    // The language is fixed to English because the tests compare the texts on the page word for
    // word.
    h.startSignedIn(AppHarness::user({}, {"parking"}, {{"language", "en"}}));
    h.navigate("/profile");
    h.advance(10);
    // A fatal assertion only returns from open, which therefore has to be a void function; the
    // calling test records the failure but is not stopped by it.
    ASSERT_TRUE(h.ui->exists(byTestId("host"))) << h.ui->screenText();
  }
  json saved() const { return host->saved(); }

  std::size_t count(const std::string& testId) const { return h.ui->findAll(byTestId(testId)).size(); }
  // The texts of a select's options, the chosen one marked with "*".
  std::vector<std::string> options(const std::string& id) const {
    std::vector<std::string> out;
    // Keeps the order of the options, so tests can pick one by position: options(...)[2] is the
    // third choice.
    for (const auto& o : h.ui->get(byId(id)).children()) {
      if (o.tag() == "option") out.push_back(o.textContent() + (o.hasAttr("selected") ? "*" : ""));
    }
    return out;
  }
  bool shown(const std::string& id) const { return h.ui->exists(byId(id)); }
  // Used for the text fields; change serves selects and check boxes, where a check box takes
  // "true" or "false".
  void type(const std::string& id, const std::string& text) { h.ui->type(byId(id), text); }
  void change(const std::string& id, const std::string& value) { h.ui->change(byId(id), value); }
};

struct Editor : ::testing::Test, EditorScreen {};

TEST_F(Editor, ANewControllerStartsWithOneRelayThatCannotBeRemoved) {
  open(json::object());
  EXPECT_EQ(count("wiring-relay"), 1u);
  // Row ids count positions from 0 and are not relay numbers: dev-relay0 is the first row, here
  // holding relay 1.
  EXPECT_EQ(h.ui->valueOf(byId("dev-relay0-number")), "1");
  EXPECT_EQ(options("dev-relay0-direction"),
            (std::vector<std::string>{"Entry", "Exit", "Both (entry + exit)*", "Radar alert (lamp)"}));
  EXPECT_EQ(count("wiring-remove-relay"), 0u);
  EXPECT_EQ(count("wiring-input"), 0u);
  // Inputs rest high while unset.
  EXPECT_TRUE(h.ui->get(byId("dev-restingHigh")).hasAttr("checked"));
  // This reference is read only before the first click, since a click that changes the form
  // renders the page again.
  const auto& pulse = h.ui->get(byId("dev-pulse"));
  EXPECT_EQ(*pulse.attr("inputmode"), "numeric");
  EXPECT_EQ(*pulse.attr("placeholder"), "500");
  EXPECT_EQ(*pulse.attr("title"), "How long a barrier relay is held open (jog). Applies to all barrier relays.");
  EXPECT_NE(h.ui->screenText().find("Outputs — relays (barriers + lamp)"), std::string::npos);
  EXPECT_NE(h.ui->screenText().find("Inputs — terminals (button, sensor)"), std::string::npos);

  h.ui->click(byTestId("wiring-add-relay"));
  EXPECT_EQ(count("wiring-remove-relay"), 2u);
  h.ui->click(byTestId("wiring-remove-relay"));
  EXPECT_EQ(count("wiring-relay"), 1u);
  EXPECT_EQ(count("wiring-remove-relay"), 0u);
  // The click took the first row. The relay that is left keeps its number 2, so removing a row
  // does not renumber the others.
  EXPECT_EQ(saved()["relays"], (json{{{"relay", 2}, {"direction", "both"}}}));
}

// The highest readable number decides, not the row count: with 4, "x" and 2 there are three rows,
// yet the new relay is 5, not 4. With no rows the first number is 1.
TEST_F(Editor, AddingARelayNumbersItOneAboveTheHighest) {
  struct Case {
    const char* name;
    json relays;
    std::string added;
  };
  const std::vector<Case> cases = {
      {"1 and 4", {{{"relay", 1}, {"direction", "entry"}}, {{"relay", 4}, {"direction", "exit"}}}, "5"},
      {"none", json::array(), "1"},
      {"4 then 2, one not a number", {{{"relay", 4}, {"direction", "entry"}}, {{"relay", "x"}}, {{"relay", 2}}}, "5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case opens its own app; the screen inherited by the fixture stays unopened in this
    // test.
    EditorScreen e;
    e.open({{"relays", c.relays}});
    const std::size_t before = e.count("wiring-relay");
    e.h.ui->click(byTestId("wiring-add-relay"));
    ASSERT_EQ(e.count("wiring-relay"), before + 1);
    // Rows count from 0 and a new one goes to the end, so the old count is the index of the added
    // row.
    const std::string at = "dev-relay" + std::to_string(before);
    EXPECT_EQ(e.h.ui->valueOf(byId(at + "-number")), c.added);
    EXPECT_EQ(e.options(at + "-direction")[2], "Both (entry + exit)*");
  }
}

TEST_F(Editor, ALampRelayHasItsOwnFieldsAndIsServedByNoInput) {
  open({{"relays", {{{"relay", 1}, {"direction", "entry"}}, {{"relay", 2}, {"direction", "exit"}}}},
        {"inputs", {{{"input", 1}, {"role", "button"}, {"relay", 2}}}}});
  EXPECT_EQ(options("dev-input0-serves"),
            (std::vector<std::string>{"Choose…", "Relay 1 (Entry)", "Relay 2 (Exit)*"}));
  EXPECT_FALSE(shown("dev-relay1-trigger"));

  change("dev-relay1-direction", "radarAlert");
  // A lamp is not offered as a relay to serve, so the select falls back to "Choose…" although the
  // input had relay 2.
  EXPECT_EQ(options("dev-input0-serves"), (std::vector<std::string>{"Choose…*", "Relay 1 (Entry)"}));
  ASSERT_TRUE(shown("dev-relay1-trigger"));
  EXPECT_EQ(*h.ui->get(byId("dev-relay1-trigger")).attr("placeholder"), "—");
  EXPECT_EQ(*h.ui->get(byId("dev-relay1-blinkOn")).attr("placeholder"), "500");
  EXPECT_EQ(options("dev-relay1-lockLane"), (std::vector<std::string>{"Entry camera*", "Exit camera"}));
  type("dev-relay1-trigger", "4");
  type("dev-relay1-blinkOn", "300");
  type("dev-relay1-blinkOff", "");
  // The input no longer shows a relay, and none is saved for it.
  EXPECT_EQ(saved()["relays"][1], (json{{"relay", 2}, {"direction", "radarAlert"}, {"triggerInput", 4}, {"blinkOnMs", 300}}));
  EXPECT_EQ(saved()["inputs"], (json{{{"input", 1}, {"role", "button"}}}));

  change("dev-relay1-lockLane", "exit");
  EXPECT_EQ(saved()["relays"][1]["lockLane"], "exit");
  change("dev-relay1-lockLane", "entry");
  // "entry" is what a missing lockLane means, so choosing it again must drop the member rather
  // than write it.
  EXPECT_FALSE(saved()["relays"][1].contains("lockLane"));

  // Back to a barrier: the lamp's fields go, and so do its members.
  change("dev-relay1-direction", "exit");
  EXPECT_FALSE(shown("dev-relay1-trigger"));
  // Comparing the whole object also catches a leftover triggerInput or blinkOnMs, both typed above
  // while this relay was a lamp.
  EXPECT_EQ(saved()["relays"][1], (json{{"relay", 2}, {"direction", "exit"}}));
}

TEST_F(Editor, InputsTakeTheirRolesFieldsAndRelay) {
  // Relay 1 serves exit only, so the default for a new button has to skip it and land on relay 2,
  // which serves both directions.
  open({{"relays", {{{"relay", 1}, {"direction", "exit"}}, {{"relay", 2}, {"direction", "both"}}, {{"relay", 3}, {"direction", "entry"}}}}});
  // A new input: terminal 1, an entry button on the first relay that serves entry.
  h.ui->click(byTestId("wiring-add-input"));
  ASSERT_EQ(count("wiring-input"), 1u);
  EXPECT_EQ(h.ui->valueOf(byId("dev-input0-terminal")), "1");
  // One select covers two stored members: "Presence (radar)" is saved as role "presence" with kind
  // "radar".
  EXPECT_EQ(options("dev-input0-role"),
            (std::vector<std::string>{"Entry button*", "Presence (loop)", "Presence (radar)", "Alert trigger"}));
  EXPECT_EQ(options("dev-input0-serves"),
            (std::vector<std::string>{"Choose…", "Relay 1 (Exit)", "Relay 2 (Both (entry + exit))*", "Relay 3 (Entry)"}));
  EXPECT_TRUE(shown("dev-input0-cooldown"));
  EXPECT_FALSE(shown("dev-input0-activeLow"));
  type("dev-input0-cooldown", "20");

  // Radar presence: active-low offered, cooldown not; the typed cooldown stays in the row.
  change("dev-input0-role", "presenceRadar");
  EXPECT_TRUE(shown("dev-input0-activeLow"));
  EXPECT_FALSE(shown("dev-input0-cooldown"));
  change("dev-input0-activeLow", "true");
  EXPECT_EQ(saved()["inputs"], (json{{{"input", 1}, {"role", "presence"}, {"relay", 2}, {"kind", "radar"}, {"activeLow", true}}}));
  change("dev-input0-activeLow", "false");
  EXPECT_FALSE(saved()["inputs"][0].contains("activeLow"));

  // Alert trigger: no relay to serve.
  change("dev-input0-role", "alertTrigger");
  EXPECT_FALSE(shown("dev-input0-serves"));
  EXPECT_EQ(saved()["inputs"], (json{{{"input", 1}, {"role", "alertTrigger"}}}));

  // Back to a button: the relay and the cooldown typed earlier are still there.
  change("dev-input0-role", "button");
  EXPECT_EQ(h.ui->valueOf(byId("dev-input0-cooldown")), "20");
  change("dev-input0-serves", "3");
  EXPECT_EQ(saved()["inputs"], (json{{{"input", 1}, {"role", "button"}, {"relay", 3}, {"cooldownSec", 20}}}));
  change("dev-input0-serves", "");
  EXPECT_EQ(saved()["inputs"], (json{{{"input", 1}, {"role", "button"}, {"cooldownSec", 20}}}));

  h.ui->click(byTestId("wiring-remove-input"));
  EXPECT_EQ(count("wiring-input"), 0u);
  // The list is written even when it has no rows, as an empty array and not as a missing member.
  EXPECT_EQ(saved()["inputs"], json::array());
}

// The cooldown shows at first because the sensor serves relay 2. Moving the sensor to relay 1
// hides the field in the button's row, but unlike a change of role this does not keep the 30 out
// of the saved config.
TEST_F(Editor, AButtonWithAPresenceSensorOnItsRelayHasNoCooldownButKeepsIt) {
  open({{"relays", {{{"relay", 1}, {"direction", "entry"}}, {{"relay", 2}, {"direction", "entry"}}}},
        {"inputs", {{{"input", 1}, {"role", "button"}, {"relay", 1}, {"cooldownSec", 30}},
                    {{"input", 2}, {"role", "presence"}, {"relay", 2}}}}});
  EXPECT_EQ(h.ui->valueOf(byId("dev-input0-cooldown")), "30");
  change("dev-input1-serves", "1");
  EXPECT_FALSE(shown("dev-input0-cooldown"));
  EXPECT_EQ(saved()["inputs"][0], (json{{"input", 1}, {"role", "button"}, {"relay", 1}, {"cooldownSec", 30}}));
}

TEST_F(Editor, AnOlderControllerOpensWithItsTerminalsAsInputs) {
  open({{"relays", {{{"relay", 1}, {"direction", "entry"}, {"button", 2}, {"presenceInput", 3}}}}});
  ASSERT_EQ(count("wiring-input"), 2u);
  EXPECT_EQ(h.ui->valueOf(byId("dev-input0-terminal")), "2");
  EXPECT_EQ(options("dev-input0-role")[0], "Entry button*");
  EXPECT_EQ(h.ui->valueOf(byId("dev-input1-terminal")), "3");
  EXPECT_EQ(options("dev-input1-role")[1], "Presence (loop)*");
  EXPECT_EQ(options("dev-input1-serves")[1], "Relay 1 (Entry)*");
  // The button and the sensor both come from relay 1, so the rule that hides a button's cooldown
  // applies as soon as the form opens.
  EXPECT_FALSE(shown("dev-input0-cooldown"));
  // The old terminal members leave the relay on saving; the same terminals are now written as
  // inputs 2 and 3.
  EXPECT_EQ(saved()["relays"], (json{{{"relay", 1}, {"direction", "entry"}}}));
  EXPECT_EQ(saved()["inputs"], (json{{{"input", 2}, {"role", "button"}, {"relay", 1}},
                                     {{"input", 3}, {"role", "presence"}, {"relay", 1}, {"kind", "loop"}}}));
}

TEST_F(Editor, TypedNumbersAreSavedAsTypedAndOthersLeftOut) {
  open({{"pulseMs", 600},
        {"relays", {{{"relay", 1}, {"direction", "entry"}}, {{"relay", 2}, {"direction", "exit"}}}},
        {"inputs", {{{"input", 1}, {"role", "button"}, {"relay", 1}}, {{"input", 2}, {"role", "button"}, {"relay", 2}}}}});
  EXPECT_EQ(h.ui->valueOf(byId("dev-pulse")), "600");
  struct Case {
    const char* field;
    std::string typed;
    bool invalid;
  };
  // Only being a whole number that fits is checked: 70000 passes as there is no upper limit on the
  // pulse, an empty field is not marked, and 10240 nines are too large to read. "91OO" ends in two
  // letters O.
  const std::vector<Case> cases = {
      {"dev-pulse", "", false},               {"dev-pulse", "91OO", true},   {"dev-pulse", "70000", false},
      {"dev-pulse", std::string(10240, '9'), true}, {"dev-input1-terminal", "", false}, {"dev-relay1-number", "2.5", true},
      {"dev-input0-cooldown", "5 s", true},
  };
  // The cases share one page and leave their texts behind, so relay "2.5" and cooldown "5 s" are
  // still in the form when it is saved below.
  for (const auto& c : cases) {
    type(c.field, c.typed);
    EXPECT_EQ(h.ui->get(byId(c.field)).hasAttr("aria-invalid"), c.invalid) << c.field << " " << c.typed.substr(0, 8);
  }
  type("dev-pulse", "70000");
  type("dev-input1-terminal", "");
  const json out = saved();
  EXPECT_EQ(out["pulseMs"], 70000);
  // Relay "2.5" is not a number: not saved, so no input may serve it; the emptied terminal is gone.
  EXPECT_EQ(out["relays"], (json{{{"relay", 1}, {"direction", "entry"}}}));
  // Input 1 is saved without a cooldown, because "5 s" is not a whole number.
  EXPECT_EQ(out["inputs"], (json{{{"input", 1}, {"role", "button"}, {"relay", 1}}}));

  // An emptied pulse is left to the driver.
  type("dev-pulse", "");
  // The opened config held 600, so the stored member has to be removed and not merely left
  // unwritten.
  EXPECT_FALSE(saved().contains("pulseMs"));
  change("dev-restingHigh", "false");
  EXPECT_EQ(saved()["inputRestingHigh"], false);
}

}  // namespace
}  // namespace site
