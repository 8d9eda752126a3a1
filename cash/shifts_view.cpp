/*
 * Keeps a set of cached queries in step with the user's choices and draws the shift page from
 * their answers. sync() does the changing: it watches tills, history and reports, builds cards_
 * from them, settles the selection and then watches the selected shift's activity. render() is
 * const and reads what sync() left behind, so sync() has to run first. Click and change handlers
 * store a choice in a field and call env_.render(); the requests that follow from it are made in
 * the next sync(). Dialogs and buttons that may still be running a callback are moved to retired_
 * instead of being destroyed on the spot.
 */
#include "cash/shifts_view.hpp"

#include <algorithm>

#include "booth/event_row.hpp"
#include "cash/report_grid.hpp"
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

std::string money(std::optional<std::int64_t> minor, const std::optional<std::string>& currency) {
  return amountText(minor, currency, AmountStyle::Money);
}

const char* presetTextKey(ShiftPreset preset) {
  switch (preset) {
    case ShiftPreset::Yesterday: return "shifts.preset_yesterday";
    case ShiftPreset::Week: return "shifts.preset_week";
    case ShiftPreset::Month: return "shifts.preset_month";
    case ShiftPreset::All: return "shifts.preset_all";
    case ShiftPreset::Custom: return "shifts.preset_custom";
  }
  // Reached only with a value that is none of the enumerators above; it falls back to the text of
  // the preset the view starts with.
  return "shifts.preset_week";
}

Element currentBadge() { return span(cls("chip chip-status tone-green"), testId("shift-current"), t("shifts.current")); }
// The text key is put together from the till's name, so "booth" reads "till.booth"; a new till
// needs its own text under that prefix.
Element tillBadge(const std::string& till) { return span(cls("chip chip-status tone-muted"), t("till." + till)); }

}  // namespace

ShiftsView::ShiftsView(frame::Env& env) : env_(env), eventDetail_(env) {}

ShiftsView::~ShiftsView() = default;

ShiftFilter ShiftsView::filter() const {
  // The clock is read on each call, so a preset gives other bounds once the local day changes.
  // sync() compares the result with watchedFilter_ and then asks for the new period without any
  // click.
  const auto [from, to] = timeframeOf(preset_, env_.clock.nowMs(), customFrom_, customTo_);
  return ShiftFilter{.operatorName = core::trimSpace(operator_), .from = from, .to = to, .till = till_};
}

// Prefers the answer to the current filter. Until that has arrived, or when it fails, the last
// answer received is returned, which may belong to an earlier filter; null means that no answer
// has come yet.
const ShiftHistory* ShiftsView::history() const {
  if (const auto* h = history_.data()) return h;
  return lastHistory_ ? &*lastHistory_ : nullptr;
}

// False until the tills have been read, so till badges and the till filter appear only once a
// second till is known. A true result also means that tills_.data() is set, which filters() relies
// on.
bool ShiftsView::multiTill() const {
  const auto* tills = tills_.data();
  return tills && tills->size() > 1;
}

// Needs both the tills and the reports for the current shifts; while either is absent the list
// holds closed shifts only. Current shifts go in first, which also makes one of them the default
// selection.
std::vector<ShiftRecord> ShiftsView::buildCards() const {
  std::vector<ShiftRecord> out;
  const ShiftHistory* h = history();
  const bool everyone = h && h->everyone;
  if (const auto* tills = tills_.data(); tills && reports_.data()) {
    for (auto& r : currentShiftsOf(*tills, *reports_.data())) {
      // Before the first history answer `everyone` is false, so other operators' current shifts
      // stay hidden until the answer says that the user may see them.
      if (!everyone && !r.isMine) continue;
      // The history request carries the till filter itself, but the current shifts come from the
      // tills and their reports, so they are narrowed here.
      if (!till_.empty() && r.till != till_) continue;
      out.push_back(std::move(r));
    }
  }
  // Copied rather than moved, because the history answer is const and is read again at the next
  // rebuild.
  if (h) out.insert(out.end(), h->shifts.begin(), h->shifts.end());
  return out;
}

// Without a chosen id, or with one that is not in the list, the first card counts as selected;
// null is returned only for an empty list. The pointer leads into `list`, so it must not be kept
// across a rebuild of that vector.
const ShiftRecord* ShiftsView::selected(const std::vector<ShiftRecord>& list) const {
  if (list.empty()) return nullptr;
  if (selectedId_) {
    for (const auto& r : list)
      if (r.id == *selectedId_) return &r;
  }
  return &list.front();
}

