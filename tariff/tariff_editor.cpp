/*
 * Builds the form in which a tariff is edited and writes what the operator types back into a
 * TariffForm. render works out the billing increment and hands it to the general fields, the base
 * pricing and the tiers, so their labels agree. Handlers find their target again by index when
 * they run, store the value, and then call edited for a changed value or reshaped when rows, tiers
 * or modes change. Base and tiers share one pricing editor, with a negative tier index standing
 * for the base. Values are kept as typed text; they are read as numbers or times here just for
 * hints.
 */
#include "tariff/tariff_editor.hpp"

#include <cmath>

#include "core/numbers.hpp"
#include "core/text.hpp"
#include "frame/elements.hpp"
#include "frame/translation.hpp"

namespace tariff {

using namespace ui;
using frame::arg;
using frame::t;

namespace {

constexpr const char* kCurrencies[] = {"ALL", "EUR", "USD"};
// Monday to Saturday, then Sunday, with their names.
struct Day {
  // The number stored in a tier's set of days; Sunday is 0 although it is shown last.
  int number;
  const char* key;
};
constexpr Day kDayOrder[] = {{1, "tariff.dow1"}, {2, "tariff.dow2"}, {3, "tariff.dow3"}, {4, "tariff.dow4"},
                             {5, "tariff.dow5"}, {6, "tariff.dow6"}, {0, "tariff.dow0"}};

// "H:MM" or "HH:MM" as minutes since midnight.
std::optional<int> clockMinutes(std::string_view text) {
  const std::string s = core::trimSpace(text);
  const auto colon = s.find(':');
  // Asks for one or two characters before the colon and exactly two after it, so "9:5" and
  // "09:00:00" are refused. It also keeps the digit checks below inside the text.
  if (colon == std::string::npos || colon == 0 || colon > 2 || s.size() != colon + 3) return std::nullopt;
  int hours = 0;
  for (std::size_t i = 0; i < colon; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    hours = hours * 10 + (s[i] - '0');
  }
  if (s[colon + 1] < '0' || s[colon + 1] > '5' || s[colon + 2] < '0' || s[colon + 2] > '9') return std::nullopt;
  // Hour 24 passes, so "24:00" gives 1440: a range from 22:00 to 24:00 then ends after it starts
  // and does not count as crossing midnight.
  if (hours > 24) return std::nullopt;
  // For "22:30": 22 * 60 + 3 * 10 + 0 = 1350.
  return hours * 60 + (s[colon + 1] - '0') * 10 + (s[colon + 2] - '0');
}

std::string priceLabel(int increment) {
  return increment == 60 ? t("tariff.pricePerHour") : t("tariff.pricePerN", {arg("min", static_cast<long long>(increment))});
}

// "= 2.00 / hour" beside a price when the increment is not an hour and the price is a number above 0.
Element perHourEquivalent(const std::string& price, int increment) {
  // With an increment of 60 the price already is the hourly one, and a second figure would only
  // repeat it.
  if (increment == 60) return nothing();
  auto value = core::parseNumber(core::trimSpace(price));
  // Written as "not above 0" rather than "at most 0" so that a value that is not a number is
  // refused as well.
  if (!value || !(*value > 0)) return nothing();
  // A price of 1.00 per 30 minutes is 1.00 * 60 / 30 = 2.00 per hour.
  const double perHour = *value * 60.0 / increment;
  // Must come before llround, whose result is unspecified for values outside its range. At the
  // limit, 9e15 * 100 = 9e17 still fits in 64 bits. A zero increment would give infinity and ends
  // here too.
  if (!std::isfinite(perHour) || perHour > 9e15) return nothing();
  const std::string amount = amountText(static_cast<std::int64_t>(std::llround(perHour * 100.0)));
  return span(cls("tone-muted tariff-equiv"), testId("tariff-per-hour"), t("tariff.perHourEquiv", {arg("amount", amount)}));
}

}  // namespace

// Says whether a range of hours runs into the next day. Equal ends count as crossing, as in 08:00
// to 08:00; an empty end means there is no range to judge.
bool crossesMidnight(std::string_view fromHour, std::string_view toHour) {
  if (fromHour.empty() || toHour.empty()) return false;
  const auto from = clockMinutes(fromHour);
  const auto to = clockMinutes(toHour);
  // Compared as minutes because "9:00" sorts after "22:00" as text: 9:00 to 22:00 would wrongly
  // seem to cross midnight, while 540 and 1320 compare correctly.
  if (from && to) return *to <= *from;
  // Reached when at least one end is no readable time, for instance while it is still being typed;
  // plain text order is then the best left to go by.
  return toHour <= fromHour;
}

// The prefix begins the element ids and handler names made here, so two editors on one page need
// different prefixes. An empty `changed` is allowed.
TariffEditor::TariffEditor(std::string prefix, TariffForm& form, std::function<void()> changed)
    : prefix_(std::move(prefix)), form_(form), changed_(std::move(changed)) {}

// For a changed value that leaves the set of fields as it was; revision_ stays, unlike in
// reshaped.
void TariffEditor::edited() {
  if (changed_) changed_();
}

// For changes that add, remove or replace fields. Ids are built from positions, so after the
// removal of band 1 the id "band1" belongs to the former band 2. The raised revision goes out with
// each field's value and with each tier block, marking them as changed by the form and not by
// typing. It is raised before the callback so that a render started from there already sees it.
void TariffEditor::reshaped() {
  ++revision_;
  if (changed_) changed_();
}

// Maps a tier index to its pricing: negative is the base, and an index past the end gives null.
// Handlers call this each time they run instead of keeping the pointer, because adding or removing
// a tier can move the tiers in memory.
PricingForm* TariffEditor::pricingOf(int tier) {
  if (tier < 0) return &form_.base;
  if (static_cast<std::size_t>(tier) >= form_.tiers.size()) return nullptr;
  return &form_.tiers[static_cast<std::size_t>(tier)].pricing;
}

// Gives "base", "tier0", "tier1" and so on, used in both element ids and handler names, so base
// and tier fields never share one.
std::string TariffEditor::keyOf(int tier) const { return tier < 0 ? std::string("base") : "tier" + std::to_string(tier); }

// A labelled text input. `set` just has to store the text: the handler calls edited after it, so
// the callback sees the new value. The setters passed in must therefore not call edited
// themselves, or the change would be reported twice.
Element TariffEditor::textField(const std::string& key, const std::string& value, const std::string& labelText,
                                std::function<void(const std::string&)> set, const std::string& placeholderText) const {
  // Rendering is const but the handlers write to the form, so they need this non-const pointer.
  // They keep it after the method has returned; the editor must outlive the elements it made.
  auto* self = forHandlers(this);
  const std::string fieldId = prefix_ + "-" + key;
  return div(cls("tariff-field"), label(cls("lv-label"), htmlFor(fieldId), labelText),
             input(id(fieldId), cls("input"), type("text"), plainEntry(),
                   when(!placeholderText.empty(), placeholder(placeholderText)), ui::value(value, revision_),
                   onInput(prefix_ + "." + key, [self, set = std::move(set)](const std::string& v) {
                     set(v);
                     self->edited();
                   })));
}

// The hourly figure comes from the value at render time, so it follows the typing only when the
// page is rendered again.
Element TariffEditor::priceField(const std::string& key, const std::string& value, const std::string& labelText,
                                 int increment, std::function<void(const std::string&)> set) const {
  Element field = textField(key, value, labelText, std::move(set));
  // Placed after the input inside the same field; perHourEquivalent gives nothing() when there is
  // no figure to show.
  field.addChild(perHourEquivalent(value, increment));
  return field;
}

// ---- general fields ----------------------------------------------------------------------------------

Element TariffEditor::generalFields(int increment) const {
  auto* self = forHandlers(this);
  // The select is filled from the normalised code, not from the raw text in the form, so that it
  // can be compared with the list below.
  const std::string code = currencyCode(form_.currency);
  const std::string currencyId = prefix_ + "-currency";
  Element choice = select(id(currencyId), cls("input"), attr("value", code),
                          onChange(prefix_ + ".currency", [self](const std::string& v) {
                            self->form_.currency = v;
                            self->edited();
                          }));
  // Tells whether the loop met the form's currency among the offered ones.
  bool listed = false;
  for (const char* c : kCurrencies) {
    listed = listed || code == c;
    choice.addChild(option(attr("value", c), when(code == c, attr("selected", "")), c));
  }
  // A currency outside the list gets an option of its own. Without it no option would be selected,
  // and the browser would show the first one, "ALL", for a tariff priced in something else.
  if (!listed && !code.empty()) choice.addChild(option(attr("value", code), attr("selected", ""), code));

  Element grid = div(cls("tariff-general"), testId("tariff-general"),
                     div(cls("tariff-field"), label(cls("lv-label"), htmlFor(currencyId), t("tariff.currency")),
                         std::move(choice)),
                     textField("grace-entry", form_.gracePeriodEntryMin, t("tariff.freeEntryGrace"),
                               [self](const std::string& v) { self->form_.gracePeriodEntryMin = v; }),
                     textField("increment", form_.incrementMin, t("tariff.billingIncrement"),
                               [self](const std::string& v) { self->form_.incrementMin = v; }),
                     textField("lost-ticket", form_.lostTicket, t("tariff.lostTicketFee"),
                               [self](const std::string& v) { self->form_.lostTicket = v; }),
                     textField("grace-exit", form_.gracePeriodExitMin, t("tariff.exitGrace"),
                               [self](const std::string& v) { self->form_.gracePeriodExitMin = v; }));
  Element out = div(cls("tariff-general-block"), std::move(grid));
  // Tests the increment worked out by render, not the text in the field, so the warning agrees
  // with the price labels.
  if (increment != 60) {
    out.addChild(p(cls("tone-amber tariff-warning"), role("note"), testId("tariff-increment-warning"),
                   t("tariff.incrementWarning", {arg("min", static_cast<long long>(increment))})));
  }
  return out;
}

// ---- pricing ------------------------------------------------------------------------------------------

Element TariffEditor::ladderBody(int tier, const PricingForm& pricing, int increment) const {
  // One row per band, in the order they apply. The form is read through `pricing` during the
  // render, while handlers capture the tier and row numbers and look the band up again.
  auto* self = forHandlers(this);
  const std::string key = keyOf(tier);
  const std::string price = priceLabel(increment);
  Element rows = tbody();
  const std::size_t count = pricing.blocks.size();
  for (std::size_t i = 0; i < count; ++i) {
    const BandForm& band = pricing.blocks[i];
    // The last band has no end: it covers the rest of the stay, so it shows "thereafter" in place
    // of an hours input and gets no remove button.
    const bool last = i + 1 == count;
    const std::string rowKey = key + "-band" + std::to_string(i);
    Element hoursCell = td(cls("tariff-hours-cell"));
    if (last) {
      hoursCell.addChild(span(cls("tone-muted"), testId("tariff-thereafter"), t("tariff.thereafter")));
    } else {
      hoursCell.addChild(input(id(prefix_ + "-" + rowKey + "-hours"), cls("input input-small num"), type("text"),
                               plainEntry(), ariaLabel(t("tariff.bandDuration")), placeholder(t("tariff.egHours")),
                               value(band.hours, revision_),
                               onInput(prefix_ + "." + rowKey + ".hours", [self, tier, i](const std::string& v) {
                                 // The row may be gone when the event arrives, for example after a
                                 // removal that the page has not shown yet; the text is then
                                 // dropped instead of being written past the end.
                                 if (auto* p = self->pricingOf(tier); p && i < p->blocks.size()) p->blocks[i].hours = v;
                                 self->edited();
                               })));
      hoursCell.addChild(span(cls("tone-muted"), " " + t("tariff.hoursUnit")));
    }
    Element priceCell = td(input(id(prefix_ + "-" + rowKey + "-price"), cls("input input-small num"), type("text"),
                                 plainEntry(), ariaLabel(price), value(band.price, revision_),
                                 onInput(prefix_ + "." + rowKey + ".price", [self, tier, i](const std::string& v) {
                                   // Same check as for the hours. The price is stored as typed,
                                   // readable or not.
                                   if (auto* p = self->pricingOf(tier); p && i < p->blocks.size()) p->blocks[i].price = v;
                                   self->edited();
                                 })),
                           perHourEquivalent(band.price, increment));
    Element removeCell = td();
    if (!last && count > 1) {
      removeCell.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                                 onClick(prefix_ + "." + key + ".removeBand", std::to_string(i),
                                         [self, tier, i] {
                                           auto* p = self->pricingOf(tier);
                                           // Repeats the conditions of the button against the form
                                           // as it is now. With three bands, band 1 can be
                                           // removed; if band 2 has gone in the meantime, band 1
                                           // is the last and must stay as the open-ended one.
                                           if (!p || p->blocks.size() < 2 || i + 1 >= p->blocks.size()) return;
                                           // Later bands move down by one position, so this is a
                                           // change of shape and ends in reshaped.
                                           p->blocks.erase(p->blocks.begin() + static_cast<std::ptrdiff_t>(i));
                                           self->reshaped();
                                         }),
                                 t("tariff.remove")));
    }
    rows.addChild(tr(testId("tariff-band"), std::move(hoursCell), std::move(priceCell), std::move(removeCell)));
  }
  Element tableEl = table(cls("data-table tariff-bands"), testId("tariff-bands"),
                          thead(tr(th(t("tariff.bandDuration")), th(price), th(""))), std::move(rows));
  Element add = button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Plain, frame::ButtonSize::Small)),
                       onClick(prefix_ + "." + key + ".addBand", [self, tier] {
                         auto* p = self->pricingOf(tier);
                         if (!p) return;
                         // A new band goes in before the last so that the open-ended one stays at
                         // the end: [2h, thereafter] becomes [2h, 1h, thereafter]. In an empty
                         // ladder it is the sole band and so becomes the open-ended one.
                         const auto at = p->blocks.empty() ? p->blocks.end() : p->blocks.end() - 1;
                         p->blocks.insert(at, BandForm{"1", amountText(0)});
                         self->reshaped();
                       }),
                       t("tariff.addBlock"));
  return div(cls("tariff-ladder"), std::move(tableEl), add,
             textField(key + "-cap", pricing.dailyCap, t("tariff.dailyCap"),
                       [self, tier](const std::string& v) {
                         // No call to edited here: textField makes it after this setter.
                         if (auto* p = self->pricingOf(tier)) p->dailyCap = v;
                       },
                       t("tariff.dailyCapPh")));
}

