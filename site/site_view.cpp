/*
 * Draws the setup page of the parking site and carries out the changes made on it. sync() starts
 * the readings when the user's right to change the site differs from the one last read for; their
 * answers fill the held form, module lists and programs, from which the const render methods build
 * the page. Handlers on the page change that held state or call save(), switchModule() and
 * switchProgram(), which send a request and settle the state when its answer comes. The order
 * matters: the module lists must be in place before the programs are read, and both before the
 * program editor can be brought in line. Readings that may overlap carry a generation number,
 * while saves and switches are held to one at a time by a pending flag.
 */
#include "site/site_view.hpp"

#include <algorithm>

#include "core/json_fields.hpp"
#include "core/module_catalog.hpp"
#include "core/session.hpp"
#include "frame/elements.hpp"
#include "frame/session_state.hpp"
#include "frame/translation.hpp"
#include "site/site_requests.hpp"
#include "validation/program_requests.hpp"

namespace site {

using namespace ui;
using frame::arg;
using frame::t;
using json = nlohmann::json;
using validation::ValidationProgram;

namespace {

// The parking site's programs, each with its switch: only the bar's.
struct ParkingProgram {
  // Compared with the ids in programs_, and also part of the box's field id and event name.
  const char* id;
  // Translation key of the box's label; the translated text also becomes the name of a program
  // created by the first tick.
  const char* labelKey;
};
// The order here is the order of the boxes and of activeProgramIds(), so the first active row is
// the editor's fallback choice.
const ParkingProgram kParkingPrograms[] = {{validation::kBarProgramId, "val.enableBar"}};

}  // namespace

SiteView::SiteView(frame::Env& env) : env_(env) {}

// Asked of the session at each call and not kept, so that a user read again by rereadUser() takes
// effect at the next sync or render.
bool SiteView::canUpdate() const { return env_.session.can("site:update"); }

// Looks at the effective list, not the activated one, since a module can be in force without
// having been activated. The answer changes with modules_, so code that replaces modules_ has to
// call loadPrograms() afterwards.
bool SiteView::validationInForce() const { return holds(modules_.effective, "validation"); }

void SiteView::sync() {
  const bool update = canUpdate();
  // loadedFor_ starts empty, and an empty optional differs from both true and false, so the first
  // sync loads even for a user without the right.
  if (loadedFor_ != update) {
    // Noted before load(), so that a further sync while the answers are still out does not start
    // the same readings again.
    loadedFor_ = update;
    load();
  }
  // Done at each sync and not just after a load: answers and the pick buttons merely change
  // programs_, modules_ or selectedProgram_, and this call makes the editor follow.
  syncProgramEditor();
}

std::vector<std::string> SiteView::activeProgramIds() const {
  std::vector<std::string> ids;
  // Without the right or the module no program counts as active, whatever programs_ still holds;
  // syncProgramEditor() then drops the editor.
  if (!canUpdate() || !validationInForce()) return ids;
  for (const ParkingProgram& pp : kParkingPrograms) {
    const ValidationProgram* program = programs_.find(pp.id);
    if (program && program->active) ids.push_back(pp.id);
  }
  return ids;
}

void SiteView::syncProgramEditor() {
  const std::vector<std::string> ids = activeProgramIds();
  if (ids.empty()) {
    // Destroys the editor together with what it holds; a program switched on again later gets a
    // new one.
    editor_.reset();
    return;
  }
  // The selection can have been switched off since the last sync. It then moves to the first
  // active program, while a selection that is still active stays put.
  if (std::find(ids.begin(), ids.end(), selectedProgram_) == ids.end()) selectedProgram_ = ids.front();
  // One editor is kept across syncs and across a change of selection; show() below hands it the
  // program to edit.
  if (!editor_) {
    editor_ = std::make_unique<validation::ProgramEditor>(
        env_, validation::ProgramEditorProps{core::ModuleCatalog::merchantValidationModes(), true,
                                             [this](const ValidationProgram& stored) {
                                               // What the editor stored has to come back into
                                               // programs_, because switchProgram() copies its
                                               // request from there: without this, switching the
                                               // program off would send the name and limits from
                                               // before the edit.
                                               programs_.put(stored);
                                               env_.render();
                                             }});
  }
  // The dereference relies on the steps above: selectedProgram_ is now one of the active ids, and
  // activeProgramIds() lists an id just when programs_ holds that program.
  editor_->show(*programs_.find(selectedProgram_));
}

// ---- readings ------------------------------------------------------------------------------------

void SiteView::load() {
  loadOccupancy();
  // Each reading takes the next number and its answer compares it with the counter. If the right
  // changes while reading 1 is out, reading 2 raises the counter to 2, and answer 1 is dropped
  // even if it arrives last.
  const std::uint64_t generation = ++configGeneration_;
  fetchSiteConfig(env_.api, life_.wrap([this, generation](core::ApiResult r) {
                    if (generation != configGeneration_) return;
                    // A failed reading is silent: the form keeps what it holds and Save stays off.
                    if (!r.ok()) return;
                    auto config = SiteConfig::fromJson(r.value);
                    // A successful answer that is no configuration is treated like a failed one:
                    // nothing held is replaced.
                    if (!config) return;
                    // Replaces the whole form, including text typed since the previous reading.
                    form_ = SettingsForm::from(*config);
                    // This number accompanies the value of the capacity and park detail fields. It
                    // moves here, when the form is refilled from a reading, and stays the same
                    // while the user types.
                    ++fieldsRevision_;
                    modules_ = ModuleLists::of(*config);
                    // Moved last, after the form and the module lists have been taken from it.
                    // From here on config_ is set, which is what turns Save and the module boxes
                    // on.
                    config_ = std::move(config);
                    // Has to follow the assignment of modules_, since loadPrograms() asks
                    // validationInForce() whether there is anything to read.
                    loadPrograms();
                    env_.render();
                  }));
}

// Sets the busy flag but does not render at the start; the refresh handler and the answer of
// save() render after calling it.
void SiteView::loadOccupancy() {
  occupancyLoading_ = true;
  const std::uint64_t generation = ++occupancyGeneration_;
  fetchOccupancy(env_.api, life_.wrap([this, generation](core::ApiResult r) {
                   // An outdated answer leaves before the busy flag is cleared, so the refresh
                   // button stays off until the latest reading has answered.
                   if (generation != occupancyGeneration_) return;  // a later reading is on its way
                   occupancyLoading_ = false;
                   if (r.ok()) {
                     // A failed or malformed reading keeps the figures shown before; with none
                     // before, the line goes on showing the ellipsis.
                     if (auto o = core::Occupancy::fromJson(r.value)) occupancy_ = *o;
                   }
                   env_.render();
                 }));
}

void SiteView::loadPrograms() {
  // Raised before the early return below. Otherwise an answer still out when the module is
  // switched off would pass the check and fill programs_ again.
  const std::uint64_t generation = ++programsGeneration_;
  // Turns the program boxes off for the time of the reading. The programs held so far stay, so an
  // open editor is not dropped while they are read again.
  programsLoaded_ = false;
  if (!canUpdate() || !validationInForce()) {
    programs_ = {};
    return;
  }
  validation::fetchPrograms(env_.api, life_.wrap([this, generation](core::ApiResult r) {
                              // After a failure programsLoaded_ stays false and the boxes stay off
                              // until a later configuration reading or module switch leads to
                              // another attempt that succeeds.
                              if (generation != programsGeneration_ || !r.ok()) return;
                              programs_ = validation::ProgramList::fromJson(r.value);
                              programsLoaded_ = true;
                              env_.render();
                            }));
}

// ---- actions -------------------------------------------------------------------------------------

void SiteView::save() {
  // Repeats the conditions under which the button is off or absent, because a click can still
  // arrive from a page that has not yet shown the change.
  if (saving_ || !config_ || !canUpdate()) return;
  saveMessage_.reset();
  // Empty when the typed capacity cannot be accepted, such as "abc" or "0". Nothing is sent then,
  // and the message kind also marks the capacity field as invalid.
  auto body = settingsBody(form_);
  if (!body) {
    saveMessage_ = Message{Message::Kind::CapacityInvalid, {}};
    env_.render();
    return;
  }
  // Set before sending, so a second click finds it and returns; this is why the answer below needs
  // no generation number.
  saving_ = true;
  saveSiteSettings(env_.api, *body, life_.wrap([this](core::ApiResult r) {
                     saving_ = false;
                     if (r.ok()) {
                       saveMessage_ = Message{Message::Kind::Saved, {}};
                       invalidateAfterSettingsSave(env_.cache);
                       // The capacity may have changed, and the free count with it. The form
                       // itself is not refilled: after typing 12.6 the server is sent 13, but the
                       // field still shows 12.6.
                       loadOccupancy();
                     } else {
                       saveMessage_ = Message{Message::Kind::Failed, r.error->withProblems()};
                     }
                     env_.render();
                   }));
  env_.render();
}

// Runs in two stages: the change is sent, then the user is read again. switching_ spans both, so
// the boxes stay off until the navigation can follow.
void SiteView::switchModule(const std::string& module, bool on) {
  const core::ModuleRecord* record = core::ModuleCatalog::findModule(module);
  // Refuses while another switch is on its way, before a configuration is read, without the right,
  // and for modules that the catalogue does not know or marks as required.
  if (switching_ || !config_ || !canUpdate() || !record || record->required) {
    env_.render();  // the box shows its state again
    return;
  }
  moduleError_.reset();
  switching_ = PendingSwitch{module, on};
  // The request carries the complete new list, built from the activated modules. With validation
  // and carwash activated and parking merely in force, turning carwash off sends just validation;
  // starting from the effective list would have sent parking too.
  saveActivatedModules(env_.api, activatedAfterSwitch(modules_.activated, module, on),
                       life_.wrap([this](core::ApiResult r) {
                         if (!r.ok()) {
                           // No user is read after a refusal, so the pending switch must end here.
                           // The box then falls back to modules_, which has not changed.
                           switching_.reset();
                           moduleError_ = r.error->withProblems();
                           env_.render();
                           return;
                         }
                         // Takes over the module lists alone. form_ is left as it is, so settings
                         // typed but not yet saved survive a module switch.
                         modules_ = modules_.updatedFrom(r.value);
                         invalidateAfterSiteChange(env_.cache);
                         // Needs the new modules_: it empties the programs when validation has
                         // gone out of force and reads them when it has come into force.
                         loadPrograms();
                         // Leaves switching_ set; the answer to this request clears it.
                         rereadUser();
                         env_.render();
                       }));
  env_.render();
}

void SiteView::switchProgram(const std::string& programId, bool on) {
  const ParkingProgram* known = nullptr;
  for (const ParkingProgram& pp : kParkingPrograms) {
    // Stays null for an id without a row in kParkingPrograms, and the request is then refused
    // below.
    if (programId == pp.id) known = &pp;
  }
  if (programSwitching_ || !programsLoaded_ || !known || !canUpdate() || !validationInForce()) {
    env_.render();  // the box shows its state again
    return;
  }
  // This message is shared with Save: a refused program switch is shown beside that button, so an
  // older text must go first.
  saveMessage_.reset();
  const ValidationProgram* stored = programs_.find(programId);
  // Starts from a copy of the stored program, so its name, mode and limits are sent back unchanged
  // and just `active` differs. Without a stored one, the defaults are used with the translated
  // label as name.
  ValidationProgram program = stored ? *stored : ValidationProgram::fresh(programId, t(known->labelKey));
  program.active = on;
  programSwitching_ = PendingProgram{programId, on};
  // The lambda keeps its own copy of what was sent, because programs_ is not updated until the
  // server has agreed.
  validation::saveProgram(env_.api, program, life_.wrap([this, program](core::ApiResult r) {
                            // Cleared on success and failure alike. After a refusal the box
                            // therefore returns to the state of the stored program.
                            programSwitching_.reset();
                            if (!r.ok()) {
                              saveMessage_ = Message{Message::Kind::Failed, r.error->withProblems()};
                              env_.render();
                              return;
                            }
                            // The answer is the stored program; one that does not say which leaves
                            // what was sent as stored.
                            ValidationProgram answer =
                                r.value.is_object() ? ValidationProgram::fromJson(r.value) : ValidationProgram{};
                            programs_.put(answer.id == program.id ? answer : program);
                            env_.render();
                          }));
  env_.render();
}

void SiteView::rereadUser() {
  core::auth::fetchSessionUser(env_.api, life_.wrap([this](core::ApiResult r) {
                                 // Ends the module switch whatever the answer is; if it waited for
                                 // a good one, a failed reading would leave the module boxes off.
                                 switching_.reset();
                                 // Only a user replaces the held one; anything else leaves it.
                                 if (r.ok()) {
                                   if (auto user = core::SessionUser::fromJson(r.value)) env_.session.setUser(std::move(*user));
                                 }
                                 env_.render();
                               }));
}

// ---- rendering -----------------------------------------------------------------------------------

Element SiteView::occupancyLine() const {
  // Render methods are const, while the handlers they attach change the view later, so those work
  // through this separate pointer.
  auto* self = forHandlers(this);
  Element line = div(cls("site-occupancy"), island("site-occupancy"), testId("site-occupancy"),
                     span(cls("lv-label"), t("site.occupancy")));
  Element figures = span(cls("site-occupancy-figures num"), testId("site-occupancy-figures"));
  // Three forms: an ellipsis before the first good reading, count with capacity and free spaces,
  // or the count alone when no capacity is set.
  if (!occupancy_) {
    figures.addChild(text("…"));
  } else {
    const core::Occupancy& o = *occupancy_;
    if (o.capacity) {
      // For count 42, capacity 120 and free 78 this reads "42 / 120 · 78" and the word for free.
      // The free figure is the server's and is not worked out here, so a missing one shows as a
      // dash.
      figures.addChild(text(std::to_string(o.count) + " / " + std::to_string(*o.capacity) + " · " +
                            (o.free ? std::to_string(*o.free) : std::string("—")) + " " + t("site.free")));
    } else {
      figures.addChild(text(std::to_string(o.count) + " "));
      figures.addChild(span(cls("tone-muted"), testId("site-no-capacity"), t("site.noCapacitySet")));
    }
  }
  line.addChild(std::move(figures));
  // Follows the server's own flag; count and capacity are not compared here.
  if (occupancy_ && occupancy_->full) line.addChild(span(cls("tone-red site-full"), testId("site-full"), t("site.full")));
  // The handler renders after starting the reading so that the button shows as off and busy at
  // once.
  line.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                       testId("site-occupancy-refresh"), disabled(occupancyLoading_),
                       attr("aria-busy", occupancyLoading_ ? "true" : "false"),
                       onClick("site.refreshOccupancy", [self] { self->loadOccupancy(); self->env_.render(); }), "↻"));
  return line;
}

