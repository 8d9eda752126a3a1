/*
 * Runs the desk where a signed-in user looks up a ticket, applies a validation program to it and
 * voids validations already applied. sync loads the programs once; submitTicket starts a look-up
 * whose answer fills result_, and render builds the page from that state. apply and confirmVoid
 * send a change and, on success, look the same ticket up again so that the list shows what the
 * server now holds. lookupGeneration_ links these steps: an answer that belongs to an earlier
 * look-up must not replace or reload what a later one shows.
 */
#include "validation/validation_desk_view.hpp"

#include "core/numbers.hpp"
#include "core/session.hpp"
#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/session_state.hpp"
#include "frame/translation.hpp"
#include "validation/desk_requests.hpp"

namespace validation {

using namespace ui;
using frame::arg;
using frame::ButtonKind;
using frame::ButtonSize;
using frame::t;
using json = nlohmann::json;

namespace {

constexpr const char* kDash = "—";

bool isFixed(const ValidationProgram& program) { return program.mode == "fixed"; }

}  // namespace

ValidationDeskView::ValidationDeskView(frame::Env& env) : env_(env) {}

// Gives the amount in minor units, or nothing when the text cannot be read, is zero or negative,
// or exceeds the program's limit. The limit itself is allowed: with maxAmountMinor 500, 500 passes
// and 501 does not. Without a limit any positive amount passes. The button state and apply both
// rely on this check, so they agree.
std::optional<std::int64_t> ValidationDeskView::acceptableAmount(const std::string& text, const ValidationProgram& program) {
  const std::optional<std::int64_t> minor = frame::parseTypedAmountMinor(text);
  if (!minor || *minor <= 0) return std::nullopt;
  if (program.maxAmountMinor && *minor > *program.maxAmountMinor) return std::nullopt;
  return minor;
}

void ValidationDeskView::show() {
  // ticketText_ follows each key, while fieldTicket_ is the value that ticketForm renders. Without
  // this copy a render would carry an older number than the one typed.
  fieldTicket_ = ticketText_;
  env_.render();
}

void ValidationDeskView::sync() {
  if (started_) return;
  // Set before the load starts, so a further sync does not fetch the programs or move the focus
  // again.
  started_ = true;
  loadPrograms();
  env_.effect("focus", kTicketFieldId);
}

// Null while the programs are loading, when none is chosen, or when the chosen id is not in the
// list. The pointer leads into programs_ and ends with that list, so handlers call this again
// instead of keeping it.
const ValidationProgram* ValidationDeskView::selectedProgram() const {
  if (!programs_ || selectedId_.empty()) return nullptr;
  return programs_->find(selectedId_);
}

// True for exactly those results for which resultBlock shows no refusal.
bool ValidationDeskView::validatable() const {
  return result_ && result_->found && !result_->subscription && result_->open;
}

// ---- actions -------------------------------------------------------------------------------------

void ValidationDeskView::loadPrograms() {
  fetchMyPrograms(env_.api, life_.wrap([this](core::ApiResult r) {
                    // A list that could not be read counts as empty.
                    programs_ = r.ok() ? ProgramList::fromJson(r.value) : ProgramList{};
                    // A single program is chosen at once, since render offers the buttons only for
                    // two or more.
                    if (programs_->programs.size() == 1) selectedId_ = programs_->programs.front().id;
                    show();
                  }));
}

void ValidationDeskView::selectProgram(const std::string& id) {
  fieldTicket_ = ticketText_;
  // The id comes from a button rendered earlier, so it is checked against the list as it is now.
  if (!programs_ || !programs_->find(id)) return;
  selectedId_ = id;
  show();
}

void ValidationDeskView::submitTicket() {
  const std::string ticket = trimmedTicket(ticketText_);
  if (ticket.empty()) return;
  // True marks a look-up the user asked for; the readings after apply and confirmVoid pass false.
  lookUp(ticket, true);
}

// With ownLookUp the old message goes and the ticket field is selected afterwards. Without it both
// are left alone, so the message that apply has just set survives the reading that follows it, and
// a number being typed is not selected.
void ValidationDeskView::lookUp(const std::string& identity, bool ownLookUp) {
  // Nothing on screen changes until the answer, unless a message goes: the answer's render then
  // does not wait for the page to show an unchanged one.
  if (ownLookUp && message_) {
    message_.reset();
    show();
  }
  // Each look-up takes the next number. If look-ups 1 and 2 are both under way, the answer to 1
  // finds the counter at 2 and is dropped, whichever arrives first and whether it succeeded or
  // failed.
  const std::uint64_t generation = ++lookupGeneration_;
  lookupValidationSession(env_.api, identity, life_.wrap([this, generation, ownLookUp](core::ApiResult r) {
                            // A later reading is on its way (the next customer's ticket): this
                            // answer is no longer the one on screen.
                            if (generation != lookupGeneration_) return;
                            if (r.ok()) {
                              result_ = ValidationLookup::fromJson(r.value);
                            } else {
                              message_ = Message{false, r.error->withProblems()};
                            }
                            // The number stays in view, selected: the next scan replaces it rather
                            // than adding to it.
                            if (ownLookUp) env_.effect("select", kTicketFieldId);
                            show();
                          }));
}

void ValidationDeskView::apply() {
  fieldTicket_ = ticketText_;
  const ValidationProgram* program = selectedProgram();
  // validatable() must come before the uses of result_, as it proves that there is one. The other
  // conditions keep out a second click during a request, a result without an identity to send, and
  // a program already active on this ticket.
  if (applying_ || !program || !validatable() || result_->identity.empty() || result_->hasActive(program->id)) return;
  // The identity comes from the result on screen, not from the field, where the next ticket may
  // already be typed.
  json body = {{"identity", result_->identity}, {"programId", program->id}};
  if (isFixed(*program)) {
    const std::optional<std::int64_t> amount = acceptableAmount(amountText_, *program);
    if (!amount) return;  // the button is off; a click the page sent before it showed so
    // Sent for fixed programs alone; for the other modes the body holds just identity and
    // programId.
    body["amountMinor"] = *amount;
  }
  // Until the answer comes this blocks another apply, and the show below turns the button off and
  // adds the spinner.
  applying_ = true;
  message_.reset();
  // Read without being raised: applying is not a look-up, but the answer must notice whether one
  // has started since.
  const std::uint64_t generation = lookupGeneration_;
  applyValidation(env_.api, body,
                  life_.wrap([this, identity = result_->identity, generation](core::ApiResult r) {
                    applying_ = false;
                    if (r.ok()) {
                      message_ = Message{true, t("val.applied")};
                      // Cleared after success alone, so a refused amount stays in the field to be
                      // corrected. The revision goes to the field's value together with the text
                      // and changes with this clearing.
                      amountText_.clear();
                      ++amountRevision_;
                      // Read again, unless another ticket has been looked up meanwhile.
                      if (generation == lookupGeneration_) lookUp(identity, false);
                    } else {
                      message_ = Message{false, r.error->withProblems()};
                    }
                    show();
                  }));
  show();
}

// Opens the confirmation and sends nothing yet. The event must be among the validations now on
// screen and voidable by the signed-in user; for any other id the loop ends and nothing happens.
void ValidationDeskView::askVoid(const std::string& eventId) {
  fieldTicket_ = ticketText_;
  if (confirm_ || voiding_ || !validatable()) return;
  const core::SessionUser* user = env_.session.user() ? &*env_.session.user() : nullptr;
  if (!user) return;
  for (const AppliedValidation& v : result_->validations) {
    if (v.eventId == eventId && v.voidableBy(user->username)) {
      // The identity is kept beside the event, so the request later names the ticket the user was
      // asked about even if result_ has changed by then.
      confirm_ = VoidTarget{eventId, result_->identity};
      env_.effect("dialogOpen", kConfirmId);
      show();
      return;
    }
  }
}

void ValidationDeskView::cancelVoid() {
  fieldTicket_ = ticketText_;
  // Once the request is out it cannot be cancelled here; its answer closes the dialog.
  if (voiding_ || !confirm_) return;
  confirm_.reset();
  env_.effect("dialogClose");
  show();
}

void ValidationDeskView::confirmVoid() {
  fieldTicket_ = ticketText_;
  if (!confirm_ || voiding_) return;
  // confirm_ stays set while the request runs, so the dialog remains on screen, now busy, and
  // neither a second yes nor a cancel gets through.
  voiding_ = true;
  message_.reset();
  const std::uint64_t generation = lookupGeneration_;
  // A copy, since the answer resets confirm_ before it uses the identity for the new look-up.
  const VoidTarget target = *confirm_;
  voidValidation(env_.api, json{{"eventId", target.eventId}, {"identity", target.identity}},
                 life_.wrap([this, target, generation](core::ApiResult r) {
                   voiding_ = false;
                   // The dialog closes on success and failure alike; the error then appears in the
                   // message line of the page.
                   confirm_.reset();
                   env_.effect("dialogClose");
                   if (r.ok()) {
                     // Skipped when another ticket has been looked up meanwhile, as reading this
                     // one again would take that result off the screen.
                     if (generation == lookupGeneration_) lookUp(target.identity, false);
                   } else {
                     message_ = Message{false, r.error->withProblems()};
                   }
                   show();
                 }));
  show();
}

// ---- rendering -----------------------------------------------------------------------------------

Element ValidationDeskView::programButtons() const {
  // Rendering is const, while the handlers call methods that change the view, so they go through
  // this pointer.
  auto* self = forHandlers(this);
  Element row = div(cls("val-programs"), role("group"), testId("val-programs"));
  // The caller must have checked that programs_ is set.
  const auto& list = programs_->programs;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const bool on = list[i].id == selectedId_;
    // The handler keeps its own copy of the id, because the list may be replaced before the click.
    const std::string programId = list[i].id;
    row.addChild(button(type("button"), cls(frame::buttonClass(on ? ButtonKind::Primary : ButtonKind::Ghost, ButtonSize::Small)),
                        testId("val-program"), attr("aria-pressed", on ? "true" : "false"),
                        onClick("val.program", std::to_string(i), [self, programId] { self->selectProgram(programId); }),
                        list[i].name.empty() ? std::string(kDash) : list[i].name));
  }
  return row;
}