// Unlike in a ladder, each step has its own hour limit, the last included, so any row may be
// removed as long as another remains.
Element TariffEditor::steppedBody(int tier, const PricingForm& pricing) const {
  auto* self = forHandlers(this);
  const std::string key = keyOf(tier);
  Element rows = tbody();
  const std::size_t count = pricing.steps.size();
  for (std::size_t i = 0; i < count; ++i) {
    const StepForm& step = pricing.steps[i];
    const std::string rowKey = key + "-step" + std::to_string(i);
    Element removeCell = td();
    // A lone step has no remove button, which keeps at least one row to fill in.
    if (count > 1) {
      removeCell.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                                 onClick(prefix_ + "." + key + ".removeStep", std::to_string(i),
                                         [self, tier, i] {
                                           auto* p = self->pricingOf(tier);
                                           // Checked again at the click: two quick clicks on a
                                           // two-row table must not empty it.
                                           if (!p || p->steps.size() < 2 || i >= p->steps.size()) return;
                                           p->steps.erase(p->steps.begin() + static_cast<std::ptrdiff_t>(i));
                                           self->reshaped();
                                         }),
                                 t("tariff.remove")));
    }
    rows.addChild(tr(testId("tariff-step"),
                     td(input(id(prefix_ + "-" + rowKey + "-hours"), cls("input input-small num"), type("text"), plainEntry(),
                              ariaLabel(t("tariff.stepUpTo")), placeholder(t("tariff.egHours")), value(step.hours, revision_),
                              onInput(prefix_ + "." + rowKey + ".hours",
                                      [self, tier, i](const std::string& v) {
                                        // Steps are not sorted when a limit changes, so a row
                                        // keeps its place and its index while the operator types.
                                        if (auto* p = self->pricingOf(tier); p && i < p->steps.size()) p->steps[i].hours = v;
                                        self->edited();
                                      })),
                        span(cls("tone-muted"), " " + t("tariff.hoursUnit"))),
                     td(input(id(prefix_ + "-" + rowKey + "-total"), cls("input input-small num"), type("text"), plainEntry(),
                              ariaLabel(t("tariff.stepTotal")), value(step.total, revision_),
                              onInput(prefix_ + "." + rowKey + ".total",
                                      [self, tier, i](const std::string& v) {
                                        if (auto* p = self->pricingOf(tier); p && i < p->steps.size()) p->steps[i].total = v;
                                        self->edited();
                                      }))),
                     std::move(removeCell)));
  }
  return div(cls("tariff-stepped"), p(cls("tone-muted tariff-hint"), t("tariff.steppedHint")),
             table(cls("data-table tariff-steps"), testId("tariff-steps"),
                   thead(tr(th(t("tariff.stepUpTo")), th(t("tariff.stepTotal")), th(""))), std::move(rows)),
             button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Plain, frame::ButtonSize::Small)),
                    onClick(prefix_ + "." + key + ".addStep",
                            [self, tier] {
                              auto* p = self->pricingOf(tier);
                              if (!p) return;
                              // Goes to the end with an empty limit, so the placeholder shows and
                              // the operator has to choose the hours; a new ladder band starts at
                              // "1" instead.
                              p->steps.push_back(StepForm{"", amountText(0)});
                              self->reshaped();
                            }),
                    t("tariff.addStep")));
}