// One builder for the three operating switches. `on` and `member` must refer to the same field of
// form_: the first is what the box shows, the second is where a change is written. Unlike the
// module and program boxes, a tick here sends nothing until Save.
Element SiteView::switchBox(const char* fieldId, const char* labelKey, const char* hintKey, bool on,
                            bool SettingsForm::*member) const {
  auto* self = forHandlers(this);
  return div(cls("site-switch"),
             label(cls("site-check"), htmlFor(fieldId),
                   input(id(fieldId), type("checkbox"), testId(fieldId), checked(on),
                         onChange(fieldId,
                                  [self, member](const std::string& v) {
                                    self->form_.*member = v == "true";
                                    self->env_.render();
                                  })),
                   span(t(labelKey))),
             p(cls("hint"), t(hintKey)));
}

Element SiteView::modulesSection() const {
  auto* self = forHandlers(this);
  Element list = div(cls("site-modules"), role("group"), ariaLabel(t("modules.sectionTitle")), testId("site-modules"));
  for (const core::ModuleRecord& m : core::ModuleCatalog::modules()) {
    // A module the site is not entitled to gets no box, even when it is in force.
    if (!holds(modules_.entitled, m.id)) continue;
    // While a switch is pending, its box shows where it is going; the others show what is in
    // force.
    const bool ticked = switching_ && switching_->module == m.id ? switching_->on : holds(modules_.effective, m.id);
    // One pending switch turns every box off because each request sends a full list. With
    // validation and carwash activated, removing carwash sends validation alone; a second request
    // built from the same old list to remove validation would bring carwash back.
    const bool off = m.required || !config_ || switching_.has_value();
    const std::string fieldId = "site-module-" + m.id;
    const std::string module = m.id;
    Element entry = div(cls("site-module"),
                        label(cls("site-check"), htmlFor(fieldId),
                              input(id(fieldId), type("checkbox"), testId(fieldId), checked(ticked), disabled(off),
                                    onChange("site.module." + m.id,
                                             [self, module](const std::string& v) { self->switchModule(module, v == "true"); })),
                              span(t(m.nameKey()))));
    if (m.required) entry.addChild(p(cls("hint"), t("modules.required")));
    if (!m.dependsOn.empty()) {
      std::string deps;
      for (const std::string& d : m.dependsOn) {
        const core::ModuleRecord* dep = core::ModuleCatalog::findModule(d);
        // Joins the translated names with commas; a dependency missing from the catalogue appears
        // under its bare id. This is a hint to the reader and does not block the switch.
        deps += (deps.empty() ? "" : ", ") + (dep ? t(dep->nameKey()) : d);
      }
      entry.addChild(p(cls("hint"), t("modules.requires", {arg("deps", deps)})));
    }
    list.addChild(std::move(entry));
  }
  Element out = section(cls("site-section"), h3(cls("section-title"), t("modules.sectionTitle")),
                        p(cls("hint"), t("modules.sectionHint")), std::move(list));
  if (moduleError_) out.addChild(p(cls("tone-red wrap-anywhere"), role("alert"), testId("site-modules-error"), *moduleError_));
  return out;
}

