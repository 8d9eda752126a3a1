/*
 * Shows one till's cash drawer and lets the cashier record vouchers and a reviewer decide them.
 * sync() picks the till and opens the cached queries for it; render() only reads what those
 * queries hold and builds the panels. Handlers change the view's own state, such as the chosen
 * till, the filter or the typed texts, and a new till or filter reaches the queries through
 * sync(). Recording and reviewing each allow one request at a time, and a success invalidates
 * cached data so that the panels follow.
 */
#include "cash/drawer_view.hpp"

#include <algorithm>

#include "cash/drawer_requests.hpp"
#include "cash/report_grid.hpp"
#include "core/json_fields.hpp"
#include "core/module_catalog.hpp"
#include "core/text.hpp"
#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/session_state.hpp"
#include "frame/translation.hpp"

namespace cash {

using namespace ui;
using frame::arg;
using frame::t;

namespace {

constexpr std::size_t kHistoryShown = 50;
// Each word serves three times: as the status sent with the movements query, as the end of a
// "drawer.status." translation key, and, by its place here, as the order of the filter buttons.
constexpr const char* kStatuses[] = {"pending", "authorized", "denied"};

// Money in the locale's format when the currency is known, else with two decimals; "—" when
// the figure is missing.
std::string money(std::optional<std::int64_t> minor, const std::optional<std::string>& currency) {
  return amountText(minor, currency, AmountStyle::Money);
}

// Zero counts as green, so callers that pass 0 for a missing amount get a green dash.
std::string toneOf(std::int64_t signedMinor) { return signedMinor < 0 ? "tone-red" : "tone-green"; }

std::string statusTone(const std::string& status) {
  if (status == "authorized") return "tone-green";
  if (status == "denied") return "tone-red";
  return "tone-amber";
}

// Folds an unknown status into "pending", so the chip has a translation and agrees with the
// actions offered: a status of "queued" shows the pending label in amber.
std::string statusKey(const DrawerMovement& m) { return m.pending() ? "pending" : m.status; }

}  // namespace

// No query is opened here; that waits for sync().
DrawerView::DrawerView(frame::Env& env) : env_(env) {}

// This right opens the status filter, the operator column and the authorize and deny buttons.
bool DrawerView::reviewer() const { return env_.session.can("drawer:review"); }

// Decides whether the recording form appears for the till being shown. The answer depends on
// till_, so it can change when the cashier switches tills; without a signed-in user it is false.
bool DrawerView::mayRecord() const {
  const auto& user = env_.session.user();
  if (!user) return false;
  // A modules value that was not a list counts as no modules.
  const std::vector<std::string> modules = user->modulesIsList ? user->modules : std::vector<std::string>{};
  const auto tills = core::ModuleCatalog::tillsWithGuard(
      modules, [this](const std::string& p) { return env_.session.can(p); }, core::TillGuard::Cash);
  return std::find(tills.begin(), tills.end(), till_) != tills.end();
}

// Brings the open queries into line with the view's state. The order matters: the till is settled
// first, because the shift, the X report and the movements below are all asked for by till_.
// Running it again with nothing changed keeps the queries it already holds.
void DrawerView::sync() {
  if (!tills_.active()) tills_ = env_.cache.watch(tillsQuery(env_.api));

  // The till shown follows the list.
  std::string till = kBoothTill;
  // The first till listed is the default, and a chosen till wins only while the list still has it.
  // With tills A and B and B chosen, B is shown; if B drops out, A is shown, and B returns once it
  // is listed again. Until a list arrives the booth is used.
  if (const auto* list = tills_.data(); list && !list->empty()) {
    till = list->front().till;
    if (chosenTill_) {
      for (const auto& s : *list)
        if (s.till == *chosenTill_) till = s.till;
    }
  }
  // Everything bound to the former till is replaced together, so figures of two tills never share
  // the screen. The X report and the movements are only reset here, because the steps below open
  // them again under their own conditions. The recording message goes too, as it spoke of the
  // other drawer.
  if (till != watchedTill_) {
    watchedTill_ = till;
    till_ = till;
    xReport_.reset();
    balance_ = env_.cache.watch(drawerBalanceQuery(env_.api, till_));
    today_ = env_.cache.watch(todayCashQuery(env_.api, env_.clock, till_));
    history_ = env_.cache.watch(closedShiftsQuery(env_.api, till_));
    movements_.reset();
    recordLine_.reset();
  }
  // Must come before the test below, which reads the shift state of this till.
  shift_.start(env_.cache, env_.api, till_);

  // The open shift's X report, only while a shift is open.
  if (shift_.state().isOpen) {
    if (!xReport_.active()) {
      auto spec = xReportQuery(env_.api, xReportKey(till_), till_);
      // The open shift's figures keep moving, so the report is polled every 10 seconds; the reset
      // below ends this watch once the shift is closed.
      spec.options.pollMs = 10'000;
      xReport_ = env_.cache.watch(std::move(spec));
    }
  } else {
    xReport_.reset();
  }

  // Without the review right there are no filter buttons, so a filter left in statusFilter_ is
  // ignored rather than narrowing the list unseen.
  const std::optional<std::string> filter = reviewer() ? statusFilter_ : std::nullopt;
  // Inactive covers both the first run and a till change, where the filter may be the same but the
  // list must be another till's.
  if (!movements_.active() || filter != watchedFilter_) {
    watchedFilter_ = filter;
    movements_ = env_.cache.watch(movementsQuery(env_.api, filter, till_));
  }
  // A decided movement keeps no actions until the list has been read again.
  if (movements_.version() != movementsVersion_) {
    movementsVersion_ = movements_.version();
    reviewed_.clear();
  }
}

// Sends the typed amount and reason as a voucher of the given type for till_. The amount is
// checked before recording_ is set, so a rejected text leaves the buttons usable. The typed texts
// are cleared only on success; after an error they stay for another try.
void DrawerView::record(const std::string& movementType) {
  // The buttons are disabled as well, but only from the next rendering; this stops a second click
  // that comes earlier from recording the voucher twice.
  if (recording_) return;
  recordLine_.reset();
  const std::optional<std::int64_t> minor = amountMinorFromText(amount_);
  if (!minor) {
    recordLine_ = Line{false, t("drawer.enterPositive")};
    env_.render();
    return;
  }
  recording_ = true;
  env_.render();
  recordMovement(env_.api, movementType, *minor, core::trimSpace(reason_), till_,
                 life_.wrap([this](core::ApiResult r) {
                   // Cleared before the outcome is looked at, so that the buttons come back after
                   // an error too.
                   recording_ = false;
                   if (!r.ok()) {
                     recordLine_ = Line{false, r.error->message};
                   } else {
                     // The answer is read tolerantly: a missing voucher number or balance shows as
                     // a dash while the message still reports success. The balance is formatted
                     // without a currency, hence with two decimals.
                     const std::string voucher = core::fields::nonEmptyText(r.value, "voucherNo").value_or("—");
                     recordLine_ = Line{true, t("drawer.recorded",
                                               {arg("no", voucher),
                                                arg("amount", money(core::fields::integer(r.value, "balanceMinor"),
                                                                    std::nullopt))})};
                     amount_.clear();
                     reason_.clear();
                     // Typing changes the texts but not the revision. It moves on here because the
                     // code itself has replaced the contents of both fields.
                     ++fieldsRevision_;
                     invalidateAfterMovement(env_.cache);
                   }
                   env_.render();
                 }));
}

// Sends one decision. The id is held in reviewing_ until the answer comes, which blocks further
// reviews of any movement, and a movement without an id cannot be sent at all. The former error of
// this movement is cleared first, so a retry starts without it.
void DrawerView::review(const DrawerMovement& movement, const std::string& decision) {
  if (reviewing_ || movement.id.empty()) return;
  // The callback runs after this call has returned, so it carries its own copy of the id and not
  // the reference.
  const std::string id = movement.id;
  reviewing_ = id;
  reviewErrors_.erase(id);
  env_.render();
  // The note is looked up for either decision: one typed in the deny box also goes along if the
  // reviewer then authorizes. Blanks alone trim to an empty text, which is left out of the
  // request.
  auto note = notes_.find(id);
  const std::string text = note == notes_.end() ? std::string() : core::trimSpace(note->second);
  reviewMovement(env_.api, id, decision, text, life_.wrap([this, id](core::ApiResult r) {
                   reviewing_.reset();
                   if (!r.ok()) {
                     // The note and the opened deny box are kept on failure, so the reviewer can
                     // simply press again.
                     reviewErrors_[id] = r.error->message;
                   } else {
                     // The cached list may still call this movement pending, so the id is
                     // remembered to hide its buttons until sync() sees a new version of the list.
                     reviewed_.insert(id);
                     denyOpen_.erase(id);
                     notes_.erase(id);
                     invalidateAfterMovement(env_.cache);
                   }
                   env_.render();
                 }));
}

// ---- rendering ----------------------------------------------------------------------------------

Element DrawerView::tillButtons(const std::vector<TillState>& tills) const {
  // Rendering is const, but the handlers run later and change the view; this pointer lets them.
  auto* self = forHandlers(this);
  // With a single till, or none read yet, there is nothing to switch between.
  if (tills.size() < 2) return nothing();
  Element row = div(cls("switch drawer-tills"), role("group"), testId("drawer-tills"));
  for (const auto& s : tills) {
    // The mark follows the till actually shown, not the last one clicked, which may have left the
    // list. A till's label key is built from its name, so a till named "x" needs a translation
    // "till.xLong".
    const bool on = s.till == till_;
    row.addChild(button(type("button"), cls(std::string("switch-option") + (on ? " switch-on" : "")),
                        attr("aria-pressed", on ? "true" : "false"),
                        onClick("drawer.till", s.till,
                                [self, till = s.till] {
                                  // Only the wish is stored; sync() checks it against the list and
                                  // moves the queries over.
                                  self->chosenTill_ = till;
                                  self->env_.render();
                                }),
                        t("till." + s.till + "Long")));
  }
  return row;
}

Element DrawerView::drawerPanel() const {
  const DrawerBalance* balance = balance_.data();
  std::optional<ShiftReport> report;
  // Two things can be absent: the query may have no data yet, and the data itself may hold no
  // report.
  if (const auto* r = xReport_.data(); r && *r) report = **r;
  // The balance's currency comes first and the report's fills in, so one currency serves every
  // figure in this panel.
  std::optional<std::string> currency = balance ? balance->currency : std::nullopt;
  if (!currency && report) currency = report->currency;

  Element body = div(cls("drawer-now"));
  body.addChild(p(cls("drawer-balance num"), testId("drawer-balance"),
                  balance && balance->balanceMinor ? money(balance->balanceMinor, currency) : std::string("…")));
  if (report && report->expectedDrawerMinor && report->openingFloatMinor) {
    // What the shift has changed in the drawer. An opening float of 5000 and an expected 12300
    // give 7300, written with a plus in green; an expected 4200 gives -800, whose minus comes from
    // the number itself, in red. No change gets a plus.
    const std::int64_t net = *report->expectedDrawerMinor - *report->openingFloatMinor;
    body.addChild(p(cls("drawer-net"), testId("drawer-this-shift"), span(t("drawer.thisShift")), text(" "),
                    span(cls(toneOf(net)), (net >= 0 ? "+" : "") + money(net, currency))));
  } else if (report) {
    // A report without one of the two figures cannot give a difference, so a dash stands in; with
    // no report the line is left out.
    body.addChild(p(cls("drawer-net"), testId("drawer-this-shift"), span(t("drawer.thisShift")), text(" —")));
  }
  const TillShiftState s = shift_.state();
  if (s.isOpen) {
    std::string line = t("drawer.openShift", {arg("operator", s.heldBy.value_or(""))});
    if (s.startedAt) line += " · " + frame::formatRelativeDateTime(*s.startedAt, false, env_.clock.nowMs());
    body.addChild(p(cls("tone-muted"), testId("drawer-shift"), line));
  } else if (!s.loading) {
    body.addChild(p(cls("tone-muted"), testId("drawer-shift"), t("drawer.noShiftOpen")));
  }
  // Cash removed is negated for display: 2000 removed reads as minus 2000. A missing figure is
  // passed on as missing, since there is nothing to negate, and shows as a dash.
  if (report) {
    body.addChild(div(
        cls("drawer-lines"), testId("drawer-lines"),
        frame::labelValueRow(t("shifts.openingFloat"), money(report->openingFloatMinor, currency)),
        frame::labelValueRow(t("shifts.cashTaken") + " · " + t("shifts.payments") + " " + countText(report->paymentCount),
                             span(cls("tone-green"), money(report->cashTotalMinor, currency))),
        frame::labelValueRow(t("shifts.cashAdded"), money(report->cashAddedMinor, currency)),
        frame::labelValueRow(t("shifts.cashRemoved"),
                             span(cls("tone-red"), report->cashRemovedMinor
                                                       ? money(-*report->cashRemovedMinor, currency)
                                                       : money(std::nullopt, currency))),
        hr(cls("drawer-rule")),
        frame::labelValueRow(t("shifts.expectedDrawer"), money(report->expectedDrawerMinor, currency), true)));
  }
  return frame::panel(t("drawer.stateTitle"), nothing(), std::move(body)) | testId("drawer-state");
}

Element DrawerView::recordPanel() const {
  auto* self = forHandlers(this);
  // Typing only stores the text, without a new rendering; record() reads it from there when a
  // button is pressed.
  Element body = div(
      cls("drawer-record"),
      input(id("drawer-amount"), cls("input num"), type("text"), attr("inputmode", "decimal"), plainEntry(),
            ariaLabel(t("drawer.amount")), placeholder(t("drawer.amount")), value(amount_, fieldsRevision_),
            onInput("drawer.amount", [self](const std::string& v) { self->amount_ = v; })),
      input(id("drawer-reason"), cls("input"), type("text"), ariaLabel(t("drawer.reasonPlaceholder")),
            placeholder(t("drawer.reasonPlaceholder")), value(reason_, fieldsRevision_),
            onInput("drawer.reason", [self](const std::string& v) { self->reason_ = v; })),
      p(cls("tone-muted drawer-hint"), t("drawer.recordHint")));
  if (recordLine_) {
    body.addChild(p(cls(recordLine_->ok ? "tone-green" : "tone-red"), role(recordLine_->ok ? "status" : "alert"),
                    testId("drawer-record-status"), recordLine_->text));
  }
  body.addChild(div(cls("drawer-record-actions"),
                    button(id("drawer-cash-in"), type("button"), cls(frame::buttonClass(frame::ButtonKind::Go)),
                           disabled(recording_), onClick("drawer.cashIn", [self] { self->record("cash_in"); }),
                           t("drawer.mandatArketimi")),
                    button(id("drawer-cash-out"), type("button"), cls(frame::buttonClass(frame::ButtonKind::Danger)),
                           disabled(recording_), onClick("drawer.cashOut", [self] { self->record("cash_out"); }),
                           t("drawer.mandatPagese"))));
  return frame::panel(t("drawer.recordTitle"), nothing(), std::move(body)) | testId("drawer-record");
}

Element DrawerView::todayPanel() const {
  const TodayCash* today = today_.data();
  Element right = nothing();
  if (today && !today->lines.empty()) {
    Element sums = span(cls("panel-count"), testId("drawer-today-sums"),
                        text(t("drawer.todayPayments", {arg("count", static_cast<long long>(today->paymentCount))})),
                        text(" · "), span(cls("tone-green"), money(today->paymentsMinor, today->currency)));
    // Receipts and disbursements that cancel out, or none at all, add no figure to the header.
    if (today->netMovementsMinor != 0) {
      sums.addChild(text(" · "));
      sums.addChild(span(cls(toneOf(today->netMovementsMinor)), money(today->netMovementsMinor, today->currency)));
    }
    right = std::move(sums);
  }
  Element body = div(cls("drawer-today"));
  // An error replaces the rows here even if an earlier reading is still held, unlike in the
  // movements and history panels, where held data wins.
  if (today_.error()) {
    body.addChild(p(cls("tone-red"), role("alert"), testId("drawer-today-empty"), today_.error()->message));
  } else if (!today) {
    body.addChild(p(cls("loading"), testId("drawer-today-empty"), t("common.loading")));
  } else if (today->lines.empty()) {
    body.addChild(p(cls("tone-muted"), testId("drawer-today-empty"), t("drawer.noActivity")));
  } else {
    Element list = div(cls("drawer-today-rows"), testId("drawer-today-rows"));
    for (const auto& line : today->lines) {
      list.addChild(todayRows_("drawer-today-" + line.id, line, [&] {
        std::string label;
        if (line.isPayment()) {
          label = t("drawer.payment");
          if (line.identity && !line.identity->empty()) label += " · " + *line.identity;
        } else {
          label = t(line.type == "cash_in" ? "drawer.mandatArketimi" : "drawer.mandatPagese");
          if (line.voucherNo && !line.voucherNo->empty()) label += " " + *line.voucherNo;
        }
        std::optional<std::int64_t> shown = line.amountMinor;
        if (shown && !line.isPayment()) {
          // A movement may arrive with either sign, so the sign is set from its type: both 500 and
          // -500 read as -500 for a cash_out and as 500 for a cash_in. Payments keep the sign they
          // were sent with.
          const std::int64_t magnitude = *shown < 0 ? -*shown : *shown;
          shown = line.type == "cash_out" ? -magnitude : magnitude;
        }
        Element labelCell = span(cls("drawer-today-label"), label);
        if (line.reason && !line.reason->empty()) labelCell = std::move(labelCell) | title(*line.reason);
        return div(cls("drawer-today-row"), testId("drawer-today-row"),
                   span(cls("num tone-muted"), frame::formatTimeOfDay(line.occurredAt)), std::move(labelCell),
                   span(cls("num " + toneOf(shown.value_or(0))), money(shown, line.currency)));
      }));
    }
    body.addChild(std::move(list));
  }
  return frame::panel(t("drawer.todayTitle"), std::move(right), std::move(body)) | testId("drawer-today");
}

// Builds one table row. Its cells must stay in step with the header in movementsPanel(): five for
// a cashier, seven for a reviewer, who also gets the operator and the actions.
Element DrawerView::movementRow(const DrawerMovement& m, bool asReviewer) const {
  auto* self = forHandlers(this);
  const std::optional<std::int64_t> amount = m.signedMinor();
  Element typeCell = td(span(cls(m.isIn() ? "tone-green" : "tone-red"),
                             t(m.isIn() ? "drawer.mandatArketimi" : "drawer.mandatPagese")));
  if (m.voucherNo) typeCell.addChild(small(cls("tone-muted drawer-voucher"), " " + *m.voucherNo));
  const std::string status = statusKey(m);
  Element statusCell = td(span(cls("chip chip-status " + statusTone(status)), testId("drawer-status"),
                               t("drawer.status." + status)));
  // A pending movement shows no reviewer even if the record names one.
  if (!m.pending() && m.reviewedBy) {
    std::string who = *m.reviewedBy;
    if (m.reviewNote) who += " · " + *m.reviewNote;
    statusCell.addChild(div(cls("tone-muted drawer-reviewed"), who));
  }
  Element row = tr(testId("drawer-movement"),
                   td(cls("num"), m.at ? frame::formatRelativeDateTime(*m.at, false, env_.clock.nowMs()) : "—"),
                   std::move(typeCell),
                   td(cls("num right " + toneOf(amount.value_or(0))), money(amount, m.currency)),
                   td(cls("wrap-anywhere"), m.reason.empty() ? std::string("—") : m.reason));
  if (asReviewer) row.addChild(td(m.operatorName.value_or("—")));
  row.addChild(std::move(statusCell));
  // The cell is added even when no action is possible, as the row would otherwise be a column
  // short.
  if (asReviewer) {
    Element actions = td(cls("drawer-actions"));
    if (m.pending() && !m.id.empty() && !reviewed_.count(m.id)) {
      const bool busy = reviewing_ && *reviewing_ == m.id;
      const bool denyShown = denyOpen_.count(m.id) > 0;
      if (denyShown) {
        // The note is kept by movement id, so it survives new renderings and does not slip to
        // another row when the list changes.
        auto note = notes_.find(m.id);
        actions.addChild(input(cls("input input-small"), type("text"), testId("drawer-deny-note"),
                               placeholder(t("drawer.denyNotePlaceholder")), ariaLabel(t("drawer.denyNotePlaceholder")),
                               value(note == notes_.end() ? std::string() : note->second),
                               onInput("drawer.note." + m.id,
                                       [self, id = m.id](const std::string& v) { self->notes_[id] = v; })));
      }
      // While any review is under way the buttons of every row are disabled, because review()
      // takes one at a time. The handlers hold a copy of the movement, as the list it came from
      // may be replaced before the click.
      actions.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Go, frame::ButtonSize::Small)),
                              testId("drawer-authorize"), disabled(busy || reviewing_.has_value()),
                              onClick("drawer.authorize", m.id, [self, m] { self->review(m, "authorize"); }),
                              t("drawer.authorize")));
      actions.addChild(button(type("button"),
                              cls(frame::buttonClass(frame::ButtonKind::Danger, frame::ButtonSize::Small)),
                              testId("drawer-deny"), disabled(busy || reviewing_.has_value()),
                              onClick("drawer.deny", m.id,
                                      [self, m] {
                                        // Denying takes two clicks: the first opens the note field
                                        // and sends nothing, the second sends the decision. The
                                        // note may stay empty.
                                        if (!self->denyOpen_.count(m.id)) {
                                          self->denyOpen_.insert(m.id);
                                          self->env_.render();
                                          return;
                                        }
                                        self->review(m, "deny");
                                      }),
                              t("drawer.deny")));
      if (auto error = reviewErrors_.find(m.id); error != reviewErrors_.end()) {
        actions.addChild(small(cls("tone-red drawer-review-error"), role("alert"), testId("drawer-review-error"),
                               error->second));
      }
    }
    row.addChild(std::move(actions));
  }
  return row;
}