// A missing figure is shown as zero: timeCredit without minutes ends in ": 0 min", percent without
// a value in ": 0%".
Element ValidationDeskView::programDescription(const ValidationProgram& program) const {
  std::string mode;
  if (program.mode == "comp") {
    mode = t("val.modeComp");
  } else if (program.mode == "timeCredit") {
    mode = t("val.modeTimeCredit") + ": " + std::to_string(program.minutes.value_or(0)) + " min";
  } else if (program.mode == "percent") {
    mode = t("val.modePercent") + ": " + std::to_string(program.percent.value_or(0)) + "%";
  } else {
    mode = t("val.modeFixed");
  }
  return p(cls("val-program-desc"), testId("val-program-desc"), strong(program.name), text(" — " + mode));
}

// Typing stores the text in ticketText_ and asks for no render. The field's value is fieldTicket_,
// which the actions bring up to date before they render.
Element ValidationDeskView::ticketForm() const {
  auto* self = forHandlers(this);
  // An island: the number typed key by key travels alone, not with the result around it.
  return form(cls("val-ticket-form field-row"), island("val-ticket-form"), testId("val-lookup-form"), attr("novalidate", ""),
              onSubmit("val.lookup", [self] { self->submitTicket(); }),
              input(id(kTicketFieldId), type("text"), cls("input val-ticket-input"), testId("val-ticket"),
                    attr("inputmode", "numeric"), attr("autocomplete", "off"), plainEntry(),
                    placeholder(t("val.scanPrompt")), ariaLabel(t("val.scanPrompt")), value(fieldTicket_),
                    onInput("val.ticket", [self](const std::string& v) { self->ticketText_ = v; })),
              button(type("submit"), cls(frame::buttonClass(ButtonKind::Primary)), testId("val-lookup"), t("val.lookup")));
}