Element SiteView::merchantValidationSection() const {
  auto* self = forHandlers(this);
  Element boxes = div(cls("site-programs"), role("group"), ariaLabel(t("val.sectionTitle")));
  for (const ParkingProgram& pp : kParkingPrograms) {
    const std::string programId = pp.id;
    const std::string fieldId = "site-program-" + programId;
    const ValidationProgram* stored = programs_.find(programId);
    const bool pending = programSwitching_ && programSwitching_->id == programId;
    // The pending direction comes first; otherwise the box is ticked just when a stored program
    // exists and is active.
    const bool ticked = pending ? programSwitching_->on : stored && stored->active;
    boxes.addChild(label(cls("site-check"), htmlFor(fieldId),
                         input(id(fieldId), type("checkbox"), testId(fieldId), checked(ticked),
                               disabled(programSwitching_.has_value() || !programsLoaded_),
                               attr("aria-busy", pending ? "true" : "false"),
                               onChange("site.program." + programId,
                                        [self, programId](const std::string& v) { self->switchProgram(programId, v == "true"); })),
                         span(t(pp.labelKey))));
  }
  return section(cls("site-section"), testId("site-validation"), h3(cls("section-title"), t("val.sectionTitle")),
                 p(cls("hint"), t("val.sectionHint")), std::move(boxes));
}

