/*
 * Loads, edits and saves the car wash settings, and shows the wash's discount program beside them.
 * sync() starts the readings and keeps the discount editor in step, while render() only draws the
 * state they left. Input handlers write into form_ and ask for a new rendering; loaded_ keeps the
 * server's last readable answer. A save takes one request, or two when the form has new rows,
 * because prices can be sent only for rows with ids. generation_ marks outdated readings,
 * revision_ marks form changes that did not come from typing, and saving_ holds off a second save
 * and changes to the set of rows.
 */
#include "wash/wash_settings_view.hpp"

#include <algorithm>

#include "core/json_fields.hpp"
#include "core/module_catalog.hpp"
#include "frame/elements.hpp"
#include "frame/session_state.hpp"
#include "frame/translation.hpp"
#include "validation/program_requests.hpp"
#include "wash/wash_settings_requests.hpp"

namespace wash {

using namespace ui;
using frame::arg;
using frame::t;
using json = nlohmann::json;

namespace {

// The id the stored discount is looked up by, and the id a new one is given, so both sides must
// use this constant.
constexpr const char* kProgramId = "carwash";

// A new car wash discount: named by the wash's sponsorship label, parking fully free, no limits,
// active, bound to nobody.
validation::ValidationProgram newDiscountProgram() {
  return validation::ValidationProgram::fresh(kProgramId, t("wash.sponsorshipLabel"));
}

// A missing count shows as a dash, so it cannot be mistaken for a real 0.
std::string countText(const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : std::string("—"); }

std::string payAtKey(const std::string& place) { return place == "bay" ? "wash.payAtBay" : "wash.payAtBooth"; }

}  // namespace

// Makes no request; the first readings are started from sync().
WashSettingsView::WashSettingsView(frame::Env& env) : env_(env) {}

bool WashSettingsView::canUpdate() const { return env_.session.can("site:update"); }

// loaded_ is required because creating new rows sends the loaded prices, pay place and threshold
// back, and save() dereferences it without a further check. One unreadable price cell blocks the
// whole save; an odd threshold text does not, as settingsBody is to send the threshold only when
// it is a whole percentage.
bool WashSettingsView::canSave() const {
  return canUpdate() && loaded_.has_value() && !saving_ && !form_.hasInvalidCell();
}

// Reads everything again only when the update permission differs from the one the last reading was
// made for. The editor is brought in line on each call, after load(), which may just have cleared
// the program it shows.
void WashSettingsView::sync() {
  const bool update = canUpdate();
  if (loadedFor_ != update) {
    loadedFor_ = update;
    load();
  }
  syncDiscountEditor();
}

// The editor exists only while there is a program to show and the permission to change it; losing
// either one drops it along with its state. Otherwise the same editor is kept from call to call.
void WashSettingsView::syncDiscountEditor() {
  if (!program_ || !canUpdate()) {
    discountEditor_.reset();
    return;
  }
  if (!discountEditor_) {
    // The callback takes the stored program back into program_, so the next show() passes what was
    // saved and not the program as first read.
    discountEditor_ = std::make_unique<validation::ProgramEditor>(
        env_, validation::ProgramEditorProps{core::ModuleCatalog::carwashValidationModes(), false,
                                             [this](const validation::ValidationProgram& stored) {
                                               program_ = stored;
                                               env_.render();
                                             }});
  }
  discountEditor_->show(*program_);
}

// ---- readings ------------------------------------------------------------------------------------

void WashSettingsView::load() {
  // Each load takes a new number and its callbacks compare it with the current one. If the
  // permission changes while reading 1 is still open, reading 2 starts and the late answer of 1 is
  // dropped instead of replacing the newer data.
  const std::uint64_t generation = ++generation_;
  fetchWashSettings(env_.api, life_.wrap([this, generation](core::ApiResult r) {
                      if (generation != generation_) return;
                      if (!r.ok()) {
                        // Without loaded_ the save and add buttons are disabled, so an empty form
                        // left by a failed reading cannot be sent over the stored settings.
                        loaded_.reset();
                        form_ = {};
                        ++revision_;
                        message_ = Message{false, r.error->withProblems()};
                      } else if (auto settings = WashSettings::fromJson(r.value)) {
                        // A successful answer that is not an object skips this branch and leaves
                        // the form and the message as they were.
                        refill(*settings);
                      }
                      env_.render();
                    }));
  // Cleared at once so that the line of an earlier reading is not shown while the new one is open,
  // or after it fails.
  review_.reset();
  fetchWashReviewStatus(env_.api, life_.wrap([this, generation](core::ApiResult r) {
                          if (generation != generation_ || !r.ok()) return;  // the line is simply not shown
                          review_ = WashReviewStatus::fromJson(r.value);
                          env_.render();
                        }));
  // Must come after the increment of generation_, because it takes the current number and does not
  // draw one of its own.
  loadDiscountProgram();
}

void WashSettingsView::loadDiscountProgram() {
  // Cleared before the permission check, so a user who loses the permission also loses the
  // program, and with it the editor at the next syncDiscountEditor().
  program_.reset();
  if (!canUpdate()) return;
  const std::uint64_t generation = generation_;
  validation::fetchPrograms(env_.api, life_.wrap([this, generation](core::ApiResult r) {
                              // Unreadable: the discount is not shown (a new program would replace
                              // the stored one on its first save).
                              if (generation != generation_ || !r.ok() || !core::fields::list(r.value, "programs")) return;
                              const auto programs = validation::ProgramList::fromJson(r.value);
                              const validation::ValidationProgram* stored = programs.find(kProgramId);
                              // The list was readable and holds no car wash program, so a fresh
                              // one is offered. It lives only in this view at this point; nothing
                              // is sent here.
                              program_ = stored ? *stored : newDiscountProgram();
                              env_.render();
                            }));
}

// The one place where an answer replaces both copies: loaded_ as the server's state and form_ as
// the copy to edit. revision_ rises with them because the field texts now come from the answer and
// not from typing.
void WashSettingsView::refill(const WashSettings& settings) {
  loaded_ = settings;
  form_ = WashForm::from(settings);
  ++revision_;
}

// ---- actions -------------------------------------------------------------------------------------

void WashSettingsView::edited() { env_.render(); }

// Saves in one or two steps. Take a new category at position 2 with a price under the service s1:
// its cell key is #2|s1, which names no id the server knows. The first request creates the row,
// adoptIds() moves the cell to c8|s1 if the server chose c8, and sendSettings() then sends the
// price with the rest.
void WashSettingsView::save() {
  if (!canSave()) return;
  message_.reset();
  // Stays true across both requests, so canSave() refuses another save until sendSettings() has
  // its answer or the creation fails.
  saving_ = true;
  if (!form_.hasNewRows()) {
    sendSettings();
    env_.render();
    return;
  }
  saveWashSettings(env_.api, createRowsBody(form_, *loaded_), life_.wrap([this](core::ApiResult r) {
                     if (!r.ok()) {
                       // The new rows still have no ids here, so the next attempt starts with the
                       // creation again. The form keeps all that was typed.
                       saving_ = false;
                       message_ = Message{false, r.error->withProblems()};
                       env_.render();
                       return;
                     }
                     // The rows exist on the server now: they keep their ids whatever happens
                     // next, so that another attempt does not create them again.
                     if (auto created = WashSettings::fromJson(r.value)) {
                       // Ids are matched by position, which holds because the handlers refuse to
                       // add or remove rows while saving_ is set. The move into loaded_ has to
                       // come second, as it empties the lists adoptIds() reads.
                       form_.adoptIds(*created);
                       loaded_ = std::move(*created);
                     }
                     // The body is built from form_ only now, so it contains the adopted ids and
                     // also texts typed while the rows were being created.
                     sendSettings();
                     env_.render();
                   }));
  env_.render();
}

// The last step of each save, and the one that clears saving_ on success and failure alike. A
// failure leaves form_ untouched, so the user can correct it and try again.
void WashSettingsView::sendSettings() {
  saveWashSettings(env_.api, settingsBody(form_), life_.wrap([this](core::ApiResult r) {
                     saving_ = false;
                     if (!r.ok()) {
                       message_ = Message{false, r.error->withProblems()};
                     } else {
                       // Shows the settings as the server answered them, which also gives the form
                       // the server's own texts and ids. An unreadable answer keeps the form as it
                       // stands, but the save still counts as done.
                       if (auto saved = WashSettings::fromJson(r.value)) refill(*saved);
                       message_ = Message{true, {}};
                     }
                     env_.render();
                   }));
}

// ---- rendering -----------------------------------------------------------------------------------

Element WashSettingsView::categoryRow(std::size_t position, const CategoryRow& row, bool editable, bool reshapable) const {
  // Handlers capture this pointer and the position, not the row: the reference points into a
  // vector that later additions or removals may move.
  auto* self = forHandlers(this);
  const std::string n = std::to_string(position);
  Element classes = div(cls("wash-classes"), role("group"), ariaLabel(t("wash.visionClasses")));
  for (const std::string& c : core::ModuleCatalog::vehicleClasses()) {
    const bool on = std::find(row.visionClasses.begin(), row.visionClasses.end(), c) != row.visionClasses.end();
    classes.addChild(button(type("button"), cls(on ? "seg-btn seg-on wash-class" : "seg-btn wash-class"),
                            testId("wash-category-class-" + n + "-" + c), title(t(core::ModuleCatalog::vehicleClassTextKey(c))),
                            attr("aria-pressed", on ? "true" : "false"), disabled(!editable),
                            onClick("wash.categoryClass." + n + "." + c,
                                    [self, position, c] {
                                      // An event may arrive for a row that has been removed since
                                      // it was drawn, so the position is checked before each use.
                                      if (position >= self->form_.categories.size()) return;
                                      auto& list = self->form_.categories[position].visionClasses;
                                      const bool had = std::find(list.begin(), list.end(), c) != list.end();
                                      std::vector<std::string> next;
                                      // The list is rebuilt by walking the vocabulary instead of
                                      // adding at the end, which keeps its order and leaves no
                                      // duplicates. With suv chosen, a click on car gives car,
                                      // suv; a second click gives suv again.
                                      for (const std::string& v : core::ModuleCatalog::vehicleClasses()) {
                                        const bool in = std::find(list.begin(), list.end(), v) != list.end();
                                        if (v == c ? !had : in) next.push_back(v);
                                      }
                                      list = std::move(next);
                                      self->edited();
                                    }),
                            c));
  }
  return div(cls("wash-row wash-category-row"), testId("wash-category-row"),
             div(cls("wash-row-line"),
                 input(cls("input"), type("text"), testId("wash-category-name-" + n), ariaLabel(t("wash.categories")),
                       value(row.name, revision_), disabled(!editable),
                       onInput("wash.categoryName." + n,
                               [self, position](const std::string& v) {
                                 if (position >= self->form_.categories.size()) return;
                                 self->form_.categories[position].name = v;
                                 self->edited();
                               })),
                 label(cls("site-check"),
                       input(type("checkbox"), testId("wash-category-active-" + n), checked(row.active), disabled(!editable),
                             onChange("wash.categoryActive." + n,
                                      [self, position](const std::string& v) {
                                        if (position >= self->form_.categories.size()) return;
                                        self->form_.categories[position].active = v == "true";
                                        self->edited();
                                      })),
                       span(t("wash.active"))),
                 editable ? button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                                   testId("wash-category-remove-" + n), disabled(!reshapable),
                                   onClick("wash.categoryRemove." + n,
                                           [self, position] {
                                             // The button is disabled during a save as well; the
                                             // check here covers a click on a button drawn before
                                             // the save began.
                                             if (self->saving_) return;
                                             self->form_.removeCategory(position);
                                             // The rows behind the removed one move up, so the
                                             // field at this position now stands for another row
                                             // and must take that row's text.
                                             ++self->revision_;
                                             self->edited();
                                           }),
                                   "✕")
                          : nothing()),
             div(cls("wash-classes-line"), span(cls("label"), title(t("wash.visionClassesHint")), t("wash.visionClasses")),
                 std::move(classes)));
}