Element ValidationDeskView::messageLine() const {
  // The role follows the outcome: screen readers announce a status politely, but interrupt for an
  // alert.
  if (!message_) return nothing();
  return p(cls(message_->ok ? "msg-ok" : "msg-err"), role(message_->ok ? "status" : "alert"), testId("val-message"),
           message_->text);
}

Element ValidationDeskView::entryLine(const ValidationLookup& result) const {
  const std::int64_t now = env_.clock.nowMs();
  std::string entry = t("val.entry") + " " + frame::formatRelativeDateTime(result.enteredAt, false, now);
  if (!result.enteredAt.empty()) {
    const std::optional<std::int64_t> at = frame::parseInstant(result.enteredAt);
    entry += " · ";
    // The stay counts whole minutes, as the division is done on integers: 150,000 ms gives 2. A
    // time that cannot be read or lies in the future gives the dash, and an empty one leaves this
    // part out.
    entry += at && *at <= now ? frame::formatMinutes(static_cast<double>((now - *at) / 60'000)) : std::string(kDash);
  }
  return div(cls("val-entry-line"), testId("val-entry-line"),
             strong(cls("val-identity wrap-anywhere"), testId("val-identity"),
                    result.identity.empty() ? std::string(kDash) : result.identity),
             span(cls("muted val-entered"), testId("val-entered"), entry));
}

Element ValidationDeskView::applyBlock(const ValidationProgram& program) const {
  auto* self = forHandlers(this);
  Element block = div(cls("val-apply"), testId("val-apply"));
  // Modes other than fixed need no amount, so their button waits for nothing but a running
  // request.
  bool ready = true;
  if (isFixed(program)) {
    Element lbl = label(htmlFor(kAmountFieldId), t("val.amountLabel"));
    if (program.maxAmountMinor) {
      lbl.addChild(text(" "));
      lbl.addChild(span(cls("hint"), testId("val-amount-hint"),
                        t("val.amountHint", {arg("max", frame::amountTextOfMinor(*program.maxAmountMinor))})));
    }
    block.addChild(div(cls("field"), std::move(lbl),
                       input(id(kAmountFieldId), type("text"), cls("input num"), testId("val-amount"),
                             attr("inputmode", "decimal"), attr("autocomplete", "off"), plainEntry(), placeholder("300"),
                             value(amountText_, amountRevision_),
                             onInput("val.amount", [self](const std::string& v) {
                               self->fieldTicket_ = self->ticketText_;
                               // Renders only when the amount changes between acceptable and not,
                               // since that is what switches the button. With a limit of 500,
                               // going from 400 to 450 renders nothing; going on to 501 does. The
                               // program is looked up at each key because the one given to
                               // applyBlock may be gone by then.
                               const bool before = self->selectedProgram() &&
                                                   acceptableAmount(self->amountText_, *self->selectedProgram()).has_value();
                               self->amountText_ = v;
                               const bool after = self->selectedProgram() &&
                                                  acceptableAmount(self->amountText_, *self->selectedProgram()).has_value();
                               if (before != after) self->show();
                             }))));
    ready = acceptableAmount(amountText_, program).has_value();
  }
  block.addChild(button(type("button"), cls(frame::buttonClass(ButtonKind::Go)), testId("val-apply-button"),
                        disabled(applying_ || !ready), attr("aria-busy", applying_ ? "true" : "false"),
                        onClick("val.apply", [self] { self->apply(); }), applying_ ? frame::spinner() : nothing(),
                        t("val.apply")));
  return block;
}

Element ValidationDeskView::existingList(const ValidationLookup& result) const {
  auto* self = forHandlers(this);
  const auto& user = env_.session.user();
  // Empty when nobody is signed in; askVoid refuses in that case too.
  const std::string username = user ? user->username : std::string();
  Element list = div(cls("val-existing"), testId("val-existing"), h3(cls("section-title"), t("val.existing")));
  for (std::size_t i = 0; i < result.validations.size(); ++i) {
    const AppliedValidation& v = result.validations[i];
    Element line = div(cls("val-line"), testId("val-line"), span(cls("val-line-label wrap-anywhere"), v.label));
    std::string figures;
    // Each figure the validation carries is added in turn, and a missing one adds nothing, so the
    // span is left out when there are none.
    if (v.amountMinor) figures += " −" + frame::amountTextOfMinor(*v.amountMinor);
    if (v.minutes) figures += " " + std::to_string(*v.minutes) + " min";
    if (v.percent) figures += " " + core::numberText(*v.percent) + "%";
    if (!figures.empty()) line.addChild(span(cls("num val-line-figures"), figures));
    // The order decides: a voided validation reads as voided even if it is also consumed, and the
    // button is offered when it is neither. The button also needs an identity, because the void
    // request sends it.
    if (v.voided) {
      line.addChild(span(cls("muted val-line-state"), testId("val-line-state"), " (" + t("val.voided") + ")"));
    } else if (v.consumed) {
      line.addChild(span(cls("muted val-line-state"), testId("val-line-state"), " (" + t("val.used") + ")"));
    } else if (v.voidableBy(username) && !result.identity.empty()) {
      // Copied for the handler, as the result that v belongs to may be replaced before the click.
      const std::string eventId = v.eventId;
      line.addChild(button(type("button"), cls(frame::buttonClass(ButtonKind::Ghost, ButtonSize::Small)), testId("val-void"),
                           disabled(voiding_), attr("aria-busy", voiding_ ? "true" : "false"),
                           onClick("val.void", std::to_string(i) + ":" + eventId, [self, eventId] { self->askVoid(eventId); }),
                           t("val.void")));
    }
    list.addChild(std::move(line));
  }
  return list;
}

Element ValidationDeskView::resultBlock(const ValidationLookup& result) const {
  // An island: a new result travels alone, not with the form and the frame around it.
  Element block = div(cls("val-result"), island("val-result"), testId("val-result"));
  // The first reason that holds is the one shown: a subscription that is also not open reads as
  // val.subscription. Null means that the ticket can be validated.
  const char* refusal = !result.found ? "val.notFound" : result.subscription ? "val.subscription" : !result.open ? "val.closed" : nullptr;
  if (refusal) {
    block.addChild(p(cls("msg-err"), role("alert"), testId("val-refusal"), t(refusal)));
    return block;
  }
  block.addChild(entryLine(result));
  const ValidationProgram* program = selectedProgram();
  // These conditions match the ones apply checks, so the block is not offered where apply would
  // refuse the program. The existing validations below do not depend on a chosen program.
  if (program && !result.identity.empty() && !result.hasActive(program->id)) block.addChild(applyBlock(*program));
  if (!result.validations.empty()) block.addChild(existingList(result));
  return block;
}

Element ValidationDeskView::voidConfirmation() const {
  auto* self = forHandlers(this);
  frame::ConfirmProps confirm;
  // The same id that askVoid gives to the dialogOpen effect; the two must match for the dialog to
  // be found.
  confirm.id = kConfirmId;
  confirm.title = t("val.void");
  confirm.question = t("val.confirmVoid");
  confirm.yesLabel = t("val.void");
  confirm.noLabel = t("common.cancel");
  confirm.yesKind = ButtonKind::Danger;
  confirm.busy = voiding_;
  confirm.onYes = [self] { self->confirmVoid(); };
  confirm.onNo = [self] { self->cancelVoid(); };
  confirm.yesId = "val-confirm-yes";
  confirm.noId = "val-confirm-no";
  return frame::confirmDialog(confirm);
}

Element ValidationDeskView::render() const {
  Element card = section(cls("panel val-desk"), testId("val-desk"));
  Element body = div(cls("panel-body"), h2(cls("view-title"), t("val.title")));
  // programs_ is unset until the first answer, so this message does not appear during loading. A
  // failed load sets an empty list and does show it.
  if (programs_ && programs_->programs.empty())
    body.addChild(p(cls("msg-err"), role("alert"), testId("val-no-programs"), t("val.noPrograms")));
  if (programs_ && programs_->programs.size() > 1) body.addChild(programButtons());
  if (const ValidationProgram* program = selectedProgram()) body.addChild(programDescription(*program));
  body.addChild(ticketForm());
  body.addChild(messageLine());
  if (result_) {
    body.addChild(hr(cls("val-rule")));
    body.addChild(resultBlock(*result_));
  }
  card.addChild(std::move(body));
  Element view = div(cls("val-desk-view"), testId("val-desk-view"), std::move(card));
  // The dialog is part of the page only while confirm_ is set, and it stands beside the card, not
  // within it.
  if (confirm_) view.addChild(voidConfirmation());
  return view;
}

}  // namespace validation