// Passed as the callback to the start buttons and the end dialog. The cache is invalidated before
// the render is asked for, so that the next pass works from invalidated entries.
void ShiftsView::refreshAfterShiftChange() {
  invalidateAfterShiftChange(env_.cache);
  env_.render();
}

void ShiftsView::sync() {
  // What was retired since the last pass is destroyed here, when the handler that retired it has
  // returned. Clearing inside the handler would destroy the closure that is still running.
  retired_.clear();
  if (!tills_.active()) tills_ = env_.cache.watch(tillsQuery(env_.api));

  const ShiftFilter f = filter();
  if (!history_.active() || f != watchedFilter_) {
    // Only another filter goes back to the first page. Watching again because the query was
    // inactive keeps the cards the user has already unfolded.
    if (f != watchedFilter_) shown_ = kCardsAtOnce;
    watchedFilter_ = f;
    history_ = env_.cache.watch(shiftHistoryQuery(env_.api, f));
  }
  // Copies each new answer once, so the cards can stay on screen while the next filter loads. The
  // revision goes up with each copy and tells the card list below to rebuild.
  if (const auto* h = history_.data(); h && history_.version() != historyVersion_) {
    historyVersion_ = history_.version();
    lastHistory_ = *h;
    ++lastHistoryRevision_;
  }

  // The X reports of the open tills, while any is open.
  std::vector<std::string> open;
  if (const auto* tills = tills_.data()) {
    for (const auto& s : *tills)
      if (s.open) open.push_back(s.till);
  }
  // A changed set of open tills needs another report query, and so does an unchanged one whose
  // query is not active. With no till open the query is dropped, which leaves no report to build
  // current shifts from.
  if (open != openTills_ || (!open.empty() && !reports_.active())) {
    openTills_ = open;
    if (open.empty()) reports_.reset();
    else reports_ = env_.cache.watch(openTillReportsQuery(env_.api, open));
  }

  // The list, again only when what it comes from changed; the selection follows it and the
  // selected shift's activity is read.
  auto from = std::make_tuple(lastHistoryRevision_, reports_.active() ? reports_.version() : 0, tills_.version(), till_);
  // The first element is the revision of lastHistory_, not the version of history_, so switching
  // to a filter whose answer is still on its way does not by itself rebuild the list. till_ is
  // included because buildCards() filters by it.
  if (from != cardsFrom_) {
    cardsFrom_ = std::move(from);
    cards_ = buildCards();
  }
  const auto& list = cards_;
  // A chosen shift that has left the list is forgotten, so it does not become selected again by
  // itself if a later filter brings it back.
  if (selectedId_ && std::none_of(list.begin(), list.end(), [&](const ShiftRecord& r) { return r.id == *selectedId_; }))
    selectedId_.reset();
  if (const ShiftRecord* r = selected(list)) {
    // Joins id, end and start, for example "s2|2025-12-14T16:30:00Z|2025-12-14T08:00:00Z". A
    // change in any of the three means that another activity query has to be watched.
    const std::string watched = r->id + "|" + r->endedAt.value_or("") + "|" + r->figures.startedAt.value_or("");
    if (watched != activityFor_ || !activity_.active()) {
      if (watched != activityFor_) eventsShown_ = kEventsAtOnce;
      activityFor_ = watched;
      activity_ = env_.cache.watch(shiftActivityQuery(env_.api, *r));
    }
  } else {
    activity_.reset();
    activityFor_.clear();
  }

  // A start button per till the user may work that nobody holds.
  std::map<std::string, bool> wanted;
  if (env_.session.can("shift:create")) {
    if (const auto* tills = tills_.data()) {
      for (const auto& s : *tills)
        if (s.canWork && !s.open) wanted[s.till] = true;
    }
  }
  for (auto it = startButtons_.begin(); it != startButtons_.end();) {
    // A busy button stays although its till is no longer wanted, because its request is still
    // under way; a later pass removes it once busy() is false.
    if (!wanted.count(it->first) && !it->second->busy()) {
      // The map entry is erased, but the button itself lives on in retired_ until the next sync(),
      // since this pass may have been set off by the button's own callback.
      retired_.push_back(std::shared_ptr<void>(std::move(it->second)));
      it = startButtons_.erase(it);
    } else {
      ++it;
    }
  }
  for (const auto& [till, yes] : wanted) {
    // Existing buttons are kept, so their state survives from one pass to the next; only tills
    // without a button get a new one.
    if (!startButtons_.count(till))
      startButtons_[till] = std::make_unique<StartShiftButton>(env_, till, multiTill(), [this] { refreshAfterShiftChange(); });
    // Set on each pass because the number of tills can change after the button was made.
    startButtons_[till]->setNamed(multiTill());
  }

  if (takings_) takings_->sync();
  eventDetail_.sync();
}