Element WashSettingsView::categoryList() const {
  auto* self = forHandlers(this);
  const bool editable = canUpdate();
  Element list = div(cls("wash-list"), testId("wash-categories"));
  for (std::size_t i = 0; i < form_.categories.size(); ++i) {
    const CategoryRow& row = form_.categories[i];
    // The braces hold what the row is drawn from; revision_ is among them because categoryRow()
    // passes it to the name field. A further input to categoryRow() belongs here too.
    list.addChild(categoryRows_("wash-category-" + std::to_string(i), {row, editable, !saving_, revision_},
                              [&] { return categoryRow(i, row, editable, !saving_); }));
  }
  return section(cls("site-section"), island("wash-categories-section"), h3(cls("section-title"), t("wash.categories")), std::move(list),
                 editable ? button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                                   testId("wash-add-category"), disabled(!loaded_ || saving_),
                                   onClick("wash.addCategory", [self] {
                                     if (self->saving_) return;
                                     // A new row goes to the end, so no existing position or cell
                                     // key changes and revision_ can stay as it is.
                                     self->form_.addCategory();
                                     self->edited();
                                   }),
                                   "+ " + t("wash.addCategory"))
                          : nothing());
}

Element WashSettingsView::serviceRow(std::size_t position, const ServiceRow& row, bool editable, bool reshapable) const {
  // Built like a category row without the classes. Removing a service takes away a column of the
  // price grid, where removing a category takes away a line.
  auto* self = forHandlers(this);
  const std::string n = std::to_string(position);
  return div(cls("wash-row wash-service-row"), testId("wash-service-row"),
             div(cls("wash-row-line"),
                 input(cls("input"), type("text"), testId("wash-service-name-" + n), ariaLabel(t("wash.services")),
                       value(row.name, revision_), disabled(!editable),
                       onInput("wash.serviceName." + n,
                               [self, position](const std::string& v) {
                                 if (position >= self->form_.services.size()) return;
                                 self->form_.services[position].name = v;
                                 self->edited();
                               })),
                 label(cls("site-check"),
                       input(type("checkbox"), testId("wash-service-active-" + n), checked(row.active), disabled(!editable),
                             onChange("wash.serviceActive." + n,
                                      [self, position](const std::string& v) {
                                        if (position >= self->form_.services.size()) return;
                                        self->form_.services[position].active = v == "true";
                                        self->edited();
                                      })),
                       span(t("wash.active"))),
                 editable ? button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                                   testId("wash-service-remove-" + n), disabled(!reshapable),
                                   onClick("wash.serviceRemove." + n,
                                           [self, position] {
                                             if (self->saving_) return;
                                             self->form_.removeService(position);
                                             // As with categories, later services take over lower
                                             // positions, so the name fields and the price cells
                                             // need their texts anew.
                                             ++self->revision_;
                                             self->edited();
                                           }),
                                   "✕")
                          : nothing()));
}

