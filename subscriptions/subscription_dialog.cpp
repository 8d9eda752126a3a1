// The subscription dialog of the register: selling a new subscription or editing one.
#include "frame/elements.hpp"
#include "frame/session_state.hpp"
#include "frame/translation.hpp"
#include "subscriptions/register_texts.hpp"
#include "subscriptions/subscriptions_view.hpp"

namespace subscriptions {

using namespace ui;
using frame::t;

namespace {
// Reads an option value as a position: "12" gives 1, then 1 * 10 + 2 = 12. Empty text, signs and
// spaces give nothing. Nine digits are the limit, so the largest result, 999999999, fits even a
// 32-bit size_t.
std::optional<std::size_t> indexOf(const std::string& v) {
  if (v.empty() || v.size() > 9) return std::nullopt;
  std::size_t i = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    i = i * 10 + static_cast<std::size_t>(c - '0');
  }
  return i;
}

// The label points to its control by id, so fieldId must be the id the control itself carries.
Element field(const std::string& fieldId, const std::string& labelText, Element control) {
  return div(cls("field subs-field"), label(cls("label"), htmlFor(fieldId), labelText), std::move(control));
}
}  // namespace

// The way the input handlers of this dialog alter the form. Edits are dropped when no form is open
// or a save is running, so an event that arrives late can't alter what is being saved.
void SubscriptionsView::change(const std::function<void(SubscriptionForm&)>& edit) {
  if (!form_ || saving_) return;
  // Copied before the edit so that formChanged can compare the old values with the new ones.
  const SubscriptionForm before = *form_;
  edit(*form_);
  formChanged(before);
}

Element SubscriptionsView::planRow() const {
  auto* self = forHandlers(this);
  // The plan can be chosen only while selling. When editing, its id is shown as plain text, or
  // subs.noPrice when the subscription has no plan.
  if (!creating()) {
    return field("subs-plan", t("subs.plan"),
                 span(id("subs-plan"), cls("subs-plan-text"), testId("subs-plan-text"),
                      editing_ && editing_->planId ? *editing_->planId : t("subs.noPrice")));
  }
  const auto plans = sellablePlans();
  Element choice = select(id("subs-plan"), cls("input"), testId("subs-plan"), value(form_->planId), disabled(saving_),
                          onChange("subs.plan", [self](const std::string& v) {
                            // The list of sellable plans may have changed since the select was
                            // drawn, so the choice is looked up again. An empty value is accepted
                            // and clears the plan.
                            if (!v.empty() && !self->sellablePlan(v)) return;
                            self->change([&](SubscriptionForm& f) { f.planId = v; });
                          }));
  choice.addChild(option(attr("value", ""), when(form_->planId.empty(), attr("selected", "")), t("subs.planNone")));
  for (const PlanVersion* plan : plans) {
    choice.addChild(option(attr("value", plan->planId), when(form_->planId == plan->planId, attr("selected", "")),
                           planOptionText(*plan)));
  }
  Element control = div(cls("subs-plan-choice"), std::move(choice));
  // With no sellable plan the select holds just its empty option, so a note beside it says why.
  if (plans.empty()) control.addChild(span(cls("tone-amber"), testId("subs-plan-none"), t("subs.planNoneAvail")));
  return field("subs-plan", t("subs.plan"), std::move(control));
}

