/*
 * Keeps the register's lists, dialog, quote and row actions in member state and draws the page
 * from that state alone. A user action checks its guards, changes the state, starts a request and
 * renders; the answer comes back through a callback wrapped in lifetime_, changes the state again
 * and renders once more. Requests that can be overtaken carry a generation number, and an answer
 * whose number is no longer current is dropped. Flags such as saving_, printing_ and
 * confirmRunning_ must be set before the request starts, since they are what stops a second click
 * from sending it twice.
 */
#include "subscriptions/subscriptions_view.hpp"

#include <algorithm>

#include "core/json_fields.hpp"
#include "frame/elements.hpp"
#include "frame/session_state.hpp"
#include "frame/translation.hpp"
#include "subscriptions/plan_requests.hpp"
#include "subscriptions/subscription_requests.hpp"
#include "subscriptions/register_texts.hpp"

namespace subscriptions {

using namespace ui;
using frame::arg;
using frame::t;

// Both loads start at once and may finish in either order. Until the subscriptions arrive list_ is
// unset and render shows at most a message.
SubscriptionsView::SubscriptionsView(frame::Env& env) : env_(env) {
  reload();
  loadPlans();
}

SubscriptionsView::~SubscriptionsView() {
  // Leaving the register stops the polling; the server's capture is left to run out by itself.
  if (pollTimer_) env_.clock.cancel(pollTimer_);
  // A timer id of 0 means that no timer is pending, here and in abandonQuote.
  if (quoteTimer_) env_.clock.cancel(quoteTimer_);
}

void SubscriptionsView::sync() {}

// ---- Lists ------------------------------------------------------------------------------------------

void SubscriptionsView::reload() {
  // Each call takes a new number and the callback keeps a copy. If reload 2 starts before the
  // answer to reload 1 is in, the first answer finds 1 != 2 and cannot overwrite the newer list.
  const std::uint64_t generation = ++listGeneration_;
  fetchSubscriptions(env_.api, lifetime_.wrap([this, generation](core::ApiResult r) {
    if (generation != listGeneration_) return;  // a later reload is under way
    if (r.ok()) {
      list_ = SubscriptionsAnswer::fromJson(r.value).subscriptions;
      // The version is part of the key under which listBlock keeps its drawn list, so a new list
      // must raise it or the old rows would stay on screen. A failed reload leaves both the list
      // and its version as they were.
      ++listVersion_;
    } else {
      fail(r);
    }
    env_.render();
  }));
}

// A failure here shows no message: the plan lists just stay as they are, and the dialog then has
// no plans to offer.
void SubscriptionsView::loadPlans() {
  fetchPlans(env_.api, false, lifetime_.wrap([this](core::ApiResult r) {
    if (r.ok()) sellable_ = PlanList::fromJson(r.value).versions;
    env_.render();
  }));
  // Without this permission the second request is not sent and allVersions_ stays empty, so
  // versionChoice finds no candidates for an edit.
  if (env_.session.can("subscription:plan")) {
    fetchPlans(env_.api, true, lifetime_.wrap([this](core::ApiResult r) {
      if (r.ok()) allVersions_ = PlanList::fromJson(r.value).versions;
      env_.render();
    }));
  }
}

// Gives one entry per plan, the first version met in the server's order, and skips versions
// without a plan id. Versions of plans A, B, A give two entries. The pointers lead into sellable_
// and are good only until the next loadPlans answer replaces it.
std::vector<const PlanVersion*> SubscriptionsView::sellablePlans() const {
  std::vector<const PlanVersion*> out;
  for (const auto& v : sellable_) {
    if (v.planId.empty()) continue;
    bool seen = false;
    for (const auto* o : out) seen = seen || o->planId == v.planId;
    if (!seen) out.push_back(&v);
  }
  return out;
}

// Picks the first version with that plan id, the same one sellablePlans offers, so the end date is
// worked out from the period of the plan on screen.
const PlanVersion* SubscriptionsView::sellablePlan(const std::string& planId) const {
  if (planId.empty()) return nullptr;
  for (const auto& v : sellable_) {
    if (v.planId == planId) return &v;
  }
  return nullptr;
}

// Puts a red message on screen, with "?" standing in when the result has no error or an empty
// text, so that a failure is never a blank line. With withProblems the server's list of problems
// is joined to the text. It does not render; the caller does.
void SubscriptionsView::fail(const core::ApiResult& r, bool withProblems) {
  std::string text = "?";
  if (r.error) {
    text = withProblems ? r.error->withProblems() : r.error->message;
    if (text.empty()) text = "?";
  }
  message_ = Message{std::move(text), false};
}

// ---- Row actions ------------------------------------------------------------------------------------

void SubscriptionsView::print(const Subscription& s) {
  // Ignores the click while a print or a confirmed action runs, as the buttons may still deliver
  // an event after they were drawn as enabled.
  if (rowBusy() || !s.id) return;
  message_.reset();
  printing_ = true;
  printSubscriptionCode(env_.api, *s.id, lifetime_.wrap([this](core::ApiResult r) {
    printing_ = false;
    if (r.ok()) {
      // The printer's name may come as a text or an integer. A missing or empty one becomes the
      // "none" text, so the message never ends in a gap.
      const std::string printer = core::fields::textOrInteger(r.value, "printedBy").value_or("");
      message_ = Message{t("subs.printedOn", {arg("printer", printer.empty() ? t("common.none") : printer)}), true};
    } else {
      fail(r);
    }
    env_.render();
  }));
  env_.render();
}

// Only opens the question; nothing is sent before confirmYes. The record is copied into confirm_,
// so a list that arrives meanwhile cannot change which subscription the question is about.
void SubscriptionsView::ask(const Subscription& s, bool revoke) {
  if (rowBusy() || confirm_ || !s.id) return;
  if (revoke && statusOf(s) == SubscriptionStatus::Revoked) return;
  confirm_ = Confirm{s, revoke};
  env_.render();
}

// Answers the open question with one request. The question stays on screen, busy, until the answer
// comes.
void SubscriptionsView::confirmYes() {
  if (!confirm_ || confirmRunning_ || !confirm_->subscription.id) return;
  message_.reset();
  confirmRunning_ = true;
  // The list is reloaded after a refusal too. The message set by fail survives that, because a
  // successful reload does not touch message_.
  auto done = lifetime_.wrap([this](core::ApiResult r) {
    confirmRunning_ = false;
    confirm_.reset();
    if (!r.ok()) fail(r);
    reload();
    env_.render();
  });
  const std::string& id = *confirm_->subscription.id;
  if (confirm_->revoke) {
    revokeSubscription(env_.api, id, std::move(done));
  } else {
    deleteSubscription(env_.api, id, std::move(done));
  }
  env_.render();
}

// ---- Dialog -----------------------------------------------------------------------------------------

void SubscriptionsView::openNew() {
  // An open form is never replaced, so what was typed in it cannot be lost to a second click.
  if (form_ || saving_) return;
  form_ = newForm(env_.clock.nowMs());
  editingId_.reset();
  editing_.reset();
  // Keeps one revision per credential row, in the same order as the rows. The new number tells
  // these rows from those of an earlier dialog.
  credRevs_.assign(form_->credentials.size(), ++revisions_);
  validToRev_ = ++revisions_;
  // Makes a quote still on its way from an earlier dialog stale, so its price cannot turn up in
  // this one.
  abandonQuote();
  quoteState_ = QuoteState::Prompt;
  quote_.reset();
  message_.reset();
  env_.effect("focus", "subs-holder");
  env_.render();
}

// Setting editingId_ is what makes creating() false, and with it turns off the end date, the quote
// and the POST. editing_ keeps a copy of the record for versionChoice.
void SubscriptionsView::openEdit(const Subscription& s) {
  if (form_ || saving_ || !s.id) return;
  form_ = formOf(s);
  editingId_ = *s.id;
  editing_ = s;
  credRevs_.assign(form_->credentials.size(), ++revisions_);
  validToRev_ = ++revisions_;
  abandonQuote();
  quoteState_ = QuoteState::Prompt;
  quote_.reset();
  message_.reset();
  env_.effect("focus", "subs-holder");
  env_.render();
}

void SubscriptionsView::closeDialog() {
  // The dialog cannot be closed under a running save. The save's own callback therefore clears
  // saving_ before it calls this.
  if (saving_) return;
  abandonQuote();
  form_.reset();
  editingId_.reset();
  editing_.reset();
  credRevs_.clear();
  env_.render();
}

// Compares the form with its state before the change to decide what must be derived again. The end
// date comes first, since it is itself an input of the quote.
void SubscriptionsView::formChanged(const SubscriptionForm& before) {
  if (!form_) return;
  SubscriptionForm& f = *form_;
  if (creating()) {
    if (f.planId != before.planId || f.validFrom != before.validFrom || f.count != before.count) {
      if (const PlanVersion* plan = sellablePlan(f.planId)) {
        // From 2025-01-31 one month gives 2025-02-28 and 13 months give 2026-02-28. A count or
        // start date that cannot be used gives no value, and the end date then stays as it is.
        // Because validTo alone is not a trigger, a date typed by hand lasts until the plan, start
        // or count changes.
        auto end = addPeriods(f.validFrom, plan->period, f.count);
        if (end && *end != f.validTo) {
          f.validTo = *end;
          validToRev_ = ++revisions_;
        }
      }
    }
    // Tested after the end date was filled in, so a change of count also asks for a new price.
    if (f.planId != before.planId || f.validFrom != before.validFrom || f.validTo != before.validTo ||
        f.quantity != before.quantity) {
      requote();
    }
  }
  env_.render();
}

// Stops a quote in either stage: cancelling the timer ends the pause, and the raised generation
// makes a request already sent come back stale.
void SubscriptionsView::abandonQuote() {
  ++quoteGeneration_;
  if (quoteTimer_) env_.clock.cancel(quoteTimer_);
  quoteTimer_ = 0;
}

void SubscriptionsView::requote() {
  abandonQuote();
  quote_.reset();
  if (!form_ || !quoteBody(*form_)) {
    quoteState_ = QuoteState::Prompt;
    return;
  }
  quoteState_ = QuoteState::Quoting;
  // Read after abandonQuote has raised it, so this number belongs to the quote being started.
  const std::uint64_t generation = quoteGeneration_;
  quoteTimer_ = env_.clock.schedule(kQuotePauseMs, lifetime_.wrap([this, generation] {
    // The timer has fired, so its id must not be cancelled later.
    quoteTimer_ = 0;
    sendQuote(generation);
  }));
}

void SubscriptionsView::sendQuote(std::uint64_t generation) {
  if (generation != quoteGeneration_ || !form_) return;
  auto body = quoteBody(*form_);
  if (!body) return;
  quoteSubscription(env_.api, *body, lifetime_.wrap([this, generation](core::ApiResult r) {
    if (generation != quoteGeneration_) return;  // abandoned: its inputs changed since
    // A failed request and an answer that cannot be read end alike: no price and the prompt again,
    // without a message.
    auto quote = r.ok() ? SubscriptionQuote::fromJson(r.value) : std::nullopt;
    if (quote) {
      quote_ = std::move(quote);
      quoteState_ = QuoteState::Shown;
    } else {
      quote_.reset();
      quoteState_ = QuoteState::Prompt;
    }
    env_.render();
  }));
}

void SubscriptionsView::save() {
  if (!form_ || saving_) return;
  // Fixed before the request, so that the body, the endpoint and the message in the callback agree
  // on whether this was a new subscription.
  const bool creatingNow = creating();
  auto body = subscriptionBody(*form_, creatingNow);
  // No body means that the form cannot be sent yet; nothing changes and nothing is shown.
  if (!body) return;
  message_.reset();
  saving_ = true;
  auto done = lifetime_.wrap([this, creatingNow](core::ApiResult r) {
    saving_ = false;
    if (!r.ok()) {
      fail(r, true);  // the dialog stays open with everything typed
      env_.render();
      return;
    }
    // The message is set before the dialog closes, and closeDialog leaves it alone and renders, so
    // both appear together.
    message_ = creatingNow ? createdMessage(CreateAnswer::fromJson(r.value)) : Message{t("subs.saved"), true};
    closeDialog();
    reload();
  });
  if (creatingNow) {
    createSubscription(env_.api, *body, std::move(done));
  } else {
    updateSubscription(env_.api, *editingId_, *body, std::move(done));
  }
  env_.render();
}

// Builds one text from up to three parts: saved or printed, the sale, and the missing shift. A
// print error outranks the printed flag and alone turns the message red, since the subscription
// itself was stored.
SubscriptionsView::Message SubscriptionsView::createdMessage(const CreateAnswer& a) {
  Message m;
  if (a.printError) {
    m.text = t("subs.savedPrintFailed", {arg("error", *a.printError)});
    m.good = false;
  } else {
    m.text = t(a.printed ? "subs.savedPrinted" : "subs.saved");
  }
  if (a.sale) {
    const SubscriptionSale& sale = *a.sale;
    m.text += " " + t("subs.saleRecorded", {arg("amount", sale.amountMinor ? amountText(*sale.amountMinor) : t("common.none")),
                                            arg("currency", sale.currency.value_or("")),
                                            arg("tender", t(sale.tender == "card" ? "subs.tenderCard" : "subs.tenderCash"))});
    // Compared with false on purpose: an answer that does not mention the shift gives no warning.
    if (sale.inShift == false) m.text += " " + t("subs.saleNoShift");
  }
  return m;
}

void SubscriptionsView::removeCredential(std::size_t index) {
  if (!form_ || saving_ || index >= form_->credentials.size()) return;
  form_->credentials.erase(form_->credentials.begin() + static_cast<std::ptrdiff_t>(index));
  // Removed in step with the row, or the rows below would take over their neighbour's revision.
  if (index < credRevs_.size()) credRevs_.erase(credRevs_.begin() + static_cast<std::ptrdiff_t>(index));
  // The row a card is being read for moves up with the rows below the removed one.
  auto follow = [index](std::optional<std::size_t>& at) {
    if (!at) return;
    // With row 1 removed, a target of 2 becomes 1, a target of 1 is dropped and a target of 0
    // stays.
    if (*at == index) {
      at.reset();
    } else if (*at > index) {
      --*at;
    }
  };
  if (capture_) follow(capture_->credIndex);
  follow(readersFor_);
  env_.render();
}

// Lists the versions an edited subscription can move to. There are none for a new one or for one
// without a plan.
SubscriptionsView::VersionChoice SubscriptionsView::versionChoice() const {
  VersionChoice choice;
  if (!editing_ || !editing_->planId) return choice;
  choice.candidates = versionsOf(allVersions_, *editing_->planId);
  const std::string& own = form_ ? form_->origPlanVersionId : std::string();
  bool listed = false;
  for (const auto& v : choice.candidates) listed = listed || (!own.empty() && v.id == own);
  // The subscription's own version may be missing from its plan's candidates yet still be known;
  // then it is put first, so that the current choice can be shown.
  if (!listed && !own.empty()) {
    if (const PlanVersion* v = findVersion(allVersions_, own)) {
      choice.candidates.insert(choice.candidates.begin(), *v);
      listed = true;
    }
  }
  // True when the own version is the single candidate. If that version is unknown, even a single
  // candidate is a real move.
  choice.onlyOne = choice.candidates.size() < 2 && listed;
  return choice;
}

// ---- Render -----------------------------------------------------------------------------------------

Element SubscriptionsView::messageLine() const {
  if (!message_) return nothing();
  return p(cls(message_->good ? "subs-message tone-green" : "subs-message tone-red"), role(message_->good ? "status" : "alert"),
           testId("subs-message"), message_->text);
}

Element SubscriptionsView::row(const Subscription& s, std::size_t index, bool busy) const {
  // render is const, but the click handlers have to change the view, so they get their pointer
  // from forHandlers.
  auto* self = forHandlers(this);
  const std::string key = std::to_string(index);
  const SubscriptionStatus status = statusOf(s);
  Element head = div(cls("subs-row-head"),
                     strong(cls("subs-holder"), s.holderName && !s.holderName->empty() ? *s.holderName : t("subs.unnamed")),
                     span(cls(status == SubscriptionStatus::Active ? "subs-status tone-green" : "subs-status tone-amber"),
                          testId("subs-status"), statusWord(s.status)),
                     span(cls("subs-price"), priceText(s)));
  // A limit of 2 reads "2 cars" and no limit reads "unbound". A limit that could not be read shows
  // the "none" text instead, so it is not mistaken for unlimited.
  std::string cars;
  if (s.maxConcurrent) {
    cars = t("subs.car", {arg("count", static_cast<long long>(*s.maxConcurrent))});
  } else {
    cars = s.maxConcurrentUnreadable ? t("common.none") : t("subs.unbound");
  }
  const std::string counts = cars + " · " + std::to_string(s.credentials.size()) + " " + t("subs.cred") + " · " +
                             t("subs.plates", {arg("count", static_cast<long long>(s.plates.size()))});
  Element actions = div(cls("subs-row-actions"));
  // The actions address the server by id, so a record without one gets no buttons. Handlers
  // capture the record by value and act on what was drawn, even if list_ has been replaced since.
  if (s.id) {
    const auto small = [](frame::ButtonKind kind) { return cls(frame::buttonClass(kind, frame::ButtonSize::Small)); };
    if (s.hasQr()) {
      actions.addChild(button(type("button"), small(frame::ButtonKind::Ghost), testId("subs-print-" + key), disabled(busy),
                              onClick("subs.print", key, [self, s] { self->print(s); }), t("subs.printCode")));
    }
    actions.addChild(button(type("button"), small(frame::ButtonKind::Ghost), testId("subs-edit-" + key), disabled(busy),
                            onClick("subs.edit", key, [self, s] { self->openEdit(s); }), t("subs.edit")));
    if (status == SubscriptionStatus::Active || status == SubscriptionStatus::Suspended) {
      actions.addChild(button(type("button"), small(frame::ButtonKind::Ghost), testId("subs-revoke-" + key), disabled(busy),
                              onClick("subs.revoke", key, [self, s] { self->ask(s, true); }), t("subs.revoke")));
    }
    actions.addChild(button(type("button"), small(frame::ButtonKind::Danger), testId("subs-delete-" + key), disabled(busy),
                            onClick("subs.delete", key, [self, s] { self->ask(s, false); }), t("subs.delete")));
  }
  return div(cls("subs-row"), testId("subs-row"),
             div(cls("subs-row-main"), std::move(head), div(cls("subs-row-counts muted"), counts)), std::move(actions));
}

// Needs list_ to be set; render sees to that. Whatever the rows depend on has to be in ListDeps or
// RowDeps, or a change of it would not be drawn.
Element SubscriptionsView::listBlock() const {
  const bool busy = rowBusy();
  return list_memo_("subs-list-block", ListDeps{listVersion_, shown_, busy}, [&] {
    auto* self = forHandlers(this);
    Element list = div(cls("subs-list"), testId("subs-list"));
    const std::size_t shown = std::min(shown_, list_->size());
    for (std::size_t i = 0; i < shown; ++i) {
      const Subscription& s = (*list_)[i];
      list.addChild(rows_("subs-row-" + std::to_string(i), {s, RowDeps{busy}}, [&] { return row(s, i, busy); }));
    }
    if (list_->empty()) list.addChild(div(cls("subs-row subs-empty muted"), testId("subs-empty"), t("subs.noneYet")));
    if (shown < list_->size()) {
      list.addChild(frame::showMoreButton("subs.more", shown, list_->size(), [self, shown] {
        // Counts on from the number really shown: with 250 rows the list goes from 100 to 200 and
        // then to all 250.
        self->shown_ = shown + kRowsAtOnce;
        self->env_.render();
      }));
    }
    return list;
  });
}

Element SubscriptionsView::confirmBlock() const {
  if (!confirm_) return nothing();
  auto* self = forHandlers(this);
  const Subscription& s = confirm_->subscription;
  // Falls back to the id for a subscription without a holder's name, so the question still says
  // what it is about.
  const std::string name = s.holderName && !s.holderName->empty() ? *s.holderName : s.id.value_or("");
  frame::ConfirmProps props;
  props.id = "subs-confirm";
  props.title = t(confirm_->revoke ? "subs.revoke" : "subs.delete");
  props.question = t(confirm_->revoke ? "subs.confirmRevoke" : "subs.confirmDelete", {arg("name", name)});
  props.yesLabel = t(confirm_->revoke ? "subs.revoke" : "subs.delete");
  props.noLabel = t("subs.cancel");
  props.yesKind = frame::ButtonKind::Danger;
  props.busy = confirmRunning_;
  props.yesId = "subs-confirm-yes";
  props.noId = "subs-confirm-no";
  props.onYes = [self] { self->confirmYes(); };
  props.onNo = [self] {
    // Once the request is out, No can no longer take it back, so the question stays until the
    // answer.
    if (self->confirmRunning_) return;
    self->confirm_.reset();
    self->env_.render();
  };
  return frame::confirmDialog(props);
}

Element SubscriptionsView::render() const {
  auto* self = forHandlers(this);
  Element view = div(cls("view subs-view"), testId("subs-view"));
  if (!list_) {
    // Nothing until the list has arrived; a failure of the first request shows in place.
    if (message_) view.addChild(messageLine());
    return view;
  }
  view.addChild(div(cls("view-head"), h1(cls("view-title"), t("subs.title"))));
  view.addChild(listBlock());
  view.addChild(div(cls("subs-foot"),
                    button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary)), testId("subs-add"),
                           disabled(saving_), onClick("subs.add", [self] { self->openNew(); }), t("subs.add"))));
  if (!form_) view.addChild(messageLine());
  // The dialog is an island of its own, so typing in it sends just that part of the page again.
  if (form_) view.addChild(dialog() | island("subs-dialog-part"));
  view.addChild(confirmBlock());
  return view;
}

}  // namespace subscriptions