// The mode switch and the fields of the chosen mode, for the base when `tier` is negative and for
// a tier otherwise.
Element TariffEditor::pricingEditor(int tier, int increment) const {
  auto* self = forHandlers(this);
  const PricingForm* pricing = forHandlers(this)->pricingOf(tier);
  // The tier index no longer exists; drawing nothing avoids reading past the tiers.
  if (!pricing) return nothing();
  const std::string key = keyOf(tier);
  const bool isBase = tier < 0;
  struct Choice {
    PricingMode mode;
    std::string label;
  };
  std::vector<Choice> choices = {{PricingMode::Ladder, t("tariff.modeLadder")},
                                 {PricingMode::Flat, increment == 60 ? t("tariff.modeFlat")
                                                                     : t("tariff.modeFlatN", {arg("min", static_cast<long long>(increment))})}};
  // The third choice depends on the place: stepped totals are offered for the base, a package
  // total for a tier.
  choices.push_back(isBase ? Choice{PricingMode::Stepped, t("tariff.modeStepped")}
                           : Choice{PricingMode::Package, t("tariff.modePackage")});
  Element modes = div(cls("switch tariff-modes"), role("group"), testId("tariff-modes"));
  for (const auto& c : choices) {
    const bool on = pricing->mode == c.mode;
    modes.addChild(button(type("button"), cls(std::string("switch-option") + (on ? " switch-on" : "")),
                          attr("aria-pressed", on ? "true" : "false"),
                          onClick(prefix_ + "." + key + ".mode", std::string(modeName(c.mode)),
                                  [self, tier, mode = c.mode] {
                                    auto* p = self->pricingOf(tier);
                                    // A click on the mode already in use changes nothing and
                                    // reports nothing, so the fields are not rewritten for it.
                                    if (!p || p->mode == mode) return;
                                    // Just the mode is replaced. Bands, steps, flat price and
                                    // package total are separate members and keep their texts, so
                                    // switching back brings them up again.
                                    p->mode = mode;
                                    self->reshaped();
                                  }),
                          c.label));
  }
  Element body = div(cls("tariff-pricing-body"));
  // Follows the stored mode, not the choices offered above: a tier loaded as stepped still shows
  // its steps, with no button pressed.
  switch (pricing->mode) {
    case PricingMode::Ladder: body.addChild(ladderBody(tier, *pricing, increment)); break;
    case PricingMode::Flat:
      body.addChild(priceField(key + "-flat", pricing->flat, priceLabel(increment), increment,
                               [self, tier](const std::string& v) {
                                 // The setter looks the pricing up again by index, and textField
                                 // reports the edit.
                                 if (auto* p = self->pricingOf(tier)) p->flat = v;
                               }));
      break;
    case PricingMode::Stepped: body.addChild(steppedBody(tier, *pricing)); break;
    case PricingMode::Package:
      body.addChild(p(cls("tone-muted tariff-hint"), t("tariff.packageHint")));
      body.addChild(textField(key + "-package", pricing->packageTotal, t("tariff.packageTotal"),
                              [self, tier](const std::string& v) {
                                // The package total gets a plain text field without an hourly
                                // figure, since it is the price of a whole stretch and not of an
                                // increment.
                                if (auto* p = self->pricingOf(tier)) p->packageTotal = v;
                              }));
      break;
  }
  return div(cls("tariff-pricing"), testId(isBase ? "tariff-base-pricing" : "tariff-tier-pricing"), std::move(modes),
             std::move(body));
}