Element SiteView::programEditorCard() const {
  if (!editor_) return nothing();
  auto* self = forHandlers(this);
  Element content = div(cls("site-program-card"));
  const std::vector<std::string> ids = activeProgramIds();
  // Pick buttons appear from two active programs on; with a single one the editor stands alone in
  // the card.
  if (ids.size() > 1) {
    Element choices = div(cls("button-row"), role("group"));
    for (const std::string& programId : ids) {
      const char* labelKey = "val.enableBar";
      for (const ParkingProgram& pp : kParkingPrograms) {
        if (programId == pp.id) labelKey = pp.labelKey;
      }
      const bool selected = programId == selectedProgram_;
      choices.addChild(button(type("button"),
                              cls(frame::buttonClass(selected ? frame::ButtonKind::Primary : frame::ButtonKind::Ghost,
                                                     frame::ButtonSize::Small)),
                              testId("site-program-pick-" + programId), attr("aria-pressed", selected ? "true" : "false"),
                              onClick("site.program.pick", programId,
                                      [self, programId] {
                                        // Just notes the choice. syncProgramEditor() is what hands
                                        // the chosen program to the editor.
                                        self->selectedProgram_ = programId;
                                        self->env_.render();
                                      }),
                              t(labelKey)));
    }
    content.addChild(std::move(choices));
  }
  content.addChild(editor_->render());
  return frame::panel(t("val.sectionTitle"), nothing(), std::move(content)) | testId("site-program-card") |
         island("site-program-card");
}