Element WashSettingsView::serviceList() const {
  auto* self = forHandlers(this);
  const bool editable = canUpdate();
  Element list = div(cls("wash-list"), testId("wash-services"));
  for (std::size_t i = 0; i < form_.services.size(); ++i) {
    const ServiceRow& row = form_.services[i];
    // Holds the same inputs as the category rows do, revision_ included for the name field.
    list.addChild(serviceRows_("wash-service-" + std::to_string(i), {row, editable, !saving_, revision_},
                              [&] { return serviceRow(i, row, editable, !saving_); }));
  }
  return section(cls("site-section"), island("wash-services-section"), h3(cls("section-title"), t("wash.services")), std::move(list),
                 editable ? button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                                   testId("wash-add-service"), disabled(!loaded_ || saving_),
                                   onClick("wash.addService", [self] {
                                     if (self->saving_) return;
                                     self->form_.addService();
                                     self->edited();
                                   }),
                                   "+ " + t("wash.addService"))
                          : nothing());
}

// Collects the keys and texts of one grid line first and builds the cells from that copy, so the
// line's inputs are complete before the builder runs. A key joins both row parts: c1|s1 for saved
// rows, c1|#2 for a new service at position 2.
Element WashSettingsView::priceRow(std::size_t position) const {
  auto* self = forHandlers(this);
  const bool editable = canUpdate();
  // Not range-checked: priceGrid() counts positions up to the number of categories.
  const CategoryRow& category = form_.categories[position];
  const std::string categoryKey = form_.categoryKey(position);
  std::vector<std::pair<std::string, std::string>> cells;
  for (std::size_t s = 0; s < form_.services.size(); ++s) {
    const std::string key = cellKey(categoryKey, form_.serviceKey(s));
    // Looked up without inserting, since drawing must not change the form; a cell never typed in
    // simply shows blank.
    auto it = form_.prices.find(key);
    cells.emplace_back(key, it == form_.prices.end() ? std::string() : it->second);
  }
  const std::string heading = category.name.empty() ? std::string("…") : category.name;
  return priceRows_("wash-prices-" + std::to_string(position), {heading, cells, editable, revision_}, [&] {
    Element tr_ = tr(th(attr("scope", "row"), testId("wash-price-row-" + std::to_string(position)), heading));
    for (const auto& [key, text] : cells) {
      // Marks only texts that cannot be read as a price, such as 12,50. A blank cell means no
      // price and is not marked. The same reading decides in hasInvalidCell() whether saving is
      // possible.
      const bool invalid = priceOfText(text).kind == CellPrice::Kind::Invalid;
      tr_.addChild(td(input(cls("input num wash-price"), type("text"), attr("inputmode", "decimal"), plainEntry(),
                            testId("wash-price-" + key), placeholder("—"), value(text, revision_), disabled(!editable),
                            when(invalid, attr("aria-invalid", "true")),
                            onInput("wash.price." + key, [self, key](const std::string& v) {
                              // Stores the text as typed, even an unreadable one, so that it is
                              // not changed under the user's hands. The first input creates the
                              // entry; clearing the cell leaves an empty text, which reads as no
                              // price.
                              self->form_.prices[key] = v;
                              self->edited();
                            }))));
    }
    return tr_;
  });
}

