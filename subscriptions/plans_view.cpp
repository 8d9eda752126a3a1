/*
 * Draws the plans page and carries out what is done on it. sync() starts the two cached reads and
 * groups the plan versions into grouped_ for the present moment; render() is const and only reads
 * that state, so sync() has to run before it. Handlers built while rendering call the methods that
 * change state, and these ask for another render, once when a request starts and again when its
 * reply arrives. form_, confirm_, saving_ and running_ keep dialogs and requests from overlapping.
 * A successful change invalidates the cached reads, and a newer list version makes sync() group
 * again.
 */
#include "subscriptions/plans_view.hpp"

#include <algorithm>
#include <limits>

#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "core/text.hpp"
#include "frame/translation.hpp"
#include "subscriptions/plan_requests.hpp"

namespace subscriptions {

using namespace ui;
using frame::arg;
using frame::t;

namespace {

// Monday first, Sunday last.
constexpr int kWeekOrder[] = {1, 2, 3, 4, 5, 6, 0};
// The periods the dialog offers, stored in the form as they stand; periodWord() supplies the text
// shown. dialog() adds one more option when the form holds a period outside this list.
const char* const kPeriods[] = {"day", "week", "month"};

// Falls back to "?" so that a failure without a message still leaves something visible in the
// alert.
std::string errorText(const core::ApiError& e) { return e.message.empty() ? std::string("?") : e.message; }

// A missing price shows as a dash, while a price of 0 is present and is formatted as a number. An
// empty currency is dropped together with its space, so a plan with neither reads "— / " and the
// period word.
std::string priceLine(const PlanVersion& v) {
  std::string price = v.pricePerPeriodMinor ? frame::formatMinorNumber(*v.pricePerPeriodMinor) : std::string("—");
  if (!v.currency.empty()) price += " " + v.currency;
  return price + " / " + periodWord(v.period);
}

// Adds only what departs from the ordinary case. An active subscriber with quantity 1 is just the
// name; one with quantity 3 and another status reads as the name, then " ×3", then the status word
// in brackets.
std::string subscriberText(const PlanSubscriber& s) {
  std::string out = s.holderName.empty() ? t("subs.unnamed") : s.holderName;
  if (s.quantity > 1) out += " ×" + std::to_string(s.quantity);
  if (s.status != "active") out += " (" + statusWord(s.status) + ")";
  return out;
}

}  // namespace

PlansView::PlansView(frame::Env& env) : env_(env) {}

PlansView::~PlansView() {
  // The timer's callback captures this, so a wake-up still pending must not outlive the view. An
  // id of 0 means that no timer is held.
  if (nextChange_) env_.clock.cancel(nextChange_);
}

void PlansView::sync() {
  // A watch is started only when none is active, which makes repeated calls to sync() cheap and
  // keeps them from replacing a running watch.
  if (!plans_.active()) plans_ = env_.cache.watch(allPlansQuery(env_.api));
  if (!subscribers_.active()) subscribers_ = env_.cache.watch(subscribersQuery(env_.api));
  // Grouping depends on the list and on the time. A changed list shows in its version number; the
  // passing of time does not, so the timer sets regroupDue_ to force a regroup of unchanged data.
  if (plans_.version() != groupedVersion_ || regroupDue_) regroup();
}

// Groups the versions for the present moment, and asks to be woken when a version yet to come
// into force does.
void PlansView::regroup() {
  regroupDue_ = false;
  groupedVersion_ = plans_.version();
  const PlanList* list = plans_.data();
  const std::int64_t now = env_.clock.nowMs();
  // One reading of the clock serves both the grouping and the search below, so a version cannot
  // count as in force for one and still to come for the other.
  grouped_ = list ? groupPlans(list->versions, now) : std::vector<Plan>{};
  // The old timer was set for the previous list. It is dropped before the early returns below, so
  // that an empty or missing list leaves no wake-up behind and two timers never run side by side.
  if (nextChange_) env_.clock.cancel(nextChange_);
  nextChange_ = 0;
  if (!list) return;
  std::optional<std::int64_t> next;
  for (const auto& v : list->versions) {
    // Looks for the earliest start still ahead among active versions. With now at 1000 and starts
    // at 900, 5000 and 3000, 900 is skipped as past, 5000 is taken first and 3000 then replaces
    // it. A version without a start time is passed over.
    if (v.active && v.effectiveFromMs && *v.effectiveFromMs > now && (!next || *v.effectiveFromMs < *next)) {
      next = *v.effectiveFromMs;
    }
  }
  if (!next) return;
  // Timers of more than a day are not worth holding: the page is reopened long before.
  const std::int64_t delay = std::min<std::int64_t>(*next - now, 86'400'000);
  // The callback only marks the grouping as due and asks for a render; the next sync() does the
  // work. This also covers the cap of one day: for a start 30 hours ahead the timer fires after
  // 24, the regroup finds the version still to come and sets a timer for the remaining 6.
  nextChange_ = env_.clock.schedule(delay, lifetime_.wrap([this] {
    // Cleared first because this timer is spent; otherwise the next regroup() or the destructor
    // would cancel an id that has already fired.
    nextChange_ = 0;
    regroupDue_ = true;
    env_.render();
  }));
}

void PlansView::failed(const core::ApiResult& r, bool withProblems) {
  // A result without an error object, or with an empty text, becomes "?". withProblems selects the
  // longer text of the error, which save() asks for and the single-click actions do not.
  std::string text = !r.error ? std::string() : withProblems ? r.error->withProblems() : r.error->message;
  message_ = Message{text.empty() ? std::string("?") : std::move(text), false};
}

// ---- the dialog -------------------------------------------------------------------------------

void PlansView::openDialog(std::optional<PlanVersion> head) {
  // One thing at a time: the dialog does not open over a request, another dialog or an unanswered
  // question, so form_ is not replaced while somebody is typing in it.
  if (busy() || form_ || confirm_) return;
  formIsVersion_ = head.has_value();
  form_ = head ? PlanForm::ofHead(*head) : PlanForm::defaults();
  // Raised once for each opening and left alone by edits. The text inputs receive it next to their
  // value, which tells a newly filled form from one being typed in.
  ++formRev_;
  env_.effect("focus", "plan-name");
  env_.render();
}

void PlansView::closeDialog() {
  // While a save is under way the form stays, because a refusal has to bring the user back to what
  // was typed.
  if (saving_) return;
  form_.reset();
  env_.render();
}

void PlansView::save() {
  if (!form_ || saving_) return;
  // The form is checked before anything is sent. Without a body the check yields a translation key
  // in problem, which is shown in the open dialog, and no request is made.
  PlanCheck check = checkPlanForm(*form_);
  if (!check.body) {
    message_ = Message{t(check.problem), false};
    env_.render();
    return;
  }
  // Set before the request goes out, so the reply is what clears it. Until then a second save,
  // closing the dialog and further edits are all ignored.
  saving_ = true;
  createPlan(env_.api, *check.body, lifetime_.wrap([this](core::ApiResult r) {
    saving_ = false;
    if (r.ok()) {
      form_.reset();
      message_ = Message{t("plans.saved"), true};
      invalidateAfterPlanChange(env_.cache);
    } else {
      // The dialog stays open with everything typed.
      failed(r, true);
    }
    env_.render();
  }));
  env_.render();
}

// ---- retire, reactivate, delete -----------------------------------------------------------------

void PlansView::ask(Ask what, const Plan& plan) {
  if (busy() || form_ || confirm_) return;
  // Copies the id and the name instead of pointing at the plan: grouped_ may be rebuilt while the
  // question is open, and the answer must still apply to the plan that was asked about.
  confirm_ = Confirm{what, plan.planId, plan.head.name};
  env_.render();
}

void PlansView::confirmed() {
  if (busy() || !confirm_) return;
  // A copy, since the reply handlers reset confirm_. confirm_ itself stays set during the request,
  // which keeps the question on screen in its busy state until the server answers.
  const Confirm c = *confirm_;
  message_.reset();
  running_ = c.planId;
  if (c.ask == Ask::Retire) {
    // Success shows no message of its own. The cached reads are invalidated after a failure as
    // well, so the cards are read again whichever way the request went.
    retirePlan(env_.api, c.planId, lifetime_.wrap([this](core::ApiResult r) {
      running_.reset();
      confirm_.reset();
      if (!r.ok()) failed(r);
      invalidateAfterPlanChange(env_.cache);
      env_.render();
    }));
  } else {
    // The name is captured by value because confirm_ is already reset when the message is put
    // together.
    deletePlan(env_.api, c.planId, lifetime_.wrap([this, name = c.name](core::ApiResult r) {
      running_.reset();
      confirm_.reset();
      if (r.ok()) {
        message_ = Message{t("plans.deleted", {arg("name", name)}), true};
        invalidateAfterPlanChange(env_.cache);
      } else if (r.error->status == 409) {
        // Status 409 means subscriptions still use the plan, so it gets its own translated
        // explanation; other failures show the server's message through failed().
        message_ = Message{t("plans.deleteInUse"), false};
      } else {
        failed(r);
      }
      env_.render();
    }));
  }
  env_.render();
}

// Runs at once, without a question first. running_ holds the plan's id, which card() compares with
// its own to put the spinner on the right button.
void PlansView::reactivate(const Plan& plan) {
  if (busy() || form_ || confirm_) return;
  message_.reset();
  running_ = plan.planId;
  reactivatePlan(env_.api, plan.planId, lifetime_.wrap([this, name = plan.head.name](core::ApiResult r) {
    running_.reset();
    if (r.ok()) {
      message_ = Message{t("plans.reactivated", {arg("name", name)}), true};
      invalidateAfterPlanChange(env_.cache);
    } else {
      failed(r);
    }
    env_.render();
  }));
  env_.render();
}

void PlansView::toggle(const std::string& planId) {
  // expanded_ holds one id at most, so opening a plan's subscribers closes those of another. When
  // it is empty the comparison is false for every id, and the plan opens.
  if (expanded_ == planId) {
    expanded_.reset();
  } else {
    expanded_ = planId;
  }
  env_.render();
}

// ---- render -------------------------------------------------------------------------------------

Element PlansView::messageLine(const char* testIdValue) const {
  // The page and the dialog share one message_, so a newer message replaces the older in both
  // places. The caller passes a test id to tell the two lines apart.
  if (!message_) return nothing();
  return p(cls(message_->good ? "plans-message tone-green" : "plans-message tone-red"), role(message_->good ? "status" : "alert"),
           testId(testIdValue), message_->text);
}

Element PlansView::card(const CardDeps& d) const {
  // card() is const, while its handlers call methods that change the view; they do so later,
  // through this pointer.
  auto* self = forHandlers(this);
  const Plan& plan = d.plan;
  const PlanVersion& head = plan.head;
  const std::string& key = plan.planId;

  Element first = div(cls("plan-line plan-head"), strong(cls("plan-name"), testId("plan-name"), head.name),
                      plan.inForce ? span(cls("badge badge-green"), testId("plan-state"), t("plans.inForce"))
                                   : span(cls("badge"), testId("plan-state"), t("plans.retired")));
  if (plan.versionCount > 1) {
    first.addChild(span(cls("tone-muted plan-versions"), testId("plan-versions"),
                        t("plans.versionCount", {arg("count", static_cast<long long>(plan.versionCount))})));
  }

  Element second = div(cls("plan-line plan-terms"), span(cls("plan-price"), testId("plan-price"), priceLine(head)),
                       span(cls("plan-hours"), testId("plan-hours"), planHoursText(head.timeframes)),
                       span(cls("plan-effective tone-muted"), testId("plan-effective"), t("plans.colEffective") + ": " + d.effective));

  Element third = div(cls("plan-line plan-used"));
  if (!d.subscribers.empty()) {
    std::size_t active = 0;
    // Counts subscriber entries, not their quantities. Three entries of which two are active give
    // active 2 and total 3, even if one of them has quantity 5.
    for (const auto& s : d.subscribers) active += s.status == "active" ? 1 : 0;
    third.addChild(button(type("button"), cls("plan-used-toggle " + frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                          testId("plan-used-toggle"), title(t("plans.usedByTitle")), attr("aria-expanded", d.expanded ? "true" : "false"),
                          onClick("plans.usedBy", key, [self, id = plan.planId] { self->toggle(id); }),
                          t("plans.colUsedBy") + ": " +
                              t("plans.usedByCount", {arg("active", static_cast<long long>(active)),
                                                      arg("total", static_cast<long long>(d.subscribers.size()))}) +
                              " " + (d.expanded ? "▾" : "▸")));
    if (d.expanded) {
      Element list = ul(cls("plan-subscribers"), testId("plan-subscribers"));
      for (const auto& s : d.subscribers) {
        list.addChild(li(cls(s.status == "active" ? "plan-subscriber" : "plan-subscriber tone-muted"), subscriberText(s)));
      }
      third.addChild(std::move(list));
    }
  } else {
    third.addChild(span(cls("tone-muted"), testId("plan-used"), t("plans.colUsedBy") + ": " + t("plans.usedByNone")));
  }

  Element actions = div(cls("plan-actions"));
  auto small = [](frame::ButtonKind kind) { return cls(frame::buttonClass(kind, frame::ButtonSize::Small)); };
  // Used only by the reactivate button: retiring and deleting show their progress in the
  // confirmation dialog instead.
  const bool mine = running_ == plan.planId;
  if (plan.inForce) {
    // The handlers on these buttons capture their own copies of head or plan. They run after
    // card() has returned, when grouped_ may have been rebuilt and a reference would dangle.
    actions.addChild(button(type("button"), small(frame::ButtonKind::Ghost), testId("plan-new-version"), disabled(d.busy),
                            onClick("plans.newVersion", key, [self, head] { self->openDialog(head); }), t("plans.newVersion")));
    actions.addChild(button(type("button"), small(frame::ButtonKind::Danger), testId("plan-retire"), disabled(d.busy),
                            onClick("plans.retire", key, [self, plan] { self->ask(Ask::Retire, plan); }), t("plans.retire")));
  } else {
    actions.addChild(button(type("button"), small(frame::ButtonKind::Go), testId("plan-reactivate"), disabled(d.busy),
                            attr("aria-busy", mine ? "true" : "false"),
                            onClick("plans.reactivate", key, [self, plan] { self->reactivate(plan); }),
                            mine ? frame::spinner() : nothing(), t("plans.reactivate")));
  }
  // Only a plan nobody is known to use offers Delete; the server refuses a plan still in use.
  if (d.subscribersKnown && d.subscribers.empty()) {
    actions.addChild(button(type("button"), small(frame::ButtonKind::Danger), testId("plan-delete"), title(t("plans.deleteTitle")),
                            disabled(d.busy), onClick("plans.delete", key, [self, plan] { self->ask(Ask::Delete, plan); }),
                            t("plans.delete")));
  }
  return div(cls(plan.inForce ? "plan-card panel" : "plan-card panel plan-dimmed"), testId("plan-card"), std::move(first),
             std::move(second), std::move(third), std::move(actions));
}

Element PlansView::dialog() const {
  auto* self = forHandlers(this);
  // form_ must be set here; render() checks it before calling.
  const PlanForm& f = *form_;
  const long long rev = formRev_;
  // Wraps a change to one field into an input handler. The form is looked up again when the event
  // arrives, so an event that comes after the dialog has closed or during a save is dropped
  // instead of touching a missing form or one already sent.
  auto edit = [self](auto change) {
    return [self, change](const std::string& v) {
      if (!self->form_ || self->saving_) return;
      change(*self->form_, v);
      self->env_.render();
    };
  };
  auto field = [](const char* fieldId, const std::string& labelText, Element control) {
    return div(cls("field"), label(cls("label"), htmlFor(fieldId), labelText), std::move(control));
  };

  Element period = select(id("plan-period"), cls("input"), disabled(saving_),
                          onChange("plans.form.period", edit([](PlanForm& form, const std::string& v) { form.period = v; })));
  bool knownPeriod = false;
  for (const char* p : kPeriods) {
    knownPeriod = knownPeriod || f.period == p;
    period.addChild(option(attr("value", p), when(f.period == p, attr("selected", "")), periodWord(p)));
  }
  // A period this terminal does not know stays as the head has it.
  if (!knownPeriod) period.addChild(option(attr("value", f.period), attr("selected", ""), periodWord(f.period)));

  Element currency = select(id("plan-currency"), cls("input plan-currency"), ariaLabel(t("plans.pricePer")), disabled(saving_),
                            onChange("plans.form.currency", edit([](PlanForm& form, const std::string& v) { form.currency = v; })));
  const std::vector<std::string> currencies = offeredCurrencies(f.currency);
  // Matching uses a trimmed, upper-case copy, so a form holding " eur " selects the option "EUR".
  // Only a to z are raised, and the form's own text is left unchanged until the user picks an
  // option.
  std::string shownCurrency = core::trimSpace(f.currency);
  for (char& c : shownCurrency) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  for (const auto& c : currencies) currency.addChild(option(attr("value", c), when(c == shownCurrency, attr("selected", "")), c));

  // Saving can start from the form's submit event or from the save button, which has type "button"
  // and so does not submit the form itself. Both lead to save(), where saving_ stops a second
  // request. Price and grace stay as typed text in the form until save() has it checked.
  Element body = form(cls("plan-form"), onSubmit("plans.form.submit", [self] { self->save(); }),
                      field("plan-name", t("plans.colName"),
                            input(id("plan-name"), cls("input"), type("text"), placeholder(t("plans.namePlaceholder")),
                                  value(f.name, rev), disabled(saving_),
                                  onInput("plans.form.name", edit([](PlanForm& form, const std::string& v) { form.name = v; })))),
                      field("plan-period", t("plans.period"), std::move(period)),
                      field("plan-price", t("plans.pricePer"),
                            div(cls("plan-price-row"),
                                input(id("plan-price"), cls("input plan-price-input"), type("text"), attr("inputmode", "decimal"),
                                      plainEntry(), placeholder("e.g. 800"), value(f.priceMajor, rev), disabled(saving_),
                                      onInput("plans.form.price", edit([](PlanForm& form, const std::string& v) { form.priceMajor = v; }))),
                                std::move(currency), span(cls("tone-muted"), "/ " + periodWord(f.period)))),
                      label(cls("plan-check"),
                            input(id("plan-restrict"), type("checkbox"), checked(f.restrictTimes), disabled(saving_),
                                  onChange("plans.form.restrict",
                                           edit([](PlanForm& form, const std::string& v) { form.restrictTimes = v == "true"; }))),
                            t("plans.restrictTimes")));
  // Unticking the box hides these fields but does not clear them, so the days, times and grace
  // already entered come back when it is ticked again.
  if (f.restrictTimes) {
    Element days = div(cls("plan-days"));
    for (int d : kWeekOrder) {
      // Ids and handler names use the day number, not its place in the row: Sunday is drawn last
      // but is "plan-day-0".
      const std::string dayId = "plan-day-" + std::to_string(d);
      days.addChild(label(cls("plan-day"),
                          input(id(dayId), type("checkbox"), checked(f.dayTicked(d)), disabled(saving_),
                                onChange("plans.form.day" + std::to_string(d),
                                         edit([d](PlanForm& form, const std::string& v) { form.tickDay(d, v == "true"); }))),
                          dayName(d)));
    }
    body.addChild(div(cls("field"), span(cls("label"), t("plans.days")), std::move(days)));
    body.addChild(div(cls("field"), span(cls("label"), t("plans.window")),
                      div(cls("plan-window"), span(t("plans.enterAfter")),
                          input(id("plan-from"), cls("input plan-time"), type("time"), ariaLabel(t("plans.enterAfter")),
                                value(f.winFrom, rev), disabled(saving_),
                                onInput("plans.form.from", edit([](PlanForm& form, const std::string& v) { form.winFrom = v; }))),
                          span(t("plans.exitBefore")),
                          input(id("plan-to"), cls("input plan-time"), type("time"), ariaLabel(t("plans.exitBefore")),
                                value(f.winTo, rev), disabled(saving_),
                                onInput("plans.form.to", edit([](PlanForm& form, const std::string& v) { form.winTo = v; }))))));
    body.addChild(field("plan-grace", t("plans.grace"),
                        div(cls("plan-grace-row"),
                            input(id("plan-grace"), cls("input plan-grace"), type("number"), attr("min", "0"), attr("step", "1"),
                                  value(f.graceMin, rev), disabled(saving_),
                                  onInput("plans.form.grace", edit([](PlanForm& form, const std::string& v) { form.graceMin = v; }))),
                            span(cls("tone-muted"), t("plans.graceHint")))));
  }
  body.addChild(p(cls("hint tone-muted"), t("plans.timeframesHint")));
  if (formIsVersion_) body.addChild(p(cls("tone-amber"), testId("plan-version-hint"), t("plans.newVersionHint")));
  body.addChild(messageLine("plan-dialog-message"));
  body.addChild(div(cls("dialog-actions"),
                    button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost)), testId("plan-cancel"), disabled(saving_),
                           onClick("plans.form.cancel", [self] { self->closeDialog(); }), t("subs.cancel")),
                    button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary)), testId("plan-save"), disabled(saving_),
                           attr("aria-busy", saving_ ? "true" : "false"), onClick("plans.form.save", [self] { self->save(); }),
                           saving_ ? frame::spinner() : nothing(), t("subs.save"))));
  return frame::modalDialog({"plan-dialog", t(formIsVersion_ ? "plans.newVersionTitle" : "plans.newTitle"), frame::DialogWidth::Normal,
                             [self] { self->closeDialog(); }},
                            std::move(body));
}