// ---- tiers --------------------------------------------------------------------------------------------

Element TariffEditor::tierBlock(int index, int increment) const {
  // Requires a valid index, because the tier is read below without a check; the loop in
  // tiersSection gives it one.
  auto* self = forHandlers(this);
  const TierForm& tier = form_.tiers[static_cast<std::size_t>(index)];
  const std::string key = keyOf(index);
  // Finds the tier again for each event, or gives null when it has been removed. Captured by value
  // in the handlers, as it outlives this call; a reference to `tier` could dangle once the list
  // changes.
  auto tierAt = [self, index]() -> TierForm* {
    if (index < 0 || static_cast<std::size_t>(index) >= self->form_.tiers.size()) return nullptr;
    return &self->form_.tiers[static_cast<std::size_t>(index)];
  };

  Element head = div(cls("tariff-tier-head"),
                     input(id(prefix_ + "-" + key + "-name"), cls("input"), type("text"), ariaLabel(t("tariff.tierName")),
                           placeholder(t("tariff.tierName")), value(tier.name, revision_),
                           onInput(prefix_ + "." + key + ".name",
                                   [self, tierAt](const std::string& v) {
                                     if (auto* x = tierAt()) x->name = v;
                                     self->edited();
                                   })),
                     button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Danger, frame::ButtonSize::Small)),
                            onClick(prefix_ + ".removeTier", std::to_string(index),
                                    [self, index] {
                                      // A second click that arrives after the last tier was
                                      // removed finds the index out of range and does nothing.
                                      if (static_cast<std::size_t>(index) >= self->form_.tiers.size()) return;
                                      // Later tiers take over lower indices: with three tiers,
                                      // removing tier 0 makes "tier1" the id of what was tier 2.
                                      // reshaped must follow, so that the fields are written with
                                      // their new owner's values.
                                      self->form_.tiers.erase(self->form_.tiers.begin() + index);
                                      self->reshaped();
                                    }),
                            t("tariff.remove")));

  Element days = div(cls("tariff-days"), role("group"), ariaLabel(t("tariff.tierDays")));
  for (const Day& d : kDayOrder) {
    const int day = d.number;
    // Asks the tier's set, so the order in which the days are shown has no bearing on what is
    // stored.
    const bool on = tier.dow.count(day) > 0;
    days.addChild(label(cls("tariff-day"),
                        input(type("checkbox"), checked(on),
                              onChange(prefix_ + "." + key + ".day" + std::to_string(day),
                                       [self, tierAt, day](const std::string& v) {
                                         TierForm* x = tierAt();
                                         if (!x) return;
                                         // A checkbox reports "true" when ticked; any other text
                                         // takes the day out.
                                         if (v == "true") x->dow.insert(day);
                                         else x->dow.erase(day);
                                         self->edited();
                                       })),
                        span(t(d.key))));
  }

  // Builds both ends of the hours range; the member pointer tells the handler which text of the
  // tier to write. The visible label can point at one input, the first, so the second gets the
  // same words as an aria label and is not left unnamed.
  auto hourField = [&](const std::string& part, const std::string& text, const char* ph, bool labelled,
                       std::string TierForm::*member) {
    return input(id(prefix_ + "-" + key + "-" + part), cls("input input-small num"), type("text"), plainEntry(),
                 when(!labelled, ariaLabel(t("tariff.tierHours"))), placeholder(ph), value(text, revision_),
                 onInput(prefix_ + "." + key + "." + part, [self, tierAt, member](const std::string& v) {
                   if (auto* x = tierAt()) x->*member = v;
                   self->edited();
                 }));
  };
  Element hours = div(cls("tariff-field"), label(cls("lv-label"), htmlFor(prefix_ + "-" + key + "-from"), t("tariff.tierHours")),
                      div(cls("tariff-range"), hourField("from", tier.fromHour, "22:00", true, &TierForm::fromHour),
                          text("–"), hourField("to", tier.toHour, "06:00", false, &TierForm::toHour)));
  // A note, not an error: 22:00 to 06:00 gives 1320 and 360, an end before its start, so the range
  // runs into the next day.
  if (crossesMidnight(tier.fromHour, tier.toHour))
    hours.addChild(span(cls("tone-muted"), testId("tariff-overnight"), " " + t("tariff.tierOvernight")));

  // Works like hourField, but as date inputs. No check is made that the first date comes before
  // the second; both are stored as given.
  auto dateField = [&](const std::string& part, const std::string& text, bool labelled, std::string TierForm::*member) {
    return input(id(prefix_ + "-" + key + "-" + part), cls("input input-small"), type("date"),
                 when(!labelled, ariaLabel(t("tariff.tierDates"))), value(text, revision_),
                 onInput(prefix_ + "." + key + "." + part, [self, tierAt, member](const std::string& v) {
                   if (auto* x = tierAt()) x->*member = v;
                   self->edited();
                 }));
  };
  Element dates = div(cls("tariff-field tariff-dates"),
                      label(cls("lv-label"), htmlFor(prefix_ + "-" + key + "-dateFrom"), t("tariff.tierDates")),
                      div(cls("tariff-range"), dateField("dateFrom", tier.dateFrom, true, &TierForm::dateFrom), text("–"),
                          dateField("dateTo", tier.dateTo, false, &TierForm::dateTo)));

  // Puts the parts together: the head, the conditions under which the tier applies, and below the
  // rule its own pricing, drawn by the same pricingEditor as the base but with this index.
  return div(cls("tariff-tier"), testId("tariff-tier"), std::move(head),
             div(cls("tariff-tier-conditions"),
                 textField(key + "-priority", tier.priority, t("tariff.tierPriority"),
                           [tierAt](const std::string& v) {
                             // The priority is kept as text like the other fields, and an
                             // unreadable one is not refused at this point.
                             if (auto* x = tierAt()) x->priority = v;
                           }),
                 textField(key + "-category", tier.category, t("tariff.tierCategory"),
                           [tierAt](const std::string& v) {
                             if (auto* x = tierAt()) x->category = v;
                           },
                           t("tariff.tierCategoryPh")),
                 div(cls("tariff-field"), span(cls("lv-label"), t("tariff.tierDays")), std::move(days)), std::move(hours),
                 std::move(dates)),
             hr(cls("tariff-rule")), pricingEditor(index, increment));
}