Element SiteView::parkDetails() const {
  auto* self = forHandlers(this);
  // The lambda may capture by reference since it is used within this call alone. The edit handler
  // it creates outlives the call and so captures by value.
  const auto field = [&](const char* fieldId, const char* labelKey, const std::string& phText, const std::string& v,
                         std::string SettingsForm::*member, bool area) {
    // Typing updates form_ without a render, and without raising fieldsRevision_.
    auto edit = [self, member](const std::string& text) { self->form_.*member = text; };
    Element box = area ? textarea(id(fieldId), cls("input"), testId(fieldId), attr("rows", "2"), value(v, fieldsRevision_),
                                  when(!phText.empty(), placeholder(phText)), onInput(fieldId, edit))
                       : input(id(fieldId), cls("input"), type("text"), testId(fieldId), value(v, fieldsRevision_),
                               when(!phText.empty(), placeholder(phText)), onInput(fieldId, edit));
    return div(cls("field"), label(htmlFor(fieldId), t(labelKey)), std::move(box));
  };
  return section(cls("site-section site-details"), h3(cls("section-title"), t("site.parkDetails")),
                 div(cls("site-details-grid"),
                     field("site-park-name", "site.fieldParkName", t("site.fieldParkNamePh"), form_.parkName,
                           &SettingsForm::parkName, false),
                     field("site-operator", "site.fieldOperator", t("site.fieldOperatorPh"), form_.operatorName,
                           &SettingsForm::operatorName, false),
                     field("site-nius", "site.fieldNius", t("site.fieldNiusPh"), form_.nius, &SettingsForm::nius, false),
                     field("site-address", "site.fieldAddress", {}, form_.address, &SettingsForm::address, true),
                     field("site-phone", "site.fieldPhone", {}, form_.phone, &SettingsForm::phone, false),
                     field("site-email", "site.fieldEmail", {}, form_.email, &SettingsForm::email, false)));
}