Element SubscriptionsView::versionRow() const {
  // The row exists only when editing a subscription that has a plan, and only for users who may
  // manage plans.
  if (creating() || !editing_ || !editing_->planId || !env_.session.can("subscription:plan")) return nothing();
  auto* self = forHandlers(this);
  const VersionChoice choice = versionChoice();
  if (choice.onlyOne) {
    return field("subs-version", t("subs.version"), span(id("subs-version"), cls("muted"), testId("subs-version-only"), t("subs.versionOnlyOne")));
  }
  if (choice.candidates.empty()) {
    return field("subs-version", t("subs.version"), span(id("subs-version"), cls("muted"), t("common.none")));
  }
  std::optional<std::size_t> chosen;
  for (std::size_t i = 0; i < choice.candidates.size(); ++i) {
    // An empty planVersionId must not match a candidate that has no id itself, hence the first
    // test. If nothing matches, chosen stays empty.
    if (!form_->planVersionId.empty() && choice.candidates[i].id == form_->planVersionId) chosen = i;
  }
  const std::int64_t now = env_.clock.nowMs();
  // The option values are positions in the candidate list, not ids, so candidates without an id
  // still get distinct values.
  Element select_ = select(id("subs-version"), cls("input"), testId("subs-version"),
                           value(chosen ? std::to_string(*chosen) : std::string()), disabled(saving_),
                           onChange("subs.version", [self](const std::string& v) {
                             auto i = indexOf(v);
                             if (!i) return;
                             // The candidates are worked out again when the event arrives, and the
                             // position is checked against that list. A position past its end, or
                             // one whose version has no id, is ignored.
                             const VersionChoice now = self->versionChoice();
                             if (*i >= now.candidates.size() || now.candidates[*i].id.empty()) return;
                             const std::string id = now.candidates[*i].id;
                             self->change([&](SubscriptionForm& f) { f.planVersionId = id; });
                           }));
  // Without this option a browser would show the first version as selected although none is. Its
  // empty value gives no index, so picking it changes nothing.
  if (!chosen) select_.addChild(option(attr("value", ""), attr("selected", ""), t("common.none")));
  for (std::size_t i = 0; i < choice.candidates.size(); ++i) {
    const PlanVersion& v = choice.candidates[i];
    // An empty chosen equals no position, so no candidate is marked then. A version without an id
    // is listed but can't be picked. The mark for the current version follows origPlanVersionId,
    // so it stays put when another version is selected.
    select_.addChild(option(attr("value", std::to_string(i)), when(chosen == i, attr("selected", "")), when(v.id.empty(), disabled()),
                            versionOptionText(v, !v.id.empty() && v.id == form_->origPlanVersionId, now)));
  }
  return field("subs-version", t("subs.version"),
               div(cls("subs-version-choice"), std::move(select_), p(cls("hint"), testId("subs-version-hint"), t("subs.versionHint"))));
}

Element SubscriptionsView::quoteLine() const {
  // A quote is shown only for a new subscription with a plan chosen.
  if (!creating() || form_->planId.empty()) return nothing();
  std::string text;
  switch (quoteState_) {
    case QuoteState::Prompt: text = t("subs.quotePrompt"); break;
    case QuoteState::Quoting: text = t("subs.quoting"); break;
    // Falls back to the prompt if the state says shown but no quote is held.
    case QuoteState::Shown: text = quote_ ? quoteLineText(*quote_) : t("subs.quotePrompt"); break;
  }
  // The status role lets screen readers announce the text when it changes.
  return span(cls(quoteState_ == QuoteState::Shown ? "subs-quote" : "subs-quote muted"), role("status"), testId("subs-quote"), text);
}

