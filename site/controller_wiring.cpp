/*
 * Translates a controller's stored JSON into the editor's text form and back, and reads the same
 * JSON for relay choices and badges. wiringFromConfig builds the form through relayOf and inputOf,
 * or derivedInputs when there are no listed inputs; writeWiring turns the texts back into numbers
 * and drops what does not parse. The stored readers skip the form's relay rows: storedRelays feeds
 * barrierRelays and summaryBadges. Typed and stored texts alike become numbers through
 * wholeNumber, so both sides agree on what counts as one. The functions keep no state between
 * calls.
 */
#include "site/controller_wiring.hpp"

#include <climits>
#include <cmath>

#include "core/json_fields.hpp"
#include "core/numbers.hpp"
#include "core/text.hpp"
#include "frame/translation.hpp"

namespace site {

namespace fields = core::fields;
using nlohmann::json;

namespace {

// A stored number as the text a field shows: an integral number in decimal, another finite number
// in its shortest form, a text as it stands; blank for anything else.
std::string storedText(const json& j, const char* field) {
  const json* m = fields::member(j, field);
  if (!m) return {};
  if (m->is_string()) return m->get<std::string>();
  // Whole numbers go first so that they come out as plain digits; only the rest reach the
  // shortest-form path.
  if (auto whole = core::jsonInteger(*m)) return std::to_string(*whole);
  if (auto number = fields::number(j, field)) return core::numberText(*number);
  return {};
}

// A stored whole number: an integral JSON number within an int, or a text that reads as one.
std::optional<int> storedWhole(const json& j, const char* field) {
  const json* m = fields::member(j, field);
  if (!m) return std::nullopt;
  if (m->is_string()) return wholeNumber(m->get<std::string>());
  if (auto whole = core::jsonInteger(*m); whole && *whole >= INT_MIN && *whole <= INT_MAX) return static_cast<int>(*whole);
  return std::nullopt;
}

RelayOutput relayOf(const json& entry) {
  RelayOutput relay;
  relay.relay = storedText(entry, "relay");
  // An unfamiliar direction word is kept, so saving does not change it, while an unfamiliar lane
  // further down becomes blank and reads as entry.
  relay.direction = fields::nonEmptyText(entry, "direction").value_or("both");
  relay.triggerInput = storedText(entry, "triggerInput");
  const std::string lane = fields::text(entry, "lockLane").value_or("");
  relay.lockLane = lane == "entry" || lane == "exit" ? lane : std::string();
  relay.blinkOnMs = storedText(entry, "blinkOnMs");
  relay.blinkOffMs = storedText(entry, "blinkOffMs");
  return relay;
}

InputTerminal inputOf(const json& entry) {
  InputTerminal input;
  input.input = storedText(entry, "input");
  // Any role word but the two named here reads as presence, so each row fits one of the editor's
  // four choices.
  const std::string role = fields::text(entry, "role").value_or("");
  input.role = role == "button" || role == "alertTrigger" ? role : std::string("presence");
  input.relay = storedWhole(entry, "relay");
  const std::string kind = fields::text(entry, "kind").value_or("");
  input.kind = kind == "loop" || kind == "radar" ? kind : std::string();
  input.activeLow = fields::isTrue(entry, "activeLow");
  input.cooldownSec = storedText(entry, "cooldownSec");
  return input;
}

// The inputs an older controller carries on its relays: a button and a presence sensor per relay,
// each when its terminal is a number.
std::vector<InputTerminal> derivedInputs(const json& config) {
  std::vector<InputTerminal> out;
  const json* relays = fields::list(config, "relays");
  if (!relays) return out;
  for (const json& entry : *relays) {
    if (!entry.is_object()) continue;
    const std::optional<int> relay = storedWhole(entry, "relay");
    // One relay can yield two inputs, the button first: relay 2 with button 5 and presenceInput 6
    // gives input "5" as a button and input "6" as presence, both serving relay 2. An entry
    // without a readable relay number still yields its inputs, with the relay unset.
    if (auto terminal = storedWhole(entry, "button")) {
      InputTerminal button;
      button.input = std::to_string(*terminal);
      button.role = "button";
      button.relay = relay;
      button.cooldownSec = storedText(entry, "entryCooldownSec");
      out.push_back(std::move(button));
    }
    if (auto terminal = storedWhole(entry, "presenceInput")) {
      InputTerminal presence;
      presence.input = std::to_string(*terminal);
      presence.role = "presence";
      presence.relay = relay;
      const std::string kind = fields::text(entry, "presenceKind").value_or("");
      // Unlike inputOf, which leaves an unknown kind blank, this settles on loop.
      presence.kind = kind == "radar" ? "radar" : "loop";
      presence.activeLow = fields::isTrue(entry, "presenceActiveLow");
      out.push_back(std::move(presence));
    }
  }
  return out;
}

std::vector<InputTerminal> inputsOf(const json& list) {
  std::vector<InputTerminal> out;
  for (const json& entry : list) {
    if (entry.is_object()) out.push_back(inputOf(entry));
  }
  return out;
}

// A number member written when the text reads as a whole number other than 0.
void putNonZero(json& out, const char* field, const std::string& text) {
  // A 0 counts the same as a blank here: the member is left out.
  if (auto n = wholeNumber(text); n && *n != 0) out[field] = *n;
}

}  // namespace

// Reads the text as a double, then admits only whole values an int can hold. "7" gives 7; "2.5"
// fails because its floor is 2; 3000000000 passes the floor test and fails the range test. The
// range is checked before the cast, since converting an out-of-range double to int is undefined.
std::optional<int> wholeNumber(std::string_view text) {
  const std::string trimmed = core::trimSpace(text);
  // Far longer than any number a field takes; not worth reading.
  if (trimmed.empty() || trimmed.size() > 32) return std::nullopt;
  const std::optional<double> value = core::parseNumber(trimmed);
  if (!value || std::floor(*value) != *value) return std::nullopt;
  if (*value < static_cast<double>(INT_MIN) || *value > static_cast<double>(INT_MAX)) return std::nullopt;
  return static_cast<int>(*value);
}

InputChoice choiceOf(const InputTerminal& input) {
  if (input.role == "button") return InputChoice::Button;
  if (input.role == "alertTrigger") return InputChoice::AlertTrigger;
  return input.kind == "radar" ? InputChoice::PresenceRadar : InputChoice::PresenceLoop;
}

// Members that the new role does not use stay in the row, so a change of role and back keeps the
// cooldown text and the active-low tick; writeWiring leaves them out for other roles.
void applyChoice(InputTerminal& input, InputChoice choice) {
  switch (choice) {
    case InputChoice::Button: input.role = "button"; break;
    case InputChoice::AlertTrigger: input.role = "alertTrigger"; break;
    case InputChoice::PresenceLoop:
      input.role = "presence";
      input.kind = "loop";
      break;
    case InputChoice::PresenceRadar:
      input.role = "presence";
      input.kind = "radar";
      break;
  }
}

ControllerWiring wiringFromConfig(const json& config) {
  ControllerWiring wiring;
  if (const json* relays = fields::list(config, "relays")) {
    for (const json& entry : *relays) {
      if (entry.is_object()) wiring.relays.push_back(relayOf(entry));
    }
  } else {
    // A missing list gives one starter relay, but a stored empty list stays empty.
    RelayOutput first;
    first.relay = "1";
    first.direction = "both";
    wiring.relays.push_back(std::move(first));
  }
  const json* inputs = fields::list(config, "inputs");
  // An empty list also falls back to the older relay members here, whereas storedInputs takes an
  // empty list at its word. After writeWiring has saved no inputs, the fallback finds nothing,
  // because the rewritten relays no longer carry those members.
  wiring.inputs = inputs && !inputs->empty() ? inputsOf(*inputs) : derivedInputs(config);
  wiring.pulseMsText = storedText(config, "pulseMs");
  wiring.inputRestingHigh = fields::flag(config, "inputRestingHigh");
  return wiring;
}

// Relays are written before inputs because the input loop needs the finished servable list. Both
// arrays are built aside and replace the stored ones whole, so unfamiliar members inside a relay
// or an input are not carried over.
void writeWiring(const ControllerWiring& wiring, json& config) {
  if (!config.is_object()) config = json::object();
  json relays = json::array();
  std::vector<int> servable;  // the relays an input may serve: those written that are not lamps
  for (const RelayOutput& r : wiring.relays) {
    const std::optional<int> number = wholeNumber(r.relay);
    if (!number || *number < 1) continue;
    json out = {{"relay", *number}, {"direction", r.direction}};
    if (r.direction == "radarAlert") {
      putNonZero(out, "triggerInput", r.triggerInput);
      if (r.lockLane == "exit") out["lockLane"] = "exit";
      putNonZero(out, "blinkOnMs", r.blinkOnMs);
      putNonZero(out, "blinkOffMs", r.blinkOffMs);
    } else {
      // An input that points at a number not in this list keeps its row below but is written
      // without `relay`: with relay 1 both and relay 2 radarAlert, an input serving 2 loses that
      // member.
      servable.push_back(*number);
    }
    relays.push_back(std::move(out));
  }

  json inputs = json::array();
  for (const InputTerminal& in : wiring.inputs) {
    const std::optional<int> terminal = wholeNumber(in.input);
    if (!terminal || *terminal < 1) continue;
    json out = {{"input", *terminal}, {"role", in.role}};
    // The serving relay as the editor shows it: only one of the barrier relays it offers.
    if (in.relay && in.role != "alertTrigger" &&
        std::find(servable.begin(), servable.end(), *in.relay) != servable.end()) {
      out["relay"] = *in.relay;
    }
    if (in.role == "presence") {
      if (!in.kind.empty()) out["kind"] = in.kind;
      if (in.activeLow) out["activeLow"] = true;
    }
    if (in.role == "button") putNonZero(out, "cooldownSec", in.cooldownSec);
    inputs.push_back(std::move(out));
  }

  config["relays"] = std::move(relays);
  config["inputs"] = std::move(inputs);
  // A typed 0 is stored here, unlike the fields that pass through putNonZero.
  if (auto pulse = wholeNumber(wiring.pulseMsText)) {
    config["pulseMs"] = *pulse;
  } else {
    config.erase("pulseMs");
  }
  config["inputRestingHigh"] = wiring.inputRestingHigh.value_or(true);
}

std::vector<InputTerminal> storedInputs(const json& config) {
  if (const json* inputs = fields::list(config, "inputs")) return inputsOf(*inputs);
  return derivedInputs(config);
}

std::vector<StoredRelay> storedRelays(const json& config) {
  std::vector<StoredRelay> out;
  const json* relays = fields::list(config, "relays");
  if (!relays) return out;
  for (const json& entry : *relays) {
    if (!entry.is_object()) continue;
    const std::optional<int> number = storedWhole(entry, "relay");
    if (!number || *number < 1) continue;
    out.push_back(StoredRelay{*number, fields::nonEmptyText(entry, "direction").value_or("both")});
  }
  return out;
}

std::vector<StoredRelay> barrierRelays(const json& config) {
  std::vector<StoredRelay> out;
  for (StoredRelay& relay : storedRelays(config)) {
    if (relay.direction != "radarAlert") out.push_back(std::move(relay));
  }
  return out;
}

// ---- directions ------------------------------------------------------------------------------------

std::optional<std::string> directionKey(std::string_view direction) {
  if (direction == "entry") return "setup.dirEntry";
  if (direction == "exit") return "setup.dirExit";
  if (direction == "both") return "setup.dirBoth";
  if (direction == "radarAlert") return "setup.eventRadarAlert";
  return std::nullopt;
}

std::string directionText(std::string_view direction) {
  if (auto key = directionKey(direction)) return frame::t(*key);
  return std::string(direction);
}

std::string directionTone(std::string_view direction) {
  if (direction == "entry") return "tone-green";
  if (direction == "exit") return "tone-amber";
  if (direction == "radarAlert") return "tone-red";
  return "tone-muted";
}

std::string relayLabel(int relay, std::string_view direction) {
  return frame::t("setup.relayLabel", {frame::arg("relay", relay), frame::arg("direction", directionText(direction))});
}

// ---- summary badges --------------------------------------------------------------------------------

std::vector<WiringBadge> summaryBadges(const json& config) {
  std::vector<WiringBadge> out;
  const std::vector<StoredRelay> relays = storedRelays(config);
  if (relays.empty()) return out;
  const std::vector<InputTerminal> inputs = storedInputs(config);
  // Not null past the early return: storedRelays yields entries only from a list.
  const json* stored = fields::list(config, "relays");
  for (const StoredRelay& relay : relays) {
    std::string text = "R" + std::to_string(relay.relay);
    if (relay.direction == "radarAlert") {
      // The lamp's own members, from the first stored entry of that number.
      for (const json& entry : *stored) {
        // storedWhole gives nothing for an unreadable number, which never equals relay.relay, so
        // such an entry is passed over.
        if (!entry.is_object() || storedWhole(entry, "relay") != relay.relay) continue;
        if (auto trigger = storedWhole(entry, "triggerInput"); trigger && *trigger != 0) text += "·trig" + std::to_string(*trigger);
        if (fields::text(entry, "lockLane") == "exit") text += "·lockExit";
        break;
      }
    } else {
      // Finds the first input in stored order that serves this relay and has a readable terminal;
      // that check is what lets the calls below dereference wholeNumber. Inputs 2 (button) and 3
      // (loop) on relay 1 give "R1·btn2·loop3"; a second button on it is not shown.
      auto firstServing = [&](bool presence) -> const InputTerminal* {
        for (const InputTerminal& in : inputs) {
          if (in.relay != relay.relay || !wholeNumber(in.input)) continue;
          if (presence ? in.role == "presence" : in.role == "button") return &in;
        }
        return nullptr;
      };
      if (const InputTerminal* button = firstServing(false)) text += "·btn" + std::to_string(*wholeNumber(button->input));
      if (const InputTerminal* presence = firstServing(true)) {
        text += std::string("·") + (presence->kind == "radar" ? "radar" : "loop") + std::to_string(*wholeNumber(presence->input));
      }
    }
    out.push_back(WiringBadge{std::move(text), directionTone(relay.direction)});
  }
  return out;
}

}  // namespace site