Element TariffEditor::tiersSection(int increment) const {
  auto* self = forHandlers(this);
  Element body = div(cls("tariff-tiers-body"), p(cls("tone-muted tariff-hint"), t("tariff.tiersHint")));
  // Warns when stepped base pricing meets tiers. Neither side is changed or locked, so the
  // operator may resolve it by removing the tiers or by choosing another mode.
  if (form_.base.mode == PricingMode::Stepped && !form_.tiers.empty()) {
    body.addChild(p(cls("tone-red"), role("alert"), testId("tariff-stepped-conflict"), t("tariff.steppedTiersConflict")));
  }
  for (std::size_t i = 0; i < form_.tiers.size(); ++i) {
    const int index = static_cast<int>(i);
    // The key names the tier's place, and the values beside it are the form data its block is
    // drawn from: the tier's own fields, the increment used in labels, and the revision written
    // with each value. The builder captures the loop's locals by reference, so it must run within
    // this call and not be kept.
    body.addChild(tierBlocks_(prefix_ + "-tier-" + std::to_string(i), {form_.tiers[i], increment, revision_},
                              [&] { return tierBlock(index, increment); }));
  }
  body.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Plain, frame::ButtonSize::Small)),
                       onClick(prefix_ + ".addTier",
                               [self] {
                                 // The new tier joins at the end, which leaves the indices of the
                                 // others alone. It is made for the form's current currency.
                                 self->form_.tiers.push_back(newTierForm(self->form_.currency));
                                 self->reshaped();
                               }),
                       t("tariff.addTier")));
  // The page keeps a section open or closed as the operator left it. The section opens whenever
  // the form gains tiers: it then is another element (its id changes), written open.
  const bool hasTiers = !form_.tiers.empty();
  // The id changes when the first tier arrives or the last one leaves. Going from one tier to two
  // keeps "-tiers-set", so a section the operator has closed is not opened by that.
  return details(ui::id(prefix_ + (hasTiers ? "-tiers-set" : "-tiers")), cls("tariff-tiers"), testId("tariff-tiers"),
                 when(hasTiers, attr("open", "")), summary(t("tariff.tiersAdvanced")), std::move(body));
}

Element TariffEditor::render() const {
  // Taken from the form on each render, once for all parts. If the parts worked it out separately,
  // a label could speak of another increment than the warning.
  const int increment = effectiveIncrement(form_);
  return div(cls("tariff-editor"), testId("tariff-editor"), generalFields(increment),
             section(cls("tariff-base"), h3(cls("section-title"), t("tariff.defaultCard")),
                     p(cls("tone-muted tariff-hint"), t("tariff.defaultCardHint")), pricingEditor(-1, increment)),
             tiersSection(increment));
}

}  // namespace tariff