Element SiteView::saveRow() const {
  auto* self = forHandlers(this);
  Element row = div(cls("form-actions"),
                    button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary)), testId("site-save"),
                           disabled(!config_ || saving_), attr("aria-busy", saving_ ? "true" : "false"),
                           onClick("site.save", [self] { self->save(); }), saving_ ? frame::spinner() : nothing(),
                           t("site.save")));
  if (saveMessage_) {
    // Failed carries the server's words, from Save or from a program switch; the other two kinds
    // are translated here and leave the text empty.
    switch (saveMessage_->kind) {
      case Message::Kind::Saved:
        row.addChild(span(cls("tone-muted"), role("status"), testId("site-save-message"), t("site.saved")));
        break;
      case Message::Kind::Failed:
        row.addChild(span(cls("tone-muted wrap-anywhere"), role("alert"), testId("site-save-message"), saveMessage_->text));
        break;
      case Message::Kind::CapacityInvalid:
        row.addChild(span(cls("tone-red"), role("alert"), testId("site-save-message"), t("site.capacityInvalid")));
        break;
    }
  }
  return row;
}

Element SiteView::settingsCard() const {
  auto* self = forHandlers(this);
  const bool capacityRefused = saveMessage_ && saveMessage_->kind == Message::Kind::CapacityInvalid;
  // The capacity is held as the text typed, so that half-finished or refused input stays in the
  // field; settingsBody() turns it into a number on Save.
  Element capacity =
      div(cls("field site-capacity"), label(htmlFor("site-capacity"), t("site.capacityLabel")),
          input(id("site-capacity"), cls("input num"), type("text"), attr("inputmode", "decimal"), plainEntry(),
                testId("site-capacity"), placeholder(t("site.capacityPlaceholder")), value(form_.capacity, fieldsRevision_),
                when(capacityRefused, attr("aria-invalid", "true")),
                onInput("site.capacity", [self](const std::string& v) {
                  self->form_.capacity = v;
                  // The first keystroke after a refusal removes the message and the invalid mark,
                  // which needs a render. Other keystrokes change just the form.
                  if (self->saveMessage_ && self->saveMessage_->kind == Message::Kind::CapacityInvalid) {
                    self->saveMessage_.reset();
                    self->env_.render();
                  }
                })));
  return frame::panel("", nothing(),
                      div(cls("site-settings"), testId("site-settings"), std::move(capacity),
                          switchBox("site-exit-voucher", "site.printExitDefault", "site.printExitHint",
                                    form_.exitVoucherDefault, &SettingsForm::exitVoucherDefault),
                          switchBox("site-reserve-subs", "site.reserveSubs", "site.reserveSubsHint",
                                    form_.reserveSubscriberSpots, &SettingsForm::reserveSubscriberSpots),
                          switchBox("site-anpr-entry", "site.anprEntry", "site.anprEntryHint", form_.anprEntryEnabled,
                                    &SettingsForm::anprEntryEnabled),
                          modulesSection(), validationInForce() ? merchantValidationSection() : nothing(), parkDetails(),
                          saveRow())) |
         island("site-settings");
}

Element SiteView::render() const {
  Element view = div(cls("site-view"), testId("site-view"), h2(cls("view-title"), t("nav.site")), occupancyLine());
  // Without the right the page ends after the occupancy line, although the configuration has been
  // read for this user too.
  if (!canUpdate()) return view;
  view.addChild(div(cls("site-layout"), settingsCard(), validationInForce() ? programEditorCard() : nothing()));
  return view;
}

}  // namespace site