Element WashSettingsView::priceGrid() const {
  std::string title = t("wash.prices");
  // The currency comes from loaded_ because the form has no such field: it is shown here but not
  // edited.
  if (loaded_ && !loaded_->currency.empty()) title += " (" + loaded_->currency + ")";
  Element out = section(cls("site-section"), island("wash-prices-section"), h3(cls("section-title"), testId("wash-prices-title"), title),
                        p(cls("hint"), t("wash.pricesHint")));
  // With no categories or no services there are no pairs to price, so only the heading and the
  // hint remain.
  if (form_.categories.empty() || form_.services.empty()) return out;
  Element head = tr(th());
  for (std::size_t s = 0; s < form_.services.size(); ++s) {
    const std::string& name = form_.services[s].name;
    head.addChild(th(attr("scope", "col"), testId("wash-price-col-" + std::to_string(s)), name.empty() ? std::string("…") : name));
  }
  Element body = tbody();
  for (std::size_t c = 0; c < form_.categories.size(); ++c) body.addChild(priceRow(c));
  // The minimum width grows with the columns: 10rem plus 6rem for each service, so three services
  // give 28rem, inside a container of its own.
  out.addChild(div(cls("wash-grid-scroll"), table(cls("table wash-grid"), testId("wash-price-grid"),
                                                  style("min-width: " + std::to_string(10 + 6 * form_.services.size()) + "rem"), thead(std::move(head)),
                                                  std::move(body))));
  return out;
}