Element ShiftsView::filters(const ShiftHistory* h) const {
  // render() and its helpers are const, while the handlers change fields later. They therefore
  // capture this non-const pointer, which must not outlive the view.
  auto* self = forHandlers(this);
  Element presets = div(cls("switch"), role("group"), ariaLabel(t("shifts.timeframe")), testId("shift-presets"));
  for (ShiftPreset preset : kShiftPresets) {
    const bool on = preset == preset_;
    presets.addChild(button(type("button"), cls(std::string("switch-option") + (on ? " switch-on" : "")),
                            attr("aria-pressed", on ? "true" : "false"),
                            onClick("shifts.preset", presetName(preset),
                                    [self, preset] {
                                      self->preset_ = preset;
                                      self->env_.render();
                                    }),
                            t(presetTextKey(preset))));
  }
  Element bar = div(cls("filter-bar shifts-filters"), span(cls("lv-label"), t("shifts.timeframe")), std::move(presets));
  // The date fields exist only for the custom preset, but their values stay in customFrom_ and
  // customTo_ and are there again when the user comes back to it.
  if (preset_ == ShiftPreset::Custom) {
    bar.addChild(label(cls("shifts-date"), span(t("shifts.filterFrom")),
                       input(id("shifts-from"), cls("input input-small"), type("date"), value(customFrom_),
                             onChange("shifts.from", [self](const std::string& v) {
                               self->customFrom_ = v;
                               self->env_.render();
                             }))));
    bar.addChild(label(cls("shifts-date"), span(t("shifts.filterTo")),
                       input(id("shifts-to"), cls("input input-small"), type("date"), value(customTo_),
                             onChange("shifts.to", [self](const std::string& v) {
                               self->customTo_ = v;
                               self->env_.render();
                             }))));
  }
  if (multiTill()) {
    Element choice = select(cls("input input-small"), ariaLabel(t("till.all")), testId("shifts-till"),
                            onChange("shifts.till", [self](const std::string& v) {
                              self->till_ = v;
                              self->env_.render();
                            }),
                            option(attr("value", ""), when(till_.empty(), attr("selected", "")), t("till.all")));
    for (const auto& s : *tills_.data())
      choice.addChild(option(attr("value", s.till), when(till_ == s.till, attr("selected", "")), t("till." + s.till + "Long")));
    bar.addChild(std::move(choice));
  }
  // The names offered come from the history answer, so this filter appears only when that answer
  // covers everyone.
  if (h && h->everyone) {
    Element choice = select(cls("input input-small"), ariaLabel(t("shifts.allOperators")), testId("shifts-operator"),
                            onChange("shifts.operator", [self](const std::string& v) {
                              self->operator_ = v;
                              self->env_.render();
                            }),
                            option(attr("value", ""), when(operator_.empty(), attr("selected", "")), t("shifts.allOperators")));
    for (const auto& name : h->operators)
      choice.addChild(option(attr("value", name), when(operator_ == name, attr("selected", "")), name));
    bar.addChild(std::move(choice));
  }
  return bar;
}

// Its result is memoized in render(): whatever it shows has to be part of CardDeps, or the card
// keeps its old content. That is why multiTill() and the day are passed there although this method
// works them out itself.
Element ShiftsView::card(const ShiftRecord& r, bool everyone, bool chosen) const {
  auto* self = forHandlers(this);
  const std::int64_t now = env_.clock.nowMs();
  const auto& f = r.figures;
  const std::string start = f.startedAt ? frame::formatRelativeDateTime(*f.startedAt, false, now) : "—";
  Element first = div(cls("shift-card-line"));
  if (r.open) first.addChild(currentBadge());
  if (multiTill()) first.addChild(tillBadge(r.till));
  // With everyone's shifts listed the operator takes this place and the start moves to a line of
  // its own below; with only the user's own shifts the name would be the same on each card.
  first.addChild(span(cls("shift-card-who"), everyone ? f.operatorName.value_or("—") : start));
  // The duration needs both ends. An open shift can have one too: a report from 08:00 taken as of
  // 11:59 shows 3h 59m.
  first.addChild(span(cls("num tone-muted shift-card-duration"),
                      f.startedAt && r.endedAt ? frame::formatDurationBetween(*f.startedAt, *r.endedAt) : "—"));
  Element box = button(type("button"), cls(std::string("shift-card") + (chosen ? " shift-card-on" : "")),
                       attr("aria-pressed", chosen ? "true" : "false"), testId("shift-card"),
                       onClick("shifts.select", r.id,
                               [self, id = r.id] {
                                 self->selectedId_ = id;
                                 self->env_.render();
                               }),
                       std::move(first));
  if (everyone) box.addChild(div(cls("shift-card-line tone-muted"), start));
  box.addChild(div(cls("shift-card-line"), span(t("shifts.payments") + " " + countText(f.paymentCount)),
                   span(cls("tone-green num"), money(f.cashTotalMinor, f.currency)),
                   span(cls("num shift-card-expected"), title(t("shifts.expectedDrawer")),
                        money(f.expectedDrawerMinor, f.currency))));
  return box;
}

