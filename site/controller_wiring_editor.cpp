/*
 * Draws the wiring form as an outputs panel and an inputs panel, and writes what the user enters
 * straight back into wiring_. render builds both panels from the current rows; a field's handler
 * stores its value in the form, then reports through edited (typing, ticking, picking a lock lane)
 * or reshaped (role, direction, served relay, rows added or removed). Texts are kept as typed,
 * even when they are not numbers, and wholeNumber decides at each use whether one counts. Handlers
 * find their row by index when they run, because rows can come and go in between.
 */
#include "site/controller_wiring_editor.hpp"

#include <algorithm>
#include <climits>

#include "frame/elements.hpp"
#include "frame/translation.hpp"

namespace site {

using namespace ui;
using frame::t;

namespace {

struct Choice {
  InputChoice choice;
  const char* value;
  const char* key;
};
// The order here is the order of the options. Each InputChoice needs one entry, or a row showing
// it would have no selected option.
constexpr Choice kChoices[] = {{InputChoice::Button, "button", "setup.roleButton"},
                               {InputChoice::PresenceLoop, "presenceLoop", "setup.rolePresenceLoop"},
                               {InputChoice::PresenceRadar, "presenceRadar", "setup.rolePresenceRadar"},
                               {InputChoice::AlertTrigger, "alertTrigger", "setup.roleAlertTrigger"}};

// The relays an input may serve, in form order: each number once, lamps left out.
std::vector<std::pair<int, std::string>> servableRelays(const ControllerWiring& wiring) {
  std::vector<std::pair<int, std::string>> out;
  for (const RelayOutput& r : wiring.relays) {
    const std::optional<int> number = wholeNumber(r.relay);
    if (!number || *number < 1 || r.direction == "radarAlert") continue;
    // When two rows carry the same number, the first one's direction labels it: relay 2 entry
    // followed by relay 2 exit offers 2 once, as entry.
    const bool listed = std::any_of(out.begin(), out.end(), [&](const auto& o) { return o.first == *number; });
    if (!listed) out.emplace_back(*number, r.direction);
  }
  return out;
}

Element removeButton(const std::string& action, std::size_t index, const std::string& testIdText,
                     std::function<void()> fn) {
  return button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                testId(testIdText), onClick(action, std::to_string(index), std::move(fn)), "✕");
}

}  // namespace

// changed may be empty; edited and reshaped test it before the call, as calling an empty
// std::function throws.
ControllerWiringEditor::ControllerWiringEditor(std::string prefix, ControllerWiring& wiring, std::function<void()> changed)
    : prefix_(std::move(prefix)), wiring_(wiring), changed_(std::move(changed)) {}

// For changes that leave the set of rows and fields as it is. revision_ stays put, so the text
// fields keep the revision they were drawn with.
void ControllerWiringEditor::edited() {
  if (changed_) changed_();
}

// For changes that add, remove or rebuild parts of the form. The new revision_ goes with every
// numberField value: when row 0 is removed, the field at index 0 keeps its id but now holds the
// next row's text, and the revision marks that. It is raised before changed_ runs, so a redraw
// started from there already sees it.
void ControllerWiringEditor::reshaped() {
  ++revision_;
  if (changed_) changed_();
}

// Builds one labelled text field. prefix_ and key form both the element id and the action name, so
// key must be unique within the editor, and prefix_ among editors on one page.
Element ControllerWiringEditor::numberField(const std::string& key, const std::string& value, const std::string& labelText,
                                            const std::string& hint, const std::string& placeholderText,
                                            std::function<void(const std::string&)> set) const {
  auto* self = forHandlers(this);
  const std::string fieldId = prefix_ + "-" + key;
  // An empty field is not marked; "2.5" or "91OO" is. The mark only informs: the text is stored
  // all the same.
  const bool invalid = !value.empty() && !wholeNumber(value);
  return div(cls("field wiring-field"),
             label(cls("label"), htmlFor(fieldId), when(!hint.empty(), title(hint)), labelText),
             input(id(fieldId), cls("input input-small num"), type("text"), attr("inputmode", "numeric"), plainEntry(),
                   when(!hint.empty(), title(hint)), when(!placeholderText.empty(), placeholder(placeholderText)),
                   when(invalid, attr("aria-invalid", "true")), ui::value(value, revision_),
                   onInput(prefix_ + "." + key, [self, set = std::move(set)](const std::string& v) {
                     set(v);
                     self->edited();
                   })));
}

