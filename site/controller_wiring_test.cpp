/*
 * Checks the wiring data without a page: a stored config becomes a form of texts, the form is
 * written back over a config, and badges are made from the stored JSON. Several form tests go
 * through wiringFromConfig and then writeWiring and compare whole objects, so an extra member
 * fails just like a missing one. Badges and barrier relays are read from the config and not from
 * the form, so they can differ from what the editor shows for the same controller. The number
 * tests fix the rule that saving relies on: a text that is not a whole number is left out.
 */
#include "site/controller_wiring.hpp"

#include <gtest/gtest.h>

#include "frame/testing/comma_locale.hpp"

namespace site {
namespace {

using json = nlohmann::json;

// What a controller's config holds after the form is written into it.
json saved(const ControllerWiring& wiring, json config = json::object()) {
  // Works on the by-value copy, so a caller can pass a stored config to see which of its members
  // survive and still use the original afterwards.
  writeWiring(wiring, config);
  return config;
}

// Joins text and tone into one string, so that a single comparison covers both of them and the
// order of the badges.
std::vector<std::string> badgeTexts(const json& config) {
  std::vector<std::string> out;
  for (const auto& b : summaryBadges(config)) out.push_back(b.text + " " + b.tone);
  return out;
}

TEST(WiringNumbers, OnlyWholeNumbersReadAsNumbers) {
  struct Case {
    std::string typed;
    std::optional<int> number;
  };
  // Spaces around the number are ignored, and an exponent is fine if the result is whole: "1e3"
  // gives 1000. The value must fit an int, so 2147483647 reads and 2147483648 does not. Zero and
  // negative numbers read as well; whether they make sense for a field is decided elsewhere, as
  // when saving drops terminal 0.
  const std::vector<Case> cases = {
      {"5", 5},         {" 12 ", 12},           {"0", 0},           {"-3", -3},      {"1e3", 1000},
      {"70000", 70000}, {"2147483647", INT_MAX},
      {"", std::nullopt},   {"   ", std::nullopt},  {"91OO", std::nullopt},       {"2.5", std::nullopt},
      {"1,5", std::nullopt}, {"5 ms", std::nullopt}, {"NaN", std::nullopt},        {"inf", std::nullopt},
      {"2147483648", std::nullopt}, {"1e300", std::nullopt}, {std::string(10000, '9'), std::nullopt},
  };
  // The message shows at most 20 characters, since one of the texts is 10000 digits long.
  for (const auto& c : cases) EXPECT_EQ(wholeNumber(c.typed), c.number) << '"' << c.typed.substr(0, 20) << '"';
}

// Runs its tests once per locale name, under locales that write the decimal separator as a comma.
class WiringUnderCommaLocale : public frame::testing::CommaLocaleTest {};

TEST_P(WiringUnderCommaLocale, StoredNumbersShowWithADotAndTypedOnesReadWithout) {
  // A stored fraction is shown as it is, although "250.5" would not read as a whole number on
  // saving. The value 1e3 is a floating-point number in the JSON, yet it must show as "1000",
  // without an exponent or a fraction.
  const ControllerWiring w = wiringFromConfig({{"pulseMs", 250.5}, {"relays", {{{"relay", 3}, {"direction", "radarAlert"}, {"blinkOnMs", 1e3}}}}});
  EXPECT_EQ(w.pulseMsText, "250.5");
  EXPECT_EQ(w.relays[0].blinkOnMs, "1000");
  // A parser that follows the locale would take "1,0" for the number one; here it must be refused
  // in every locale.
  EXPECT_EQ(wholeNumber("1,0"), std::nullopt);
  EXPECT_EQ(wholeNumber("1e3"), 1000);
}

INSTANTIATE_TEST_SUITE_P(Comma, WiringUnderCommaLocale, ::testing::Values("sq_AL.UTF-8", "de_DE.UTF-8"));

TEST(WiringForm, ANewControllerHasRelayOneForBothDirectionsAndNoInputs) {
  const ControllerWiring w = wiringFromConfig(json::object());
  ASSERT_EQ(w.relays.size(), 1u);
  EXPECT_EQ(w.relays[0].relay, "1");
  EXPECT_EQ(w.relays[0].direction, "both");
  EXPECT_TRUE(w.inputs.empty());
  EXPECT_EQ(w.pulseMsText, "");
  // Unset is kept apart from false, so the form can tell a controller that never stored the
  // resting level from one whose inputs rest low.
  EXPECT_EQ(w.inputRestingHigh, std::nullopt);
  // Saved untouched: relay 1 both, no inputs, no pulse (the driver's default), inputs resting high
  // as the editor shows them.
  EXPECT_EQ(saved(w), (json{{"relays", {{{"relay", 1}, {"direction", "both"}}}},
                            {"inputs", json::array()},
                            {"inputRestingHigh", true}}));
}

TEST(WiringForm, AnOlderControllerIsConvertedAndSavedWithInputs) {
  const json older = {{"host", "10.0.0.9"},
                      {"pulseMs", 700},
                      {"relays",
                       {{{"relay", 1}, {"direction", "entry"}, {"button", 2}, {"presenceInput", 3}, {"entryCooldownSec", 20}},
                        {{"relay", 2},
                         {"direction", "exit"},
                         {"presenceInput", 5},
                         {"presenceKind", "radar"},
                         {"presenceActiveLow", true},
                         {"button", "x"}}}}};
  // Each relay gives its button first and then its presence sensor, in relay order. Relay 2 adds
  // only a sensor because its button "x" is not a number, which makes three inputs and not four.
  const ControllerWiring w = wiringFromConfig(older);
  ASSERT_EQ(w.inputs.size(), 3u);
  // The values are terminal, role, served relay, kind, active-low and cooldown. Terminal and
  // cooldown are texts as typed, while the relay is a number; the relay's entryCooldownSec of 20
  // has moved to its button.
  EXPECT_EQ(w.inputs[0], (InputTerminal{"2", "button", 1, "", false, "20"}));
  EXPECT_EQ(w.inputs[1], (InputTerminal{"3", "presence", 1, "loop", false, ""}));
  EXPECT_EQ(w.inputs[2], (InputTerminal{"5", "presence", 2, "radar", true, ""}));
  EXPECT_EQ(w.pulseMsText, "700");

  const json out = saved(w, older);
  // The relays lose their old terminal members, so the inputs list is the only place left that
  // holds the terminals.
  EXPECT_EQ(out["relays"], (json{{{"relay", 1}, {"direction", "entry"}}, {{"relay", 2}, {"direction", "exit"}}}));
  EXPECT_EQ(out["inputs"], (json{{{"input", 2}, {"role", "button"}, {"relay", 1}, {"cooldownSec", 20}},
                                 {{"input", 3}, {"role", "presence"}, {"relay", 1}, {"kind", "loop"}},
                                 {{"input", 5}, {"role", "presence"}, {"relay", 2}, {"kind", "radar"}, {"activeLow", true}}}));
  // Members that the form does not know must pass through saving unchanged.
  EXPECT_EQ(out["host"], "10.0.0.9");
  EXPECT_EQ(out["pulseMs"], 700);

  // An empty `inputs` list is converted too; a non-empty one is taken as it stands.
  json emptied = older;
  emptied["inputs"] = json::array();
  EXPECT_EQ(wiringFromConfig(emptied).inputs.size(), 3u);
  json current = older;
  current["inputs"] = {{{"input", 9}, {"role", "button"}, {"relay", 2}}};
  // Once the list has an entry, the old members on the relays are ignored: terminals 2, 3 and 5 do
  // not appear beside input 9.
  EXPECT_EQ(wiringFromConfig(current).inputs, (std::vector<InputTerminal>{{"9", "button", 2, "", false, ""}}));
}

TEST(WiringForm, TheSavedFormHoldsOnlyWhatEachRelayAndInputTakes) {
  ControllerWiring w;
  w.pulseMsText = " 450 ";
  w.inputRestingHigh = false;
  // The texts of a relay are its number, direction, trigger input, lock lane, blink on and blink
  // off.
  w.relays = {{"1", "entry", "4", "exit", "300", "300"},       // lamp members of a barrier relay stay behind
              {"3", "radarAlert", "4", "exit", "250", "0"},    // blink off 0: not sent
              {"5", "radarAlert", "", "entry", "", ""},       // lockLane entry: not sent
              {"", "exit", "", "", "", ""},                   // emptied number: not saved
              {"91OO", "exit", "", "", "", ""}};              // not a number: not saved
  w.inputs = {{"2", "button", 1, "radar", true, "15"},         // kind and activeLow belong to presence only
              {"3", "presence", 1, "", true, "30"},           // no kind set; cooldown belongs to buttons only
              {"6", "alertTrigger", 1, "", false, ""},        // a lamp's trigger serves no relay
              {"7", "button", 3, "", false, "0"},             // relay 3 is a lamp: not served; cooldown 0: not sent
              {"", "button", 1, "", false, ""},               // emptied terminal: not saved
              {"0", "button", 1, "", false, ""},              // terminal 0: not saved
              {"abc", "presence", 1, "loop", false, ""}};
  // The stored pulse of 900 must give way to the typed 450, with its spaces trimmed, while
  // driverField is not part of the form and has to survive.
  const json out = saved(w, {{"pulseMs", 900}, {"driverField", "kept"}});
  EXPECT_EQ(out, (json{{"driverField", "kept"},
                       {"pulseMs", 450},
                       {"inputRestingHigh", false},
                       {"relays",
                        {{{"relay", 1}, {"direction", "entry"}},
                         {{"relay", 3}, {"direction", "radarAlert"}, {"triggerInput", 4}, {"lockLane", "exit"}, {"blinkOnMs", 250}},
                         {{"relay", 5}, {"direction", "radarAlert"}}}},
                       {"inputs",
                        {{{"input", 2}, {"role", "button"}, {"relay", 1}, {"cooldownSec", 15}},
                         {{"input", 3}, {"role", "presence"}, {"relay", 1}, {"activeLow", true}},
                         {{"input", 6}, {"role", "alertTrigger"}},
                         {{"input", 7}, {"role", "button"}}}}}));
}

TEST(WiringForm, APulseThatIsBlankOrNotANumberIsLeftToTheDriver) {
  for (const std::string& typed : std::vector<std::string>{"", "  ", "5OO", "2.5", std::string(10000, '7')}) {
    ControllerWiring w = wiringFromConfig(json::object());
    w.pulseMsText = typed;
    // A pulse of 500 is already stored, so this fails if an unreadable text merely skips the write
    // and leaves the old value in place.
    const json out = saved(w, {{"pulseMs", 500}});
    EXPECT_FALSE(out.contains("pulseMs")) << '"' << typed.substr(0, 10) << '"';
  }
  ControllerWiring w = wiringFromConfig(json::object());
  w.pulseMsText = "0";
  // Zero is a whole number and is sent for the pulse, unlike a blink time or cooldown of 0, which
  // is left out.
  EXPECT_EQ(saved(w)["pulseMs"], 0);  // what shows is what is sent
}

TEST(WiringForm, AnythingStoredReadsWithoutFailing) {
  struct Case {
    const char* name;
    json config;
    std::vector<RelayOutput> relays;
    std::size_t inputs;
  };
  // Expected when the relays are missing or are not a list. A list that is present but empty, or
  // holds no objects, gives no relays at all instead.
  const RelayOutput defaultRelay{"1", "both", "", "", "", ""};
  // A member of the wrong type falls back on its own without losing its row: direction 5 becomes
  // "both" and relay true becomes an empty text. A stored text such as "fast" is kept for the
  // field to show, and an input entry with no usable member still counts as one input.
  const std::vector<Case> cases = {
      {"config null", nullptr, {defaultRelay}, 0},
      {"config a list", json::array({1, 2}), {defaultRelay}, 0},
      {"relays an object", {{"relays", {{"relay", 2}, {"direction", "exit"}}}}, {defaultRelay}, 0},
      {"relays a text", {{"relays", "1,2"}}, {defaultRelay}, 0},
      {"relays empty", {{"relays", json::array()}}, {}, 0},
      {"entries not objects", {{"relays", {1, "two", nullptr, json::array()}}}, {}, 0},
      {"relay number as text", {{"relays", {{{"relay", "4"}, {"direction", "exit"}}}}}, {{"4", "exit", "", "", "", ""}}, 0},
      {"members of wrong types",
       {{"relays", {{{"relay", true}, {"direction", 5}, {"triggerInput", {{"a", 1}}}, {"lockLane", 3}, {"blinkOnMs", "fast"}}}},
        {"inputs", {{{"input", nullptr}, {"role", 7}, {"relay", "x"}, {"kind", false}, {"activeLow", "yes"}, {"cooldownSec", json::array()}}}},
        {"pulseMs", {{"ms", 1}}},
        {"inputRestingHigh", "false"}},
       {{"", "both", "", "", "fast", ""}},
       1},
      {"inputs a text", {{"inputs", "button"}, {"relays", {{{"relay", 1}, {"direction", "entry"}, {"button", 2.5}}}}},
       {{"1", "entry", "", "", "", ""}},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ControllerWiring w = wiringFromConfig(c.config);
    EXPECT_EQ(w.relays, c.relays);
    EXPECT_EQ(w.inputs.size(), c.inputs);
    EXPECT_EQ(w.pulseMsText, "");
    EXPECT_EQ(w.inputRestingHigh, std::nullopt);
    json config = c.config;
    writeWiring(w, config);
    // Indexing a JSON list by a text key throws, so for the null and list configs this also needs
    // writeWiring to have left an object behind.
    EXPECT_TRUE(config["relays"].is_array());
    EXPECT_TRUE(config["inputs"].is_array());
    // The results are dropped on purpose: these two calls only have to get through each odd config
    // without throwing.
    badgeTexts(c.config);
    barrierRelays(c.config);
  }
  // A stored input with a role the editor does not know shows (and saves) as a presence sensor.
  const ControllerWiring odd = wiringFromConfig(
      {{"inputs", {{{"input", "3"}, {"role", "sensor"}, {"relay", 1}, {"kind", "laser"}, {"activeLow", true}}}}});
  EXPECT_EQ(odd.inputs[0], (InputTerminal{"3", "presence", 1, "", true, ""}));
  // The unknown kind "laser" was read as an empty kind, and a presence sensor whose kind is not
  // set is shown as a loop.
  EXPECT_EQ(choiceOf(odd.inputs[0]), InputChoice::PresenceLoop);
}

TEST(WiringBadges, OneBadgePerRelayColouredByDirection) {
  const json config = {
      {"relays",
       {{{"relay", 1}, {"direction", "entry"}},
        {{"relay", 2}, {"direction", "exit"}},
        {{"relay", 3}, {"direction", "radarAlert"}, {"triggerInput", 6}, {"lockLane", "exit"}},
        {{"relay", 4}, {"direction", "radarAlert"}},
        {{"relay", "5"}, {"direction", "both"}},
        {{"relay", 6}, {"direction", "sideways"}},
        {{"relay", "x"}, {"direction", "entry"}}}},
      {"inputs",
       {{{"input", 2}, {"role", "button"}, {"relay", 1}},
        {{"input", 8}, {"role", "button"}, {"relay", 1}},
        {{"input", 3}, {"role", "presence"}, {"relay", 1}, {"kind", "radar"}},
        {{"input", 4}, {"role", "presence"}, {"relay", 2}},
        {{"input", 6}, {"role", "alertTrigger"}}}}};
  // Relay 1 has buttons on terminals 2 and 8, but its badge names only the first. A sensor without
  // a kind counts as a loop, hence loop4. The relay stored as the text "5" is read as a number,
  // while "x" gets no badge.
  EXPECT_EQ(badgeTexts(config), (std::vector<std::string>{"R1·btn2·radar3 tone-green", "R2·loop4 tone-amber",
                                                          "R3·trig6·lockExit tone-red", "R4 tone-red", "R5 tone-muted",
                                                          "R6 tone-muted"}));
  // Lamps 3 and 4 are left out. A direction that is not known still counts as a barrier and keeps
  // its stored word.
  EXPECT_EQ(barrierRelays(config), (std::vector<StoredRelay>{{1, "entry"}, {2, "exit"}, {5, "both"}, {6, "sideways"}}));
}

// Badges derive inputs from the relays' old members only if the config has no inputs list. The
// form also does so for an empty list, so the two disagree on the emptied config below.
TEST(WiringBadges, StoredInputsAreTheListEvenEmptyElseDerived) {
  const json older = {{"relays", {{{"relay", 1}, {"direction", "both"}, {"button", 2}, {"presenceInput", 3}}}}};
  EXPECT_EQ(badgeTexts(older), std::vector<std::string>{"R1·btn2·loop3 tone-muted"});
  json emptied = older;
  emptied["inputs"] = json::array();
  // The editor would convert these, but the list shows what is stored: no inputs.
  EXPECT_EQ(badgeTexts(emptied), std::vector<std::string>{"R1 tone-muted"});
  EXPECT_TRUE(storedInputs(emptied).empty());
  EXPECT_EQ(storedInputs(older).size(), 2u);
  // Badges do not invent a relay: a config without any gives an empty list here, whereas the form
  // starts with relay 1.
  EXPECT_TRUE(summaryBadges(json::object()).empty());
  EXPECT_TRUE(summaryBadges({{"relays", json::array()}}).empty());
}

TEST(WiringDirections, TextsAndColours) {
  EXPECT_EQ(directionKey("entry"), "setup.dirEntry");
  EXPECT_EQ(directionKey("radarAlert"), "setup.eventRadarAlert");
  // An unknown direction has no text key, so directionText falls back to the stored word itself.
  EXPECT_EQ(directionKey("sideways"), std::nullopt);
  EXPECT_EQ(directionText("sideways"), "sideways");
  EXPECT_EQ(directionTone("exit"), "tone-amber");
  EXPECT_EQ(directionTone("both"), "tone-muted");
}

}  // namespace
}  // namespace site