Element SubscriptionsView::credentialRows() const {
  auto* self = forHandlers(this);
  // One card read at a time: while a capture or the choice of a reader is open for one row, the
  // read buttons of all rows are disabled, as they are during a save.
  const bool readBlocked = capture_.has_value() || readersFor_.has_value() || saving_;
  Element rows = div(cls("subs-credentials"), testId("subs-credentials"));
  for (std::size_t i = 0; i < form_->credentials.size(); ++i) {
    const SubscriptionCredential& c = form_->credentials[i];
    // The row's position is part of its ids and action names, so the rows stay apart in the page
    // and in the event handling.
    const std::string n = std::to_string(i);
    Element kind = select(id("subs-cred-kind-" + n), cls("input input-small"), testId("subs-cred-kind-" + n),
                          ariaLabel(t("subs.credentials")), value(c.kind), disabled(saving_),
                          onChange("subs.credKind." + n, [self, i](const std::string& v) {
                            // Only the two kinds offered below are accepted. The position is
                            // checked again inside the edit because the row may have been removed
                            // since it was drawn.
                            if (v != "qr" && v != "rf") return;
                            self->change([&](SubscriptionForm& f) {
                              if (i < f.credentials.size()) f.credentials[i].kind = v;
                            });
                          }));
    // A kind this dialog doesn't know gets its own selected option, so the row shows what the
    // record holds instead of appearing as one of the known kinds.
    if (c.kind != "qr" && c.kind != "rf") kind.addChild(option(attr("value", c.kind), attr("selected", ""), c.kind));
    kind.addChild(option(attr("value", "qr"), when(c.kind == "qr", attr("selected", "")), t("subs.qr")));
    kind.addChild(option(attr("value", "rf"), when(c.kind == "rf", attr("selected", "")), t("subs.rfCardTag")));
    Element line = div(cls("subs-cred-row"), testId("subs-cred-row"), std::move(kind));
    // credRevs_ runs parallel to the credentials; a row without an entry there counts as revision
    // 0.
    const long long rev = i < credRevs_.size() ? credRevs_[i] : 0;
    // A card's value can be typed or read from a reader. A QR value is shown read-only, and a QR
    // row without a value shows only the note that it will be generated.
    if (c.kind == "rf") {
      line.addChild(input(id("subs-cred-value-" + n), cls("input"), testId("subs-cred-value-" + n), type("text"), plainEntry(),
                          ariaLabel(t("subs.rfCardTag")), placeholder(t("subs.rfPlaceholder")), value(c.value, rev),
                          disabled(saving_), onInput("subs.credValue." + n, [self, i](const std::string& v) {
                            self->change([&](SubscriptionForm& f) {
                              if (i < f.credentials.size()) f.credentials[i].value = v;
                            });
                          })));
      line.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                           testId("subs-read-card-" + n), disabled(readBlocked),
                           onClick("subs.readCard", n, [self, i] { self->readCard(i); }), t("subs.readCard")));
    } else if (!c.value.empty()) {
      line.addChild(input(id("subs-cred-value-" + n), cls("input mono"), testId("subs-cred-value-" + n), type("text"),
                          attr("readonly", ""), ariaLabel(t("subs.qr")), value(c.value, rev)));
    } else {
      line.addChild(span(cls("hint subs-qr-auto"), t("subs.qrAutoGen")));
    }
    line.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                         testId("subs-cred-remove-" + n), ariaLabel(t("common.close")), disabled(saving_),
                         onClick("subs.credRemove", n, [self, i] { self->removeCredential(i); }), "×"));
    rows.addChild(std::move(line));
  }
  rows.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                       testId("subs-add-cred"), disabled(saving_), onClick("subs.addCredential", [self] {
                         // Unlike the input handlers, this one edits the form directly and not
                         // through change, so it needs the same guard itself and has to ask for
                         // the render.
                         if (!self->form_ || self->saving_) return;
                         self->form_->credentials.push_back({"qr", ""});
                         // Both lists must grow together, since a row finds its revision by
                         // position. The new row takes a revision number not used before.
                         self->credRevs_.push_back(++self->revisions_);
                         self->env_.render();
                       }),
                       t("subs.addCredential")));
  return rows;
}