// ---- outputs ----------------------------------------------------------------------------------------

Element ControllerWiringEditor::relayRow(std::size_t index) const {
  auto* self = forHandlers(this);
  // Used for drawing only. A handler must not keep this reference, since adding or erasing rows
  // can move the vector's elements.
  const RelayOutput& relay = wiring_.relays[index];
  const std::string key = "relay" + std::to_string(index);
  // The row a handler changes, found again when it runs; nothing when it is gone.
  auto at = [self, index]() -> RelayOutput* {
    return index < self->wiring_.relays.size() ? &self->wiring_.relays[index] : nullptr;
  };

  Element row = div(cls("wiring-row"), testId("wiring-relay"));
  row.addChild(numberField(key + "-number", relay.relay, t("setup.relay"), "", "", [at](const std::string& v) {
    if (auto* r = at()) r->relay = v;
  }));

  const std::string directionId = prefix_ + "-" + key + "-direction";
  Element direction = select(id(directionId), cls("input"), ariaLabel(t("setup.relay") + " " + relay.relay),
                             onChange(prefix_ + "." + key + ".direction", [self, at](const std::string& v) {
                               if (auto* r = at()) r->direction = v;
                               // Reshaped because the direction decides both which fields this row
                               // has and whether inputs may serve the relay.
                               self->reshaped();
                             }));
  bool listed = false;
  for (const char* d : kDirections) {
    listed = listed || relay.direction == d;
    direction.addChild(option(attr("value", d), when(relay.direction == d, attr("selected", "")), directionText(d)));
  }
  // A stored word outside kDirections gets an option of its own; without it the select could not
  // show the relay's actual direction.
  if (!listed) direction.addChild(option(attr("value", relay.direction), attr("selected", ""), relay.direction));
  row.addChild(div(cls("field wiring-field"), std::move(direction)));

  // Only lamps show these fields. Turning the relay to another direction hides them but keeps
  // their texts, so turning it back brings them back; writeWiring skips them meanwhile.
  if (relay.direction == "radarAlert") {
    row.addChild(numberField(key + "-trigger", relay.triggerInput, t("setup.triggerInput"), t("setup.triggerInputHint"), "—",
                             [at](const std::string& v) {
                               if (auto* r = at()) r->triggerInput = v;
                             }));
    const std::string laneId = prefix_ + "-" + key + "-lockLane";
    // A blank lane shows as entry. Picking entry stores the word in the form, yet writeWiring
    // writes the member only for exit.
    const bool exit = relay.lockLane == "exit";
    row.addChild(div(cls("field wiring-field"),
                     label(cls("label"), htmlFor(laneId), title(t("setup.lockLaneHint")), t("setup.lockLane")),
                     select(id(laneId), cls("input"), title(t("setup.lockLaneHint")),
                            onChange(prefix_ + "." + key + ".lockLane",
                                     [self, at](const std::string& v) {
                                       if (auto* r = at()) r->lockLane = v;
                                       self->edited();
                                     }),
                            option(attr("value", "entry"), when(!exit, attr("selected", "")), t("setup.lockLaneEntry")),
                            option(attr("value", "exit"), when(exit, attr("selected", "")), t("setup.lockLaneExit")))));
    row.addChild(numberField(key + "-blinkOn", relay.blinkOnMs, t("setup.blinkOnMs"), "", "500", [at](const std::string& v) {
      if (auto* r = at()) r->blinkOnMs = v;
    }));
    row.addChild(numberField(key + "-blinkOff", relay.blinkOffMs, t("setup.blinkOffMs"), "", "500", [at](const std::string& v) {
      if (auto* r = at()) r->blinkOffMs = v;
    }));
  }

  // The last relay cannot be removed. The handler repeats the test because the form may have
  // shrunk since the button was drawn.
  if (wiring_.relays.size() > 1) {
    row.addChild(removeButton(prefix_ + ".removeRelay", index, "wiring-remove-relay", [self, index] {
      auto& relays = self->wiring_.relays;
      if (relays.size() < 2 || index >= relays.size()) return;
      relays.erase(relays.begin() + static_cast<std::ptrdiff_t>(index));
      self->reshaped();
    }));
  }
  return row;
}

