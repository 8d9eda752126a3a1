// The wiring of a barrier controller (a relay board): its relays, the outputs that open barriers
// or drive the entry button's lamp, and its input terminals (the entry button, presence sensors,
// a lamp's trigger), as they travel inside the controller's `config` and as the wiring editor
// holds them.
//
// The form keeps every number as the text the installer typed; a text becomes a number only when
// the form is written back into a `config` (writeWiring). Number texts are read as whole numbers
// (spaces around allowed, no locale); a text that is not one is left out of what is written:
// for a relay's or a terminal's number the whole row, for any other field the member.
//
// Older controllers kept the terminals on their relays (`button`, `entryCooldownSec`,
// `presenceInput`, `presenceKind`, `presenceActiveLow`); reading such a controller derives its
// inputs from those members, and writing it back writes `inputs` and relays without them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace site {

// One relay of the editor's form.
struct RelayOutput {
  std::string relay;      // the relay number as typed
  std::string direction;  // "entry", "exit", "both", "radarAlert" (another stored word is kept)
  // For `radarAlert` only; each blank when absent.
  std::string triggerInput;  // input terminal number that starts the lamp blinking
  std::string lockLane;      // "entry" or "exit"; blank reads as "entry"
  std::string blinkOnMs;
  std::string blinkOffMs;
  bool operator==(const RelayOutput&) const = default;
};

// One input terminal of the editor's form.
struct InputTerminal {
  std::string input;               // the terminal number as typed
  std::string role;                // "button", "presence" or "alertTrigger"
  std::optional<int> relay;        // the relay it serves (chosen from the relays, not typed)
  std::string kind;                // for presence: "loop" or "radar"; blank when not set (shown as loop)
  bool activeLow = false;          // for presence
  std::string cooldownSec;         // for button, as typed; blank when absent
  bool operator==(const InputTerminal&) const = default;
};

// The four role choices the editor offers for an input.
enum class InputChoice { Button, PresenceLoop, PresenceRadar, AlertTrigger };
// How a stored input shows: `button` or `alertTrigger` by its role, else presence, radar when its
// kind is `radar`, else loop.
InputChoice choiceOf(const InputTerminal& input);
// The row with the choice applied: the role (and for presence the kind) replaced, the other
// members kept.
void applyChoice(InputTerminal& input, InputChoice choice);

struct ControllerWiring {
  std::vector<RelayOutput> relays;
  std::vector<InputTerminal> inputs;
  std::string pulseMsText;               // `pulseMs` as typed; blank: the driver's default
  std::optional<bool> inputRestingHigh;  // unset shows (and is written) as ticked
  bool operator==(const ControllerWiring&) const = default;
};

// A whole number typed into a wiring field: spaces around it ignored, no locale; nothing for a
// blank text, a fraction, text left over, or a value beyond an int. "91OO", "2.5" and a text of
// ten thousand digits are nothing.
std::optional<int> wholeNumber(std::string_view text);

// The editor's form for a stored controller `config` (tolerant of anything: a member of the
// wrong type reads as absent, entries that are not objects are skipped).
// Relays: the stored `relays` when a list, else relay 1 `both`. Inputs: the stored `inputs` when
// a non-empty list, else those derived from the relays' older members.
ControllerWiring wiringFromConfig(const nlohmann::json& config);

// Writes the form into `config`: `relays`, `inputs`, `pulseMs` (a number; removed when blank or
// not a number, so the driver's default applies) and `inputRestingHigh` (true while unset, as
// the editor shows it). Other members of `config` are left as they are. Call it after the
// driver's field values have been put into `config`: it has the last word on these four members.
//
// relays: every relay whose number is a whole number of at least 1, in form order, as `relay`
// and `direction`; a `radarAlert` relay also with `triggerInput`, `blinkOnMs`, `blinkOffMs`
// (each when a number other than 0) and `lockLane` (only `exit`).
// inputs: every input whose terminal is a whole number of at least 1, in form order, as `input`,
// `role`, `relay` (when set, not for `alertTrigger`), `kind` (presence, when set), `activeLow`
// true (presence, when ticked), `cooldownSec` (button, when a number other than 0).
void writeWiring(const ControllerWiring& wiring, nlohmann::json& config);

// The inputs a stored controller has: its `inputs` when a list (even an empty one), else those
// derived from the relays' older members.
std::vector<InputTerminal> storedInputs(const nlohmann::json& config);

// A relay of a stored controller as the readers' and cameras' barrier choice, the summary badges
// and the relay test read it. Entries whose number is not a whole number of at least 1 are
// skipped.
struct StoredRelay {
  int relay = 0;
  std::string direction;  // as stored; `both` when missing or blank (as the editor reads it)
  bool operator==(const StoredRelay&) const = default;
};
// The stored `relays` (none when `relays` is not a list).
std::vector<StoredRelay> storedRelays(const nlohmann::json& config);
// The relays a reader, a camera or a relay test may point at: those that are not `radarAlert`.
std::vector<StoredRelay> barrierRelays(const nlohmann::json& config);

// ---- directions ------------------------------------------------------------------------------------

// The directions a relay may take, in the order the editor offers them.
inline constexpr const char* kDirections[] = {"entry", "exit", "both", "radarAlert"};

// The catalogue key of a direction's text: setup.dirEntry, setup.dirExit, setup.dirBoth,
// setup.eventRadarAlert; nothing for another word.
std::optional<std::string> directionKey(std::string_view direction);
// The direction's text in the current language; another word as it stands.
std::string directionText(std::string_view direction);
// The colour class of a direction: entry "tone-green", exit "tone-amber", radarAlert "tone-red",
// anything else "tone-muted".
std::string directionTone(std::string_view direction);
// `setup.relayLabel`: "Relay 2 (Entry)".
std::string relayLabel(int relay, std::string_view direction);

// ---- summary badges --------------------------------------------------------------------------------

struct WiringBadge {
  std::string text;  // "R1·btn2·loop3", "R3·trig4·lockExit"
  std::string tone;  // directionTone of the relay
  bool operator==(const WiringBadge&) const = default;
};
// One badge per stored relay (none without relays), reading the stored inputs.
std::vector<WiringBadge> summaryBadges(const nlohmann::json& config);

}  // namespace site