// Unlike the cards this is built anew on each render; only the rows of the activity log are
// memoized.
Element ShiftsView::detail(const ShiftRecord& r, bool everyone) const {
  auto* self = forHandlers(this);
  const std::int64_t now = env_.clock.nowMs();
  const auto& f = r.figures;
  Element head = div(cls("shift-detail-head"), testId("shift-detail-head"));
  if (r.open) head.addChild(currentBadge());
  if (multiTill()) head.addChild(tillBadge(r.till));
  std::string line;
  if (everyone) line = f.operatorName.value_or("—") + " · ";
  line += f.startedAt ? frame::formatRelativeDateTime(*f.startedAt, false, now) : "—";
  // An open shift shows its start alone, even when its record carries an end time.
  if (!r.open) line += " → " + (r.endedAt ? frame::formatRelativeDateTime(*r.endedAt, false, now) : std::string("—"));
  head.addChild(span(line));

  Element box = div(cls("shift-detail"), testId("shift-detail"), std::move(head));
  // Three conditions together: the shift is open, it is the user's own, and the user may work
  // shifts. A supervisor looking at someone else's current shift gets no buttons.
  if (r.open && r.isMine && env_.session.can("shift:create")) {
    box.addChild(div(cls("shift-detail-actions"),
                     button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Plain, frame::ButtonSize::Small)),
                            testId("shift-view-takings"),
                            onClick("shifts.takings", r.till,
                                    [self, till = r.till] {
                                      self->takings_ = std::make_unique<TakingsDialog>(self->env_, till, [self] {
                                        // The dialog calls this from its own handler, so it is
                                        // moved out of takings_ and kept alive until the next
                                        // sync(). The test for null covers a second call after the
                                        // first has already moved it.
                                        if (self->takings_) self->retired_.push_back(std::shared_ptr<void>(std::move(self->takings_)));
                                        self->env_.render();
                                      });
                                      self->env_.render();
                                    }),
                            t("shift.viewTakings")),
                     button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Danger, frame::ButtonSize::Small)),
                            testId("shift-end"),
                            onClick("shifts.end", r.till,
                                    [self, figures = f] {
                                      // The handler holds its own copy of the figures, because
                                      // cards_, where `f` points, may be rebuilt before the click
                                      // arrives.
                                      self->endDialog_ = std::make_unique<EndShiftDialog>(
                                          self->env_, figures,
                                          [self] {
                                            if (self->endDialog_)
                                              self->retired_.push_back(std::shared_ptr<void>(std::move(self->endDialog_)));
                                            self->env_.render();
                                          },
                                          [self] { self->refreshAfterShiftChange(); });
                                      self->env_.render();
                                    }),
                            t("shift.endShift"))));
  }
  ReportGrid grid(f, AmountStyle::Money);
  // The amounts are taken as they stand in the record; nothing is added up here, not even the
  // expected drawer.
  grid.amount("shifts.srcTickets", f.ticketTotalMinor)
      .amount("shifts.srcSubscriptions", f.subscriptionTotalMinor)
      .amount("shifts.srcSubWindow", f.subscriptionWindowMinor, false, true)
      .moduleCharges()
      .amount("shifts.openingFloat", f.openingFloatMinor)
      .amount("shifts.cashTaken", f.cashTotalMinor)
      .amount("shifts.cashAdded", f.cashAddedMinor)
      .amount("shifts.cashRemoved", f.cashRemovedMinor)
      .amount("shifts.expectedDrawer", f.expectedDrawerMinor, true);
  box.addChild(grid.take());

  Element log = div(cls("shift-activity"), testId("shift-activity"));
  const booth::EventList* events = activity_.data();
  // An error is shown only when there is nothing to list. If an earlier answer is present, its
  // rows stay and the failure is not mentioned.
  if (!events && activity_.error()) {
    log.addChild(p(cls("tone-red"), role("alert"), activity_.error()->message));
  } else if (!events) {
    log.addChild(p(cls("loading"), t("common.loading")));
  } else if (events->events.empty()) {
    log.addChild(p(cls("tone-muted"), t("shifts.noActivity")));
  } else {
    // eventsShown_ grows in whole pages and may exceed the list, so it is cut to the number of
    // events: 300 wanted of 250 gives 250.
    const std::size_t shown = std::min(eventsShown_, events->events.size());
    for (std::size_t i = 0; i < shown; ++i) {
      const auto& e = events->events[i];
      // Entries are references that may be empty; an empty one gets no row but still counts
      // towards the page.
      if (!e) continue;
      // The row is built again only when the event reference under this key changes, so a log that
      // is read repeatedly does not rebuild rows that stayed the same.
      log.addChild(eventMemo_("shift-event-" + e->id, e, [&] {
        return booth::eventRow(*e, [self, e] { self->eventDetail_.open(*e); }, "shiftLog.open");
      }));
    }
    if (shown < events->events.size()) {
      log.addChild(frame::showMoreButton("shifts.moreActivity", shown, events->events.size(), [self, shown] {
        // Computed from the captured `shown`, not from the field, so running the same handler
        // twice still adds a single page.
        self->eventsShown_ = shown + kEventsAtOnce;
        self->env_.render();
      }));
    }
  }
  box.addChild(std::move(log));
  return box;
}