Element WashSettingsView::payPlace() const {
  auto* self = forHandlers(this);
  const bool editable = canUpdate();
  Element choices = div(cls("wash-pay-at"), role("radiogroup"), ariaLabel(t("wash.payAt")));
  // While no pay place is set, the comparison with form_.payAt is false for each place and no
  // button is checked.
  for (const std::string& place : core::ModuleCatalog::carwashPayPlaces()) {
    choices.addChild(label(cls("site-check"),
                           input(type("radio"), name("wash-pay-at"), testId("wash-pay-at-" + place),
                                 checked(form_.payAt == place), disabled(!editable),
                                 onChange("wash.payAt." + place,
                                          [self, place](const std::string& v) {
                                            // Only the button being switched on may write; a
                                            // change to off must not set its own place again.
                                            if (v != "true") return;
                                            self->form_.payAt = place;
                                            self->edited();
                                          })),
                           span(t(payAtKey(place)))));
  }
  Element out = section(cls("site-section"), island("wash-pay-at-section"), h3(cls("section-title"), t("wash.payAt")), std::move(choices));
  if (form_.payAt)
    out.addChild(p(cls("hint"), testId("wash-pay-at-hint"), t(*form_.payAt == "bay" ? "wash.payAtBayHint" : "wash.payAtBoothHint")));
  return out;
}

