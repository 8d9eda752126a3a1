// The Tariff Lab on screen: the main column (scenario, times, price button, the answer) and the
// side column (drafts and published versions).
#include "frame/charts.hpp"
#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/translation.hpp"
#include "tariff/draft_dialog.hpp"
#include "tariff/tariff_lab_view.hpp"

namespace tariff {

using namespace ui;
using frame::arg;
using frame::t;

namespace {

// Turns the lab view's current state into an element tree: render() joins the main column, the
// side column, an optional confirmation and an optional draft dialog. The helpers at the top build
// the cards of a priced answer, and result() places them only when that answer belongs to the
// chosen scenario. The building methods are const, so each one that installs handlers takes a
// pointer through forHandlers, and a click or keystroke changes the view later through that
// pointer. State shared between the parts keeps them consistent: an open question, for example,
// both shows the confirmation and disables the buttons that could start something else.
constexpr const char* kDash = "—";

// The test is for presence, not for value: an amount of 0 is formatted as money, and only an
// absent amount becomes the dash.
std::string money(const std::optional<std::int64_t>& minor, const std::string& currency) {
  return minor ? frame::formatMoney(*minor, currency) : kDash;
}

// Plain yields an empty string, which leaves the cell without a tone class. The switch has no
// default, so a compiler that checks enum switches can point out a newly added tone.
std::string toneClass(BreakdownRow::Tone tone) {
  switch (tone) {
    case BreakdownRow::Tone::Green: return "tone-green";
    case BreakdownRow::Tone::Red: return "tone-red";
    case BreakdownRow::Tone::Plain: break;
  }
  return "";
}

Element card(const std::string& title, Element content) {
  return frame::panel(title, nothing(), std::move(content)) | cls("lab-card");
}

// Requires r.breakdown to be set, since it is dereferenced without a test; result() checks it
// before calling.
Element breakdownTable(const SimulationResult& r, const std::string& currency, std::int64_t now) {
  const PriceBreakdown& b = *r.breakdown;
  Element box = div(cls("lab-breakdown"), testId("lab-breakdown"), h3(cls("section-title"), t("lab.bd.title")));
  if (auto hint = roundingHint(b)) box.addChild(p(cls("hint"), testId("lab-rounding"), *hint));
  Element body = tbody();
  for (const auto& row : breakdownRows(b, r.pricing.periodStart, currency, now)) {
    body.addChild(tr(cls("lab-bd-row"), td(row.label),
                     td(cls(("num lab-bd-amount " + toneClass(row.tone))), money(row.amountMinor, currency))));
  }
  // The total is taken from the breakdown itself and not added up from the rows above, so a change
  // to how rows are split or labelled cannot alter it.
  body.addChild(tr(cls("lab-bd-total"), td(strong(t("lab.bd.total"))), td(cls("num"), strong(money(b.totalMinor, currency)))));
  box.addChild(table(cls("lab-bd-table"), testId("lab-bd-table"), std::move(body)));
  return box;
}

// Fills the chart and the table in one pass, so that labels, values and tooltips keep the same
// length and the same index for each point.
Element curveCard(const SimulationResult& r, const std::string& currency) {
  std::vector<std::string> labels;
  frame::charts::Series fee{t("lab.curve"), frame::charts::Tone::Amber, {}, {}};
  labels.reserve(r.curve.size());
  fee.values.reserve(r.curve.size());
  fee.tooltips.reserve(r.curve.size());
  Element rows = tbody();
  for (const auto& point : r.curve) {
    std::string label = curveLabel(point.minutes);
    std::string amount = frame::formatMoney(point.amountMinor, currency);
    // The row must be built before the moves below, which leave label and amount without usable
    // text.
    rows.addChild(tr(td(label), td(cls("num"), amount)));
    labels.push_back(std::move(label));
    // The chart is drawn in hundredths turned into whole units, so 1250 is plotted as 12.5. The
    // tooltip keeps the formatted amount, so the floating-point value is not what the user reads
    // there.
    fee.values.push_back(static_cast<double>(point.amountMinor) / 100.0);
    fee.tooltips.push_back(std::move(amount));
  }
  Element content = div(p(cls("hint"), t("lab.curveHint")));
  // An empty curve gets no chart; the card still appears, with its hint and a table without rows.
  if (!r.curve.empty())
    content.addChild(frame::charts::stepAreaChart(labels, fee, {480, 200}) | testId("lab-curve-chart"));
  content.addChild(table(cls("lab-curve-table"), testId("lab-curve-table"), std::move(rows)));
  return card(t("lab.curve"), std::move(content)) | testId("lab-curve");
}

}  // namespace

Element TariffLabView::scenarioBar() const {
  auto* self = forHandlers(this);
  Element bar = div(cls("lab-scenario"), testId("lab-scenario"),
                    span(cls("lab-scenario-name"), testId("lab-scenario-name"), scenarioName()));
  // Only a draft can be edited, published or deleted, so the other scenarios show just their name
  // and any success message.
  if (scenario().kind == LabScenario::Kind::Draft) {
    // One flag disables all three buttons while an action runs, a question waits for its answer or
    // the draft dialog is open. This keeps a second action from being started here on a draft that
    // is already being handled.
    const bool off = acting_ || question_.has_value() || dialog_ != nullptr;
    bar.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                        testId("lab-edit"), disabled(off), onClick("labView.edit", [self] { self->openDraftDialog(true); }),
                        t("lab.edit")));
    bar.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Go, frame::ButtonSize::Small)),
                        testId("lab-publish"), disabled(off),
                        onClick("labView.publish", [self] { self->ask(DraftAction::Publish); }), t("lab.publish")));
    bar.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Danger, frame::ButtonSize::Small)),
                        testId("lab-delete"), disabled(off),
                        onClick("labView.delete", [self] { self->ask(DraftAction::Delete); }), t("lab.delete")));
  }
  if (!success_.empty()) bar.addChild(span(cls("msg-ok"), role("status"), testId("lab-success"), success_));
  return bar;
}