Element ShiftsView::render() const {
  const ShiftHistory* h = history();
  const bool everyone = h && h->everyone;
  Element head = div(cls("shifts-head"), h2(cls("view-title"), t(everyone ? "shifts.title" : "shifts.myTitle")));
  for (const auto& [till, b] : startButtons_) head.addChild(b->render());

  Element view = div(cls("shifts-view"), testId("shifts-view"), std::move(head), filters(h));
  // Shown above the list and not instead of it: the cards of the last answer remain visible below.
  if (history_.error()) {
    view.addChild(p(cls("tone-red"), role("alert"), testId("shifts-load-failed"), t("shifts.loadFailed")));
  }
  const auto& list = cards_;
  const ShiftRecord* chosen = selected(list);
  Element column = div(cls("shifts-list"), testId("shifts-list"));
  // An empty list means "none" only once some answer exists. Without one it is still loading,
  // unless the read failed, and then the message above is enough.
  if (list.empty() && h) {
    column.addChild(p(cls("tone-muted"), testId("shifts-none"), t("shifts.none")));
  } else if (list.empty() && !history_.error()) {
    column.addChild(p(cls("loading"), t("common.loading")));
  }
  // Day number of the current moment, used only for comparison: when it changes, cards whose text
  // says "Today" or "Yesterday" are drawn again.
  const std::int64_t day = frame::dayDifference(0, env_.clock.nowMs());
  const bool several = multiTill();
  const std::size_t shown = std::min(shown_, list.size());
  for (std::size_t i = 0; i < shown; ++i) {
    const ShiftRecord& r = list[i];
    // Compared by id, so the first card is also marked when it is selected merely by default.
    const bool on = chosen && chosen->id == r.id;
    column.addChild(cardMemo_("shift-card-" + r.id, CardDeps{r, everyone, on, several, day},
                              [&] { return card(r, everyone, on); }));
  }
  if (shown < list.size()) {
    auto* self = forHandlers(this);
    column.addChild(frame::showMoreButton("shifts.more", shown, list.size(), [self, shown] {
      // Sets a fixed target, 50 + 50 = 100 from the first page, so a scroll and a click on the
      // same button do not add two pages.
      self->shown_ = shown + kCardsAtOnce;
      self->env_.render();
    }));
  }
  Element right = chosen ? detail(*chosen, everyone) : p(cls("tone-muted"), testId("shifts-select"), t("shifts.selectAShift"));
  view.addChild(div(cls("shifts-columns"), std::move(column), div(cls("shifts-detail-column"), std::move(right))));
  if (endDialog_) view.addChild(endDialog_->render());
  if (takings_) view.addChild(takings_->render());
  view.addChild(eventDetail_.render());
  return view;
}

}  // namespace cash