Element ControllerWiringEditor::outputsPanel() const {
  auto* self = forHandlers(this);
  Element body = div(cls("wiring-panel-body"), p(cls("hint"), t("setup.outputsHint")),
                     numberField("pulse", wiring_.pulseMsText, t("setup.pulseOpenMs"), t("setup.pulseOpenHint"), "500",
                                 [self](const std::string& v) { self->wiring_.pulseMsText = v; }));
  for (std::size_t i = 0; i < wiring_.relays.size(); ++i) body.addChild(relayRow(i));
  body.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Plain, frame::ButtonSize::Small)),
                       testId("wiring-add-relay"), onClick(prefix_ + ".addRelay", [self] {
                         // Texts that are not numbers are passed over. Relays 1 and 4 give 5, not
                         // the gap at 2, and an empty form gives 1.
                         int highest = 0;
                         for (const RelayOutput& r : self->wiring_.relays) {
                           if (auto n = wholeNumber(r.relay)) highest = std::max(highest, *n);
                         }
                         // One more than the highest present; past the largest number there is none.
                         const int next = highest < INT_MAX ? highest + 1 : highest;
                         RelayOutput added;
                         added.relay = std::to_string(next);
                         added.direction = "both";
                         self->wiring_.relays.push_back(std::move(added));
                         self->reshaped();
                       }),
                       t("setup.addRelay")));
  return frame::panel(t("setup.outputsTitle"), nothing(), std::move(body)) | cls("wiring-panel") | testId("wiring-outputs");
}

// ---- inputs -----------------------------------------------------------------------------------------

Element ControllerWiringEditor::inputRow(std::size_t index) const {
  auto* self = forHandlers(this);
  const InputTerminal& input = wiring_.inputs[index];
  const std::string key = "input" + std::to_string(index);
  auto at = [self, index]() -> InputTerminal* {
    return index < self->wiring_.inputs.size() ? &self->wiring_.inputs[index] : nullptr;
  };

  Element row = div(cls("wiring-row"), testId("wiring-input"));
  row.addChild(numberField(key + "-terminal", input.input, t("setup.inputTerminal"), "", "", [at](const std::string& v) {
    if (auto* in = at()) in->input = v;
  }));

  const InputChoice shown = choiceOf(input);
  Element role = select(id(prefix_ + "-" + key + "-role"), cls("input"), ariaLabel(t("setup.inputTerminal") + " " + input.input),
                        onChange(prefix_ + "." + key + ".role", [self, at](const std::string& v) {
                          auto* in = at();
                          if (!in) return;
                          for (const Choice& c : kChoices) {
                            if (v == c.value) applyChoice(*in, c.choice);
                          }
                          self->reshaped();
                        }));
  for (const Choice& c : kChoices) {
    role.addChild(option(attr("value", c.value), when(shown == c.choice, attr("selected", "")), t(c.key)));
  }
  row.addChild(div(cls("field wiring-field"), std::move(role)));

  // An alert trigger serves no relay; a relay number left from an earlier role stays in the form
  // and writeWiring omits it.
  if (shown != InputChoice::AlertTrigger) {
    const std::string servesId = prefix_ + "-" + key + "-serves";
    const auto relays = servableRelays(wiring_);
    // False also when the served relay has since been removed, renumbered or made a lamp. The row
    // then shows the choose option while input.relay keeps its number: turn relay 2 into
    // radarAlert and an input serving 2 looks unassigned, turn it back and 2 is selected again.
    const bool chosen = input.relay && std::any_of(relays.begin(), relays.end(), [&](const auto& r) { return r.first == *input.relay; });
    Element serves = select(id(servesId), cls("input"),
                            onChange(prefix_ + "." + key + ".serves", [self, at](const std::string& v) {
                              auto* in = at();
                              if (!in) return;
                              // The choose option sends an empty text, which wholeNumber reads as
                              // nothing, so the relay is cleared.
                              in->relay = wholeNumber(v);
                              self->reshaped();
                            }),
                            option(attr("value", ""), when(!chosen, attr("selected", "")), t("setup.choose")));
    for (const auto& [number, direction] : relays) {
      serves.addChild(option(attr("value", std::to_string(number)), when(chosen && *input.relay == number, attr("selected", "")),
                             relayLabel(number, direction)));
    }
    row.addChild(div(cls("field wiring-field"), label(cls("label"), htmlFor(servesId), t("setup.inputServesRelay")),
                     std::move(serves)));
  }

  if (input.role == "presence") {
    row.addChild(label(cls("wiring-check"), title(t("setup.activeLowHint")),
                       checkBox(input.activeLow, key + "-activeLow", [at](bool on) {
                         if (auto* in = at()) in->activeLow = on;
                       }),
                       span(t("setup.activeLow"))));
  }

  if (input.role == "button") {
    // The cooldown field gives way when a presence input serves the same relay. The input.relay
    // test comes first because two unset relays compare equal, and unassigned inputs would
    // otherwise count as sharing one. The hidden text stays in the form and is still written for a
    // button.
    const bool presenceServesSameRelay =
        input.relay && std::any_of(wiring_.inputs.begin(), wiring_.inputs.end(), [&](const InputTerminal& other) {
          return other.role == "presence" && other.relay == input.relay;
        });
    if (!presenceServesSameRelay) {
      row.addChild(numberField(key + "-cooldown", input.cooldownSec, t("setup.entryCooldown"), t("setup.entryCooldownHint"),
                               "—", [at](const std::string& v) {
                                 if (auto* in = at()) in->cooldownSec = v;
                               }));
    }
  }

  row.addChild(removeButton(prefix_ + ".removeInput", index, "wiring-remove-input", [self, index] {
    auto& inputs = self->wiring_.inputs;
    if (index >= inputs.size()) return;
    inputs.erase(inputs.begin() + static_cast<std::ptrdiff_t>(index));
    self->reshaped();
  }));
  return row;
}