// Needs an open form, which is dereferenced at once here and in the row builders. Inputs report to
// change, which edits the form and passes the old values to formChanged.
Element SubscriptionsView::dialog() const {
  auto* self = forHandlers(this);
  const SubscriptionForm& f = *form_;
  const bool creatingNow = creating();
  // The setter is copied into the handler, because the handler runs after this function has
  // returned. It receives the form as it is at that time, not the one drawn here.
  auto textInput = [&](const std::string& fieldId, const std::string& action, const std::string& shown,
                       std::function<void(SubscriptionForm&, const std::string&)> set, long long rev = 0) {
    return input(id(fieldId), cls("input"), testId(fieldId), type("text"), value(shown, rev), disabled(saving_),
                 onInput(action, [self, set](const std::string& v) {
                   self->change([&](SubscriptionForm& form) { set(form, v); });
                 }));
  };
  // A text input for whole numbers that is marked invalid as long as countOrOne can't read the
  // shown text. The text itself is kept in the form as typed.
  auto countInput = [&](const std::string& fieldId, const std::string& action, const std::string& shown,
                        std::function<void(SubscriptionForm&, const std::string&)> set) {
    return textInput(fieldId, action, shown, std::move(set)) | attr("inputmode", "decimal") | plainEntry() |
           attr("aria-invalid", countOrOne(shown) ? "false" : "true");
  };

  Element body = div(cls("subs-form"), testId("subs-form"));
  body.addChild(field("subs-holder", t("subs.holderName"),
                      textInput("subs-holder", "subsForm.holder", f.holderName,
                                [](SubscriptionForm& form, const std::string& v) { form.holderName = v; })));
  body.addChild(field("subs-contact", t("subs.contact"),
                      textInput("subs-contact", "subsForm.contact", f.contact,
                                [](SubscriptionForm& form, const std::string& v) { form.contact = v; })));
  body.addChild(planRow());
  body.addChild(versionRow());
  // The quantity is asked for only in a sale, once a plan is chosen.
  if (creatingNow && !f.planId.empty()) {
    body.addChild(field("subs-quantity", t("subs.quantity"),
                        div(cls("subs-inline"),
                            countInput("subs-quantity", "subsForm.quantity", f.quantity,
                                       [](SubscriptionForm& form, const std::string& v) {
                                         form.quantity = v;
                                         // Typing a quantity also sets the limit on cars inside at
                                         // once: a quantity of 3 makes the limit 3. The limit can
                                         // then be changed on its own, but the next edit of the
                                         // quantity overwrites it again.
                                         form.maxConcurrent = v;
                                       }),
                            span(cls("hint"), t("subs.quantityHint")))));
  }
  Element limit = div(cls("subs-inline"),
                      label(cls("subs-check"), htmlFor("subs-car-bound"),
                            input(id("subs-car-bound"), type("checkbox"), testId("subs-car-bound"), checked(f.carBound),
                                  disabled(saving_), onChange("subs.carBound", [self](const std::string& v) {
                                    // The checkbox reports its state as text. The handler leaves
                                    // maxConcurrent alone when the box is unticked.
                                    self->change([&](SubscriptionForm& form) { form.carBound = v == "true"; });
                                  })),
                            span(t("subs.limitCarsInAtOnce"))));
  // The number is shown only while the limit is switched on. It has no visible label of its own,
  // so it carries one for screen readers.
  if (f.carBound) {
    limit.addChild(countInput("subs-limit", "subsForm.limit", f.maxConcurrent,
                              [](SubscriptionForm& form, const std::string& v) { form.maxConcurrent = v; }) |
                   ariaLabel(t("subs.carLimit")));
  }
  body.addChild(div(cls("field subs-field"), span(cls("label"), t("subs.carLimit")), std::move(limit)));
  body.addChild(field("subs-valid-from", t("subs.validFrom"),
                      textInput("subs-valid-from", "subsForm.validFrom", f.validFrom,
                                [](SubscriptionForm& form, const std::string& v) { form.validFrom = v; }) |
                          type("date")));
  if (creatingNow) {
    // The count is in the plan's periods, so it needs the plan for its unit and is left out if the
    // chosen plan is no longer sellable.
    if (const PlanVersion* plan = sellablePlan(f.planId)) {
      body.addChild(field("subs-count", t("subs.count"),
                          div(cls("subs-inline"),
                              countInput("subs-count", "subsForm.count", f.count,
                                         [](SubscriptionForm& form, const std::string& v) { form.count = v; }),
                              span(cls("subs-count-unit"), testId("subs-count-unit"), "× " + periodWord(plan->period)))));
    }
  }
  // The end date is the one text input here that passes a revision, validToRev_; the others keep
  // the default 0. The quote stands beside it, in the same row.
  body.addChild(field("subs-valid-to", t("subs.validToEnd"),
                      div(cls("subs-inline"),
                          textInput("subs-valid-to", "subsForm.validTo", f.validTo,
                                    [](SubscriptionForm& form, const std::string& v) { form.validTo = v; }, validToRev_) |
                              type("date"),
                          quoteLine())));
  body.addChild(field("subs-plates", t("subs.boundPlates"),
                      textInput("subs-plates", "subsForm.plates", f.platesText,
                                [](SubscriptionForm& form, const std::string& v) { form.platesText = v; }) |
                          placeholder(t("subs.commaSeparatedOptional")) | plainEntry()));
  body.addChild(h3(cls("section-title"), t("subs.credentials")));
  body.addChild(credentialRows());
  body.addChild(capturePanel());
  body.addChild(p(cls("hint"), t("subs.needCredentialOrPlate")));
  body.addChild(messageLine());
  // Save is enabled only if a request body can be built from the form as it stands, so the rules
  // for a complete subscription live in subscriptionBody and not here.
  const bool canSave = !saving_ && subscriptionBody(f, creatingNow).has_value();
  body.addChild(div(cls("dialog-actions"),
                    button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost)), testId("subs-cancel"),
                           disabled(saving_), onClick("subs.cancel", [self] { self->closeDialog(); }), t("subs.cancel")),
                    button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary)), testId("subs-save"),
                           disabled(!canSave), attr("aria-busy", saving_ ? "true" : "false"),
                           onClick("subs.save", [self] { self->save(); }), saving_ ? frame::spinner() : nothing(),
                           t("subs.save"))));
  // Closing the dialog by its frame calls closeDialog, the same as the Cancel button. Cancel is
  // disabled during a save, while this callback is passed in either case.
  return frame::modalDialog({"subs-dialog", t(creatingNow ? "subs.new" : "subs.editTitle"), frame::DialogWidth::Wide,
                             [self] { self->closeDialog(); }},
                            std::move(body));
}

}  // namespace subscriptions