Element PlansView::render() const {
  auto* self = forHandlers(this);
  const PlanList* list = plans_.data();
  const core::ApiError* loadError = plans_.error();
  Element view = div(cls("view plans-view"), testId("plans-view"));
  // Nothing until a list has arrived; a first list that failed shows its failure.
  if (!list && !loadError) return view;

  Element head = div(cls("view-head"), h1(cls("view-title"), t("plans.title")));
  if (list) {
    head.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary)), testId("plans-add"), disabled(busy()),
                         onClick("plans.add", [self] { self->openDialog(std::nullopt); }), t("plans.add")));
  }
  view.addChild(std::move(head));
  view.addChild(p(cls("hint tone-muted plans-intro"), t("plans.intro")));
  view.addChild(messageLine("plans-message"));
  // A failed reload may leave an earlier list in place; then the failure is shown above the cards,
  // and only without a list does the page end here.
  if (loadError) view.addChild(p(cls("tone-red"), role("alert"), testId("plans-load-failed"), errorText(*loadError)));
  if (!list) return view;

  const SubscriberList* subs = subscribers_.data();
  // Either data or an error settles the question. Until one of them has arrived no card offers
  // Delete, so the button does not appear on a plan merely because its subscribers are still
  // loading.
  const bool subsKnown = subs || subscribers_.error();
  const std::int64_t now = env_.clock.nowMs();
  if (grouped_.empty()) {
    view.addChild(p(cls("empty-note tone-muted"), testId("plans-none"), t("plans.noneYet")));
  } else {
    Element cards = div(cls("plan-list"), testId("plan-list"));
    for (std::size_t i = 0; i < grouped_.size(); ++i) {
      const Plan& plan = grouped_[i];
      // The date is formatted here, from one clock reading for the whole list, and handed over as
      // text, so card() does not consult the clock itself.
      CardDeps deps{plan, {}, subsKnown, expanded_ == plan.planId, busy(), frame::formatDate(plan.head.effectiveFrom, now)};
      if (subs) {
        for (const auto& s : subs->subscribers) {
          // Matches on the plan's id, not on a version, so subscribers of earlier versions are
          // listed under the same card. A subscriber whose plan is not in the list appears
          // nowhere.
          if (s.planId == plan.planId) deps.subscribers.push_back(s);
        }
      }
      // Keyed by position: a plan's id is the server's text and may hold anything.
      cards.addChild(cards_("plan-card-" + std::to_string(i), deps, [&] { return card(deps); }));
    }
    view.addChild(std::move(cards));
  }

  if (form_) view.addChild(dialog());
  if (confirm_) {
    // The two questions share one dialog and differ only in ids and texts. The same flag selects
    // both, so the ids stay in step with the action confirmed() will take.
    const bool retire = confirm_->ask == Ask::Retire;
    frame::ConfirmProps c;
    c.id = retire ? "plan-retire" : "plan-delete";
    c.title = t(retire ? "plans.retire" : "plans.delete");
    c.question = t(retire ? "plans.confirmRetire" : "plans.confirmDelete", {arg("name", confirm_->name)});
    c.yesLabel = t(retire ? "plans.retire" : "plans.delete");
    c.noLabel = t("subs.cancel");
    c.yesKind = frame::ButtonKind::Danger;
    c.busy = running_.has_value();
    c.yesId = retire ? "plan-retire-yes" : "plan-delete-yes";
    c.noId = retire ? "plan-retire-no" : "plan-delete-no";
    c.onYes = [self] { self->confirmed(); };
    c.onNo = [self] {
      // Once the request is sent, answering no can't call it back; the question then stays until
      // the reply handler removes it.
      if (self->running_) return;
      self->confirm_.reset();
      self->env_.render();
    };
    view.addChild(frame::confirmDialog(c));
  }
  return view;
}

}  // namespace subscriptions