Element DrawerView::movementsPanel() const {
  auto* self = forHandlers(this);
  const bool asReviewer = reviewer();
  const auto* list = movements_.data();
  Element right = nothing();
  if (asReviewer && list) {
    // Counts within the list as filtered, so a filter can lower the figure or hide it altogether.
    const auto pending = std::count_if(list->begin(), list->end(), [](const DrawerMovement& m) { return m.pending(); });
    if (pending > 0)
      right = span(cls("panel-count tone-amber"), testId("drawer-pending"),
                   t("drawer.pendingCount", {arg("count", static_cast<long long>(pending))}));
  }
  Element body = div(cls("drawer-movements"));
  if (asReviewer) {
    Element filters = div(cls("switch"), role("group"), testId("drawer-filter"));
    auto filterButton = [&](std::optional<std::string> value, const std::string& label) {
      // The button for all statuses carries no value, which equals an unset filter, so exactly
      // that one is marked at the start.
      const bool on = statusFilter_ == value;
      return button(type("button"), cls(std::string("switch-option") + (on ? " switch-on" : "")),
                    attr("aria-pressed", on ? "true" : "false"),
                    onClick("drawer.filter", value.value_or("all"),
                            [self, value] {
                              // The list itself changes in sync(), which opens a new query when
                              // the filter differs from the watched one.
                              self->statusFilter_ = value;
                              self->env_.render();
                            }),
                    label);
    };
    filters.addChild(filterButton(std::nullopt, t("drawer.filterAll")));
    for (const char* s : kStatuses) filters.addChild(filterButton(std::string(s), t(std::string("drawer.status.") + s)));
    body.addChild(div(cls("filter-bar"), std::move(filters)));
  }
  // An error shows only when there is no list; one read earlier stays on screen.
  if (!list && movements_.error()) {
    body.addChild(p(cls("tone-red"), role("alert"), testId("drawer-movements-empty"), movements_.error()->message));
  } else if (!list) {
    body.addChild(p(cls("loading"), testId("drawer-movements-empty"), t("common.loading")));
  } else if (list->empty()) {
    body.addChild(p(cls("tone-muted"), testId("drawer-movements-empty"), t("drawer.empty")));
  } else {
    Element head = tr(th(t("drawer.colWhen")), th(t("drawer.colType")), th(cls("right"), t("drawer.colAmount")),
                      th(t("drawer.colReason")));
    if (asReviewer) head.addChild(th(t("drawer.colOperator")));
    head.addChild(th(t("drawer.colStatus")));
    if (asReviewer) head.addChild(th(""));
    Element rows = tbody();
    for (const auto& m : *list) rows.addChild(movementRow(m, asReviewer));
    body.addChild(table(cls("data-table drawer-table"), testId("drawer-movements"), thead(std::move(head)), std::move(rows)));
  }
  return frame::panel(t(asReviewer ? "drawer.allTitle" : "drawer.myTitle"), std::move(right), std::move(body)) |
         testId("drawer-movements-panel");
}