Element WashSettingsView::thresholdField() const {
  // The field keeps the raw text, half-typed numbers included. It is turned into a share only when
  // a body is built, so 80 is sent as 0.8.
  auto* self = forHandlers(this);
  return section(cls("site-section"), island("wash-threshold-section"),
                 div(cls("field"), label(htmlFor("wash-threshold"), t("wash.visionThreshold")),
                     div(cls("wash-threshold"),
                         input(id("wash-threshold"), cls("input num"), type("text"), attr("inputmode", "numeric"), plainEntry(),
                               testId("wash-threshold"), value(form_.threshold, revision_), disabled(!canUpdate()),
                               onInput("wash.threshold",
                                       [self](const std::string& v) {
                                         self->form_.threshold = v;
                                         self->edited();
                                       })),
                         span("%"))),
                 p(cls("hint"), t("wash.visionThresholdHint")));
}

Element WashSettingsView::reviewLine() const {
  // Stays hidden until a status was read; a failed reading of it raises no message, as the
  // settings work without it.
  if (!review_) return nothing();
  const WashReviewStatus& r = *review_;
  Element line = p(cls("wash-review-line"), testId("wash-review"));
  if (r.enabled) {
    line.addChild(span(t("wash.reviewCounts",
                         {arg("queued", countText(r.queued)), arg("sent", countText(r.sent)), arg("failed", countText(r.failed))})));
    // 0 stands for no sampling, so that part is left out instead of reading as one in zero.
    if (r.entrySample > 0) line.addChild(span(" · " + t("wash.reviewEntrySample", {arg("n", static_cast<long long>(r.entrySample))})));
  } else {
    line.addChild(span(cls("tone-muted"), t("wash.reviewOff")));
  }
  Element out = section(cls("site-section"), island("wash-review-section"), h3(cls("section-title"), t("wash.reviewTitle")), std::move(line));
  // An error is shown only while the feed is on; with the feed off the line says just that.
  if (r.enabled && r.lastError)
    out.addChild(p(cls("tone-amber wrap-anywhere"), testId("wash-review-error"), *r.lastError));
  out.addChild(p(cls("hint"), t("wash.reviewHint")));
  return out;
}

Element WashSettingsView::saveRow() const {
  auto* self = forHandlers(this);
  Element row = div(cls("form-actions"), island("wash-save-row"));
  if (canUpdate()) {
    row.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary)), testId("wash-save"),
                        disabled(!canSave()), attr("aria-busy", saving_ ? "true" : "false"),
                        onClick("wash.save", [self] { self->save(); }), saving_ ? frame::spinner() : nothing(), t("wash.save")));
  }
  // Drawn outside the permission check, because a failed reading reports through the same message
  // and must reach users who can only look.
  if (message_) {
    if (message_->saved)
      row.addChild(span(cls("tone-muted"), role("status"), testId("wash-message"), t("wash.saved")));
    else
      row.addChild(span(cls("tone-red wrap-anywhere"), role("alert"), testId("wash-message"), message_->text));
  }
  return row;
}

Element WashSettingsView::settingsCard() const {
  return frame::panel("", nothing(),
                      div(cls("wash-settings"), testId("wash-settings"), categoryList(), serviceList(), priceGrid(),
                          payPlace(), thresholdField(), reviewLine(), saveRow())) |
         island("wash-settings");
}

Element WashSettingsView::discountCard() const {
  // The editor is made in syncDiscountEditor(), so sync() has to run before the card can appear.
  // What the editor stores does not pass through save().
  if (!discountEditor_) return nothing();
  return frame::panel(t("wash.sponsorship"), nothing(),
                      div(cls("wash-discount"), p(cls("hint tone-muted"), t("wash.sponsorshipHint")), discountEditor_->render())) |
         testId("wash-discount-card") | island("wash-discount-card");
}

// Draws from the current state alone and starts no request.
Element WashSettingsView::render() const {
  return div(cls("wash-settings-view"), testId("wash-settings-view"), h2(cls("view-title"), t("nav.carwash")),
             div(cls("site-layout"), settingsCard(), discountCard()));
}

}  // namespace wash