Element TariffLabView::timesCard() const {
  auto* self = forHandlers(this);
  // Builds either time field; the member pointer tells the handler which string to write, so both
  // fields share one handler body. The handler captures self and member by value because it runs
  // long after this lambda and its references are gone.
  const auto field = [&](const char* fieldId, const char* labelKey, const std::string& text, const char* action,
                          std::string TariffLabView::*member) {
    // The text is passed together with fieldsRevision_. The input handler stores what was typed
    // but leaves the revision alone, so typing is kept apart from a replacement of the fields'
    // contents by code.
    return div(cls("field"), label(htmlFor(fieldId), t(labelKey)),
               input(id(fieldId), cls("input"), type("datetime-local"), testId(fieldId), value(text, fieldsRevision_),
                     onInput(action, [self, member](const std::string& v) {
                       self->*member = v;
                       self->env_.render();
                     })));
  };
  Element exitRow = div(cls("lab-exit"), field("lab-exit", "lab.exit", exit_, "labView.exit", &TariffLabView::exit_),
                        button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                               testId("lab-now"), onClick("labView.now", [self] { self->exitNow(); }), t("lab.now")));
  return section(cls("panel lab-times"),
                 div(cls("panel-body field-row"),
                     field("lab-entered", "lab.entered", entered_, "labView.entered", &TariffLabView::entered_),
                     std::move(exitRow)));
}

Element TariffLabView::priceRow() const {
  auto* self = forHandlers(this);
  // A pending request is the only sign of being busy: while pricing_ holds a value the button is
  // disabled, shows the spinner and changes its text.
  const bool busy = pricing_.has_value();
  Element row = div(cls("form-actions lab-price"),
                    button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary)), testId("lab-price"),
                           disabled(busy), attr("aria-busy", busy ? "true" : "false"),
                           onClick("labView.price", [self] { self->price(); }), busy ? frame::spinner() : nothing(),
                           busy ? t("lab.pricing") : t("lab.price")));
  if (!error_.empty()) row.addChild(span(cls("msg-err"), role("alert"), testId("lab-error"), error_));
  return row;
}

Element TariffLabView::result() const {
  // An answer for another scenario is hidden, so a price is never shown beside a tariff it was not
  // computed for. The times are not compared: after a time is edited, the last answer stays on
  // screen.
  if (!priced_ || !(priced_->scenario == scenario())) return nothing();
  const std::string cur = currency();
  // The block is built again only when this key changes, so keystrokes in the time fields do not
  // redraw the chart and tables. Anything further that the block comes to depend on must be
  // reflected in the key, or its changes would not show.
  return resultMemo_("lab-result", {priced_->version, cur, priced_->asOf}, [&] {
    const SimulationResult& r = priced_->result;
    const std::int64_t now = env_.clock.nowMs();
    // The billed period ends at the asOf stored with the answer and not at the exit field, which
    // may have been edited since. It starts at the period start the pricing returned, which need
    // not be the entry time typed.
    Element period = span(cls("lab-period"), span(testId("lab-billed"), frame::formatDurationBetween(r.pricing.periodStart, priced_->asOf)));
    if (r.pricing.overstay) period.addChild(span(cls("chip lab-badge tone-red"), testId("lab-overstay"), t("lab.overstay")));
    if (r.pricing.withinGrace) period.addChild(span(cls("chip lab-badge tone-green"), testId("lab-settled"), t("lab.settled")));
    Element outcome = div(cls("lab-outcome"), testId("lab-outcome"),
                          frame::labelValueRow(t("lab.amountDue"), span(cls("lab-amount num"), testId("lab-amount"), money(r.pricing.amountMinor, cur)), true),
                          frame::labelValueRow(t("lab.billedPeriod"), std::move(period)),
                          frame::labelValueRow(t("lab.periodStart"), frame::formatDateTime(r.pricing.periodStart, false, now)));
    if (r.pricing.graceExpiresAt)
      outcome.addChild(frame::labelValueRow(t("lab.graceExpires"), frame::formatDateTime(*r.pricing.graceExpiresAt, false, now)));
    if (r.breakdown) outcome.addChild(breakdownTable(r, cur, now));
    return div(cls("lab-result"), testId("lab-result"), card(t("lab.outcome"), std::move(outcome)), curveCard(r, cur));
  });
}