Element DrawerView::historyPanel() const {
  const ShiftHistory* history = history_.data();
  Element body = div(cls("drawer-history"));
  if (!history && history_.error()) {
    body.addChild(p(cls("tone-red"), role("alert"), testId("drawer-history-empty"), history_.error()->message));
  } else if (!history) {
    body.addChild(p(cls("loading"), testId("drawer-history-empty"), t("common.loading")));
  } else if (history->shifts.empty()) {
    body.addChild(p(cls("tone-muted"), testId("drawer-history-empty"), t("drawer.noShifts")));
  } else {
    const std::int64_t now = env_.clock.nowMs();
    // Shows at most 50 shifts, taken from the front in the order received: 80 shifts give 50
    // cards, 20 give 20.
    const std::size_t shown = std::min(history->shifts.size(), kHistoryShown);
    for (std::size_t i = 0; i < shown; ++i) {
      const ShiftReport& s = history->shifts[i].figures;
      std::string who;
      // The operator is named only when the history covers everyone; otherwise the start time is
      // enough.
      if (history->everyone) who = s.operatorName.value_or("—") + " · ";
      who += s.startedAt ? frame::formatRelativeDateTime(*s.startedAt, false, now) : "—";
      Element second = div(cls("drawer-shift-lines num"),
                           span(title(t("shifts.openingFloat")), money(s.openingFloatMinor, s.currency) + " →"),
                           text(" "),
                           span(cls("tone-green"), title(t("shifts.cashTaken")), "+" + money(s.cashTotalMinor, s.currency)));
      // Cash added or removed is left out when missing or zero, whereas the opening float and the
      // cash taken are always written, with a dash if missing.
      if (s.cashAddedMinor && *s.cashAddedMinor > 0) {
        second.addChild(text(" "));
        second.addChild(span(cls("tone-green"), title(t("shifts.cashAdded")), "+" + money(s.cashAddedMinor, s.currency)));
      }
      if (s.cashRemovedMinor && *s.cashRemovedMinor > 0) {
        second.addChild(text(" "));
        // The figure is positive here, so the sign is written in front of it by hand.
        second.addChild(span(cls("tone-red"), title(t("shifts.cashRemoved")),
                             "\xE2\x88\x92" + money(s.cashRemovedMinor, s.currency)));
      }
      body.addChild(div(cls("drawer-shift-card"), testId("drawer-shift-card"),
                        div(cls("drawer-shift-head"), span(who),
                            span(cls("num drawer-shift-expected"), title(t("shifts.expectedDrawer")),
                                 money(s.expectedDrawerMinor, s.currency))),
                        std::move(second)));
    }
  }
  return frame::panel(t("drawer.historyTitle"), nothing(), std::move(body)) | testId("drawer-history");
}

Element DrawerView::render() const {
  Element top = div(cls("drawer-top"), drawerPanel());
  // The form is left out, not just disabled, for someone who may not record on this till.
  if (mayRecord()) top.addChild(recordPanel());
  std::vector<TillState> tills;
  // Until the list has been read this stays empty, and tillButtons() then draws nothing.
  if (const auto* list = tills_.data()) tills = *list;
  return div(cls("drawer-view"), testId("drawer-view"), tillButtons(tills), std::move(top),
             div(cls("drawer-bottom"), todayPanel(), movementsPanel(), historyPanel()));
}

}  // namespace cash