Element ControllerWiringEditor::inputsPanel() const {
  auto* self = forHandlers(this);
  // Unset is drawn as ticked, but drawing stores nothing; the form gets a value once the box is
  // changed.
  const bool restingHigh = wiring_.inputRestingHigh.value_or(true);
  Element body = div(cls("wiring-panel-body"), p(cls("hint"), t("setup.inputsHint")),
                     label(cls("wiring-check"),
                           checkBox(restingHigh, "restingHigh", [self](bool on) { self->wiring_.inputRestingHigh = on; }),
                           span(strong(t("setup.inputsIdleHigh")), " ", span(cls("hint"), t("setup.inputsIdleHighHint")))));
  for (std::size_t i = 0; i < wiring_.inputs.size(); ++i) body.addChild(inputRow(i));
  body.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Plain, frame::ButtonSize::Small)),
                       testId("wiring-add-input"), onClick(prefix_ + ".addInput", [self] {
                         InputTerminal added;
                         added.input = "1";
                         added.role = "button";
                         // Assigns the first relay with a usable number whose direction is entry
                         // or both: with relay 1 exit and relay 2 both it picks 2. When none fits,
                         // the relay stays unset and the row shows the choose option.
                         for (const RelayOutput& r : self->wiring_.relays) {
                           auto n = wholeNumber(r.relay);
                           if (n && *n >= 1 && (r.direction == "entry" || r.direction == "both")) {
                             added.relay = *n;
                             break;
                           }
                         }
                         self->wiring_.inputs.push_back(std::move(added));
                         self->reshaped();
                       }),
                       t("setup.addInput")));
  return frame::panel(t("setup.inputsTitle"), nothing(), std::move(body)) | cls("wiring-panel") | testId("wiring-inputs");
}

// The change event brings the state as text, with "true" for ticked; anything else counts as
// unticked.
Element ControllerWiringEditor::checkBox(bool on, const std::string& key, std::function<void(bool)> set) const {
  auto* self = forHandlers(this);
  return input(id(prefix_ + "-" + key), type("checkbox"), checked(on),
               onChange(prefix_ + "." + key, [self, set = std::move(set)](const std::string& v) {
                 set(v == "true");
                 self->edited();
               }));
}

Element ControllerWiringEditor::render() const {
  return div(cls("wiring"), testId(prefix_ + "-wiring"), outputsPanel(), inputsPanel());
}

}  // namespace site