Element TariffLabView::mainColumn() const {
  return div(cls("lab-main"), h2(cls("view-title"), t("lab.title")), p(cls("hint"), t("lab.intro")), scenarioBar(),
             timesCard(), priceRow(), result());
}

Element TariffLabView::sideColumn() const {
  auto* self = forHandlers(this);
  const std::int64_t now = env_.clock.nowMs();
  const LabScenario current = scenario();
  // Makes one selectable row for a draft, the active tariff or a version. Rows of one kind share
  // an action name, so the scenario's id is passed along to tell them apart. The handler copies s,
  // because the reference points to a temporary that is gone when the click comes.
  const auto entry = [&](const LabScenario& s, const std::string& action, std::string first, std::string second,
                         const char* test) {
    const bool on = s == current;
    return button(type("button"), cls(std::string("lab-entry") + (on ? " lab-entry-on" : "")),
                  attr("aria-pressed", on ? "true" : "false"), testId(test),
                  onClick(action, s.id, [self, s] { self->select(s); }), span(cls("lab-entry-name"), std::move(first)),
                  span(cls("lab-entry-sub hint"), std::move(second)));
  };

  Element drafts = div(cls("lab-list"), testId("lab-drafts"));
  for (const auto& d : drafts_)
    drafts.addChild(entry({LabScenario::Kind::Draft, d.id}, "labView.chooseDraft", d.name,
                          d.currency + " · " + frame::formatDateTime(d.updatedAt, false, now), "lab-draft"));
  if (drafts_.empty()) drafts.addChild(p(cls("hint"), testId("lab-no-drafts"), t("lab.noDrafts")));

  Element published = div(cls("lab-list"), testId("lab-versions"));
  // Null when no tariff is loaded or none is active. It points into tariff_, so it is used only
  // during this call and no handler captures it.
  const TariffVersion* active = tariff_ && tariff_->active ? &*tariff_->active : nullptr;
  std::string activeName = t("lab.activeTariff");
  if (active && active->name && !active->name->empty()) activeName += " — " + *active->name;
  // The default-built scenario stands for the active tariff. This row is added even when there is
  // none, with a text saying so in place of the date.
  published.addChild(entry({}, "labView.chooseActive", activeName,
                           active ? frame::formatDateTime(active->effectiveFrom, false, now) : t("tariff.noRateCard"),
                           "lab-active"));
  if (tariff_) {
    for (const auto& v : tariff_->versions) {
      // The active version already has its own row above; without this skip it would be listed
      // twice, under two different scenarios.
      if (active && v.id == active->id) continue;
      const std::string date = frame::formatDateTime(v.effectiveFrom, false, now);
      const bool named = v.name && !v.name->empty();
      // A named version shows its name first, then date and currency. An unnamed or empty-named
      // one moves its date up to the first line and leaves only the currency below, so the date is
      // not repeated.
      published.addChild(entry({LabScenario::Kind::Version, v.id}, "labView.chooseVersion", named ? *v.name : date,
                               named ? date + " · " + v.currency : v.currency, "lab-version"));
    }
  }

  return div(cls("lab-side"), testId("lab-side"),
             div(cls("lab-side-head"), h3(cls("section-title"), t("lab.drafts")),
                 button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary, frame::ButtonSize::Small)),
                        testId("lab-new-draft"), disabled(dialog_ != nullptr || question_.has_value()),
                        onClick("labView.newDraft", [self] { self->openDraftDialog(false); }), t("lab.newDraft"))),
             std::move(drafts), h3(cls("section-title"), t("lab.published")), std::move(published));
}

// Shown for as long as question_ is set. One dialog serves both actions, and anything other than
// Publish gets the delete texts and the danger button.
Element TariffLabView::confirmation() const {
  if (!question_) return nothing();
  auto* self = forHandlers(this);
  const bool publish = question_->action == DraftAction::Publish;
  return frame::confirmDialog({.id = kConfirmId,
                               .title = publish ? t("lab.publish") : t("lab.delete"),
                               .question = publish ? t("lab.confirmPublish", {arg("name", question_->name)})
                                                   : t("lab.confirmDelete", {arg("name", question_->name)}),
                               .yesLabel = publish ? t("lab.publish") : t("lab.delete"),
                               .noLabel = t("common.cancel"),
                               .yesKind = publish ? frame::ButtonKind::Go : frame::ButtonKind::Danger,
                               .busy = acting_,
                               .onYes = [self] { self->confirm(); },
                               .onNo = [self] { self->decline(); },
                               .yesAction = "labView.confirmYes",
                               .noAction = "labView.confirmNo",
                               .yesId = "lab-confirm-yes"});
}

// The confirmation and the dialog come after the columns and are independent of each other; either
// one adds nothing when its state is empty.
Element TariffLabView::render() const {
  return div(cls("lab-view"), testId("lab-view"), mainColumn(), sideColumn(), confirmation(),
             dialog_ ? dialog_->render() : nothing());
}

}  // namespace tariff
