/*
 * Lets an operator edit one validation program and save it. show() copies the program into a form
 * of typed text, the field handlers write into that form and ask for a render, and programToSave()
 * turns the form into a program or into nothing. render() uses that result to switch Save off, and
 * save() asks again before it sends. The users are read once per editor, and their rows are built
 * in blocks whose version numbers serve as memo keys, so code that changes a tick has to change a
 * version too.
 */
#include "validation/program_editor.hpp"

#include <algorithm>

#include "core/text.hpp"
#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"
#include "validation/program_requests.hpp"

namespace validation {

using namespace ui;
using frame::t;

namespace {

bool offered(const std::vector<std::string>& modes, const std::string& mode) {
  return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

std::optional<std::int64_t> positiveInteger(const std::string& text) {
  auto n = frame::parseWholeNumber(text);
  if (!n || *n < 1) return std::nullopt;
  return n;
}

// Zero passes here, unlike in positiveInteger, because a tolerance of 0 minutes is allowed.
std::optional<std::int64_t> nonNegativeInteger(const std::string& text) {
  auto n = frame::parseWholeNumber(text);
  if (!n || *n < 0) return std::nullopt;
  return n;
}

// Takes major units as typed and gives minor ones: "2.5" becomes 250, while "0" gives nothing.
std::optional<std::int64_t> amountMinor(const std::string& text) {
  auto minor = frame::parseTypedAmountMinor(text);
  if (!minor || *minor <= 0) return std::nullopt;
  return minor;
}

std::string numberText(const std::optional<std::int64_t>& n) { return n ? std::to_string(*n) : std::string(); }

}  // namespace

// ---- the form ------------------------------------------------------------------------------------

ProgramForm ProgramForm::of(const ValidationProgram& program, const std::vector<std::string>& offeredModes) {
  ProgramForm f;
  f.name = program.name;
  // When no modes are offered either, the mode stays empty; front() on an empty vector is
  // undefined.
  f.mode = program.mode.empty() && !offeredModes.empty() ? offeredModes.front() : program.mode;
  f.minutes = numberText(program.minutes);
  f.percent = numberText(program.percent);
  f.cap = program.maxAmountMinor ? frame::amountTextOfMinor(*program.maxAmountMinor) : std::string();
  f.perDay = numberText(program.maxPerDay);
  for (const std::string& id : program.userIds) {
    // Each id is kept once because toggleUser() erases a single entry: with a duplicate left in,
    // an unticked user would still be sent.
    if (std::find(f.userIds.begin(), f.userIds.end(), id) == f.userIds.end()) f.userIds.push_back(id);
  }
  return f;
}

PerDayLimit readPerDayLimit(const std::string& text) {
  // The empty braces take the struct's defaults, no value and valid true, so blank text is a
  // correct answer and not a mistake.
  if (core::trimSpace(text).empty()) return {};
  auto n = positiveInteger(text);
  if (!n) return {std::nullopt, false};
  return {n, true};
}

std::optional<ValidationProgram> programToSave(const ProgramForm& form, const ValidationProgram& shown) {
  // Starting from an empty program keeps the other modes' numbers unset even though their text is
  // still in the form: 45 typed under timeCredit is not sent once the mode is comp.
  ValidationProgram p;
  p.id = shown.id;
  p.active = shown.active;
  p.name = core::trimSpace(form.name);
  if (p.name.empty()) return std::nullopt;
  p.mode = form.mode;
  if (form.mode == "timeCredit") {
    p.minutes = positiveInteger(form.minutes);
    if (!p.minutes) return std::nullopt;
  } else if (form.mode == "doneTolerance") {
    p.minutes = nonNegativeInteger(form.minutes);
    if (!p.minutes) return std::nullopt;
  } else if (form.mode == "percent") {
    p.percent = positiveInteger(form.percent);
    // The null test has to come first, since the value may be read only when there is one. 0 is
    // already refused by positiveInteger, 101 is refused here.
    if (!p.percent || *p.percent > 100) return std::nullopt;
  } else if (form.mode == "fixed") {
    p.maxAmountMinor = amountMinor(form.cap);
    if (!p.maxAmountMinor) return std::nullopt;
  }
  const PerDayLimit perDay = readPerDayLimit(form.perDay);
  if (!perDay.valid) return std::nullopt;
  p.maxPerDay = perDay.value;
  p.userIds = form.userIds;
  return p;
}

std::string modeTextKey(const std::string& mode) {
  if (mode == "comp") return "val.modeComp";
  if (mode == "timeCredit") return "val.modeTimeCredit";
  if (mode == "fixed") return "val.modeFixed";
  if (mode == "percent") return "val.modePercent";
  if (mode == "doneTolerance") return "val.modeDoneTolerance";
  if (mode == "washPrice") return "val.modeWashPrice";
  // modeSelect() shows the mode's own word when it gets this empty key.
  return {};
}

// ---- the editor ----------------------------------------------------------------------------------

ProgramEditor::ProgramEditor(frame::Env& env, ProgramEditorProps props) : env_(env), props_(std::move(props)) {}

void ProgramEditor::show(const ValidationProgram& program) {
  if (shown_ && *shown_ == program) return;
  // Has to be worked out before shown_ is overwritten below; afterwards the ids would match and
  // another program would not fill the form.
  const bool refill = !shown_ || shown_->id != program.id;
  shown_ = program;
  if (refill) {
    form_ = ProgramForm::of(program, props_.modes);
    // The vector and the set hold the same ids and must change together: the vector keeps the
    // order that is sent, the set tells each row whether it is ticked without a search through the
    // vector.
    selected_ = std::unordered_set<std::string>(form_.userIds.begin(), form_.userIds.end());
    ++selectionVersion_;
    // Goes to the text inputs together with their text. It changes only on a refill, so it stays
    // the same while the operator types.
    ++fieldsRevision_;
    status_.reset();
  }
  if (props_.showUsers && !usersRequested_) loadUsers();
}

void ProgramEditor::loadUsers() {
  // Set before the request goes out and not cleared afterwards, so neither a second show() nor a
  // failed read starts another request.
  usersRequested_ = true;
  usersState_ = Users::Loading;
  fetchValidatingUsers(env_.api, life_.wrap([this](core::ApiResult r) {
                         if (r.ok()) {
                           // One box per user: a repeated id keeps its first entry.
                           users_.clear();
                           userIndex_.clear();
                           for (ValidatingUser& u : readValidatingUsers(r.value)) {
                             // emplace refuses an id that is already indexed. The stored position
                             // is the size before the push, which is where the user lands, and the
                             // id is copied into the index before u is moved from.
                             if (userIndex_.emplace(u.id, users_.size()).second) users_.push_back(std::move(u));
                           }
                           ++usersVersion_;
                           // Rounds up: 64 users give (64 + 63) / 64 = 1 block, 65 give 2, and an
                           // empty list gives 0.
                           const std::size_t blocks = (users_.size() + kUsersPerBlock - 1) / kUsersPerBlock;
                           blockVersions_.assign(blocks, 0);
                           // userBlock() indexes these memos with the block number taken from
                           // blockVersions_, so both vectors must have the same length.
                           userRows_ = std::vector<ui::Memo<std::pair<std::uint64_t, bool>>>(blocks);
                           usersState_ = Users::Loaded;
                         } else {
                           usersState_ = Users::Failed;
                         }
                         env_.render();
                       }));
}

// The member pointer lets one method serve the mode and the text fields. Nothing is checked here:
// render() decides from the new text whether Save is on.
void ProgramEditor::edit(std::string ProgramForm::*field, const std::string& text) {
  form_.*field = text;
  env_.render();
}

// Ticking a user who is already selected, or unticking one who is not, leaves the selection as it
// is, so a repeated event cannot add an id twice.
void ProgramEditor::toggleUser(const std::string& id, bool on) {
  auto at = std::find(form_.userIds.begin(), form_.userIds.end(), id);
  if (on && at == form_.userIds.end()) {
    form_.userIds.push_back(id);
    selected_.insert(id);
  } else if (!on && at != form_.userIds.end()) {
    form_.userIds.erase(at);
    selected_.erase(id);
  }
  // Only the block of this user gets a new key: position 70 lies in block 70 / 64 = 1, and block 0
  // keeps its key. An id outside the loaded list has no block to change.
  if (auto it = userIndex_.find(id); it != userIndex_.end()) ++blockVersions_[it->second / kUsersPerBlock];
  env_.render();
}

void ProgramEditor::save() {
  if (saving_ || !shown_) return;
  auto program = programToSave(form_, *shown_);
  if (!program) {
    env_.render();
    return;
  }
  status_.reset();
  saving_ = true;
  // The lambda keeps its own copy of what was sent, because the form and shown_ may have moved on
  // when the answer arrives.
  saveProgramEdits(env_.api, *program, life_.wrap([this, sent = *program](core::ApiResult r) {
                     saving_ = false;
                     // If another program is shown by now, its status line must not report this
                     // save. The owner is still told of a success below.
                     const bool stillShown = shown_ && shown_->id == sent.id;
                     if (!r.ok()) {
                       if (stillShown) status_ = Status{false, r.error->withProblems()};
                       env_.render();
                       return;
                     }
                     // The server answers what it stored; an answer that does not say which program
                     // it is leaves what was sent as stored.
                     ValidationProgram stored = r.value.is_object() ? ValidationProgram::fromJson(r.value) : ValidationProgram{};
                     if (stored.id != sent.id) stored = sent;
                     if (stillShown) status_ = Status{true, {}};
                     if (props_.saved) props_.saved(stored);
                     env_.render();
                   }));
  // Draws the button busy and off while the request is out; the callback renders again once
  // saving_ is false.
  env_.render();
}

// ---- rendering -----------------------------------------------------------------------------------

Element ProgramEditor::modeSelect() const {
  // Rendering is const but edit() is not, so the handler works through the pointer from
  // forHandlers instead of this.
  auto* self = forHandlers(this);
  Element choice = select(id("program-mode"), cls("input"), testId("program-mode"),
                          onChange("program.mode", [self](const std::string& v) { self->edit(&ProgramForm::mode, v); }));
  for (const std::string& mode : props_.modes) {
    const std::string key = modeTextKey(mode);
    choice.addChild(option(attr("value", mode), when(form_.mode == mode, attr("selected", "")), key.empty() ? mode : t(key)));
  }
  // A mode this editor does not offer stays as the program has it.
  if (!offered(props_.modes, form_.mode)) {
    const std::string key = modeTextKey(form_.mode);
    choice.addChild(option(attr("value", form_.mode), attr("selected", ""), key.empty() ? form_.mode : t(key)));
  }
  Element field = div(cls("field"), label(htmlFor("program-mode"), t("val.mode")), std::move(choice));
  if (form_.mode == "doneTolerance") field.addChild(p(cls("hint"), testId("program-mode-hint"), t("val.modeDoneToleranceHint")));
  if (form_.mode == "washPrice") field.addChild(p(cls("hint"), testId("program-mode-hint"), t("val.modeWashPriceHint")));
  return field;
}

// The daily limit passes a null ph. The argument of when() is evaluated even if its condition is
// false, so the null is replaced with an empty text before placeholder() gets it.
Element ProgramEditor::numberField(const char* fieldId, const char* labelKey, const char* ph, const std::string& text,
                                   std::string ProgramForm::*field, bool invalid) const {
  auto* self = forHandlers(this);
  return div(cls("field"), label(htmlFor(fieldId), t(labelKey)),
             input(id(fieldId), cls("input num"), type("text"),
                   attr("inputmode", "decimal"), plainEntry(), testId(fieldId), when(ph != nullptr, placeholder(ph ? ph : "")),
                   value(text, fieldsRevision_), when(invalid, attr("aria-invalid", "true")),
                   onInput(std::string("program.") + fieldId, [self, field](const std::string& v) { self->edit(field, v); })));
}

Element ProgramEditor::usersList() const {
  Element out = div(cls("field program-users"), testId("program-users"), label(t("val.users")), p(cls("hint"), t("val.usersHint")));
  if (usersState_ == Users::Loading) {
    out.addChild(p(cls("tone-muted"), testId("program-users-loading"), "…"));
    return out;
  }
  // A failed read and an empty list show the same notice.
  if (usersState_ == Users::Failed || users_.empty()) {
    out.addChild(p(cls("tone-muted"), testId("program-no-users"), t("val.noUsers")));
    return out;
  }
  Element list = div(cls("program-user-list"), role("group"), ariaLabel(t("val.users")));
  for (std::size_t block = 0; block < blockVersions_.size(); ++block) {
    list.addChild(userBlocks_("program-users-" + std::to_string(block), {usersVersion_, selectionVersion_, blockVersions_[block]},
                              [&] { return userBlock(block); }));
  }
  out.addChild(std::move(list));
  return out;
}

Element ProgramEditor::userBlock(std::size_t block) const {
  auto* self = forHandlers(this);
  Element out = div(cls("program-user-block"));
  // The last block may be short: with 70 users, block 1 covers positions 64 to 69.
  const std::size_t end = std::min(users_.size(), (block + 1) * kUsersPerBlock);
  for (std::size_t i = block * kUsersPerBlock; i < end; ++i) {
    const ValidatingUser& u = users_[i];
    const bool ticked = selected_.count(u.id) > 0;
    // The row shows only the user and the tick, so these two make up its key, and the selection's
    // version is not needed here.
    out.addChild(userRows_[block]("program-user-" + u.id, {usersVersion_, ticked}, [&] {
      const std::string fieldId = "program-user-" + u.id;
      // The handler runs after this loop is over, so it owns a copy of the id and does not refer
      // into users_.
      const std::string userId = u.id;
      return label(cls("site-check"), htmlFor(fieldId),
                   input(id(fieldId), type("checkbox"), testId(fieldId), checked(ticked),
                         onChange("program.user." + u.id,
                                  [self, userId](const std::string& v) { self->toggleUser(userId, v == "true"); })),
                   span(u.fullName.empty() ? u.username : u.username + " (" + u.fullName + ")"));
    }));
  }
  return out;
}

Element ProgramEditor::render() const {
  if (!shown_) return nothing();
  auto* self = forHandlers(this);
  // The same function decides here and in save(), so the button and the request cannot disagree
  // about the form.
  const bool canSave = programToSave(form_, *shown_).has_value();
  // The daily limit is the one number marked as invalid. The mode's own fields pass false below,
  // and a wrong value in them only switches Save off.
  const bool perDayInvalid = !readPerDayLimit(form_.perDay).valid;

  Element body = div(cls("program-editor"), testId("program-editor"),
                     div(cls("field"), label(htmlFor("program-name"), t("val.labelName")),
                         input(id("program-name"), cls("input"), type("text"), testId("program-name"),
                               placeholder(t("val.labelNamePh")), value(form_.name, fieldsRevision_),
                               onInput("program.name", [self](const std::string& v) { self->edit(&ProgramForm::name, v); }))),
                     modeSelect());
  // timeCredit and doneTolerance edit the same text, so minutes typed under one appear under the
  // other.
  if (form_.mode == "timeCredit") {
    body.addChild(numberField("program-minutes", "val.minutes", "60", form_.minutes, &ProgramForm::minutes, false));
  } else if (form_.mode == "doneTolerance") {
    body.addChild(numberField("program-minutes", "val.toleranceMinutes", "15", form_.minutes, &ProgramForm::minutes, false));
  } else if (form_.mode == "percent") {
    body.addChild(numberField("program-percent", "val.percent", "100", form_.percent, &ProgramForm::percent, false));
  } else if (form_.mode == "fixed") {
    body.addChild(numberField("program-cap", "val.maxAmount", "1000", form_.cap, &ProgramForm::cap, false));
  }
  body.addChild(numberField("program-per-day", "val.maxPerDay", nullptr, form_.perDay, &ProgramForm::perDay, perDayInvalid));
  if (props_.showUsers) body.addChild(usersList());

  Element actions = div(cls("form-actions"),
                        button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary)), testId("program-save"),
                               disabled(!canSave || saving_), attr("aria-busy", saving_ ? "true" : "false"),
                               onClick("program.save", [self] { self->save(); }), saving_ ? frame::spinner() : nothing(),
                               t("site.save")));
  if (status_) {
    // A refusal gets the alert role and shows the server's words; a success gets the quieter
    // status role and a fixed text.
    actions.addChild(span(cls("tone-muted wrap-anywhere"), role(status_->saved ? "status" : "alert"), testId("program-status"),
                          status_->saved ? t("val.saved") : status_->text));
  }
  body.addChild(std::move(actions));
  return body;
}

}  // namespace validation
