/*
 * Draws the wash operator's screen and turns its events into requests to the server. sync() starts
 * the list watches and the one read of the offer. render() is const and builds the whole tree from
 * the members, so a handler changes members and then calls env_.render() to make the change
 * visible. Each order action sets its busy flag, clears the message line, renders, sends its
 * request, and clears the flag in the callback before rendering again. The lists are not edited
 * locally: a successful action invalidates the cached reads and the new rows come with the next
 * answer.
 */
#include "wash/wash_view.hpp"

#include <cmath>
#include <set>

#include "core/text.hpp"
#include "frame/elements.hpp"
#include "frame/format.hpp"
#include "frame/snapshot_url.hpp"
#include "frame/translation.hpp"
#include "wash/wash_queries.hpp"
#include "wash/wash_requests.hpp"

namespace wash {

using namespace ui;
using frame::arg;
using frame::t;

namespace {

// Shown where a price, plate, class or pay place is absent. It is also the label of the empty
// option in both choosers, whose value is "" and not the dash.
const std::string kDash = "—";

// Zero is an amount and is formatted as one; only an absent value gives the dash.
std::string money(const std::optional<std::int64_t>& minor, const std::string& currency) {
  return minor ? frame::formatMoney(*minor, currency) : kDash;
}

// Only the exact value "booth" gives the booth text; any other value, an empty one included, reads
// as the bay.
std::string payAtText(const std::string& payAt) {
  return t(payAt == "booth" ? "wash.payAtBooth" : "wash.payAtBay");
}

// A class outside the known set is shown as the server spelled it, so no text key is built from an
// unknown word: "suv" is translated while "tank" stays "tank".
std::string classText(const std::string& bodyType) {
  return isVehicleClass(bodyType) ? t("vehicleClass." + bodyType) : bodyType;
}

// A selection box of the active items of the offer, "—" first.
Element chooser(const char* fieldId, const std::string& labelKey, const std::vector<WashOffer::Item>& items,
                const std::string& chosen, const Decorator& onChosen) {
  // A chosen id that is not among the items, for instance because the offer has not arrived, shows
  // as the dash. The view keeps that id all the same; only the box falls back.
  bool known = false;
  for (const auto& item : items) known = known || item.id == chosen;
  // The choice is written twice, as the value of the box and as the selected mark on one option.
  // Both are derived from `known`, so they have to change together.
  Element box = select(id(fieldId), cls("input"), testId(fieldId), attr("value", known ? chosen : ""),
                       onChosen,
                       option(attr("value", ""), when(!known, attr("selected", "")), kDash));
  for (const auto& item : items)
    box.addChild(option(attr("value", item.id), when(known && item.id == chosen, attr("selected", "")), item.name));
  // The box is finished here and moved into its label, so options must be added before this line.
  return label(cls("field"), span(cls("lv-label"), t(labelKey)), std::move(box));
}

}  // namespace

// Nothing is requested here; reading starts with sync(). The toggle is bound to the same till that
// sync() passes to shift_, so the button and the payment check speak of one shift.
WashView::WashView(frame::Env& env) : env_(env), toggle_(env, cash::kWashTill) {}

// Repeated calls do not open a second watch or read the offer twice: the lists are guarded by
// active() and the offer by offerRequested_.
void WashView::sync() {
  toggle_.sync();
  shift_.start(env_.cache, env_.api, cash::kWashTill);
  if (!open_.active()) open_ = env_.cache.watch(openOrdersQuery(env_.api));
  if (!finished_.active()) finished_ = env_.cache.watch(finishedOrdersQuery(env_.api));
  if (!offerRequested_) loadOffer();
}

// ---- actions ------------------------------------------------------------------------------------

void WashView::loadOffer() {
  // Set before the request leaves and not when it is answered, so a sync() in between sends no
  // second one. It stays set after a failure too, which means the offer is not asked for again by
  // this view.
  offerRequested_ = true;
  // The callback holds a raw `this`, so it is handed over through life_, a member that ends with
  // the view. The other requests here do the same.
  fetchWashOffer(env_.api, life_.wrap([this](core::ApiResult r) {
                   if (r.ok()) {
                     offer_ = WashOffer::fromJson(r.value);
                   } else {
                     // r.error is read only in the branch where the result is not ok; every
                     // callback here keeps to that.
                     message_ = r.error->message;
                   }
                   env_.render();
                 }));
}

void WashView::editTicket(const std::string& text) {
  // Kept exactly as typed; trimming is done where the text is used. ticketRevision_ is left alone
  // because the field already holds this text, unlike in create(), which empties it from code.
  ticket_ = text;
  // An answer for what stood in the field before is of no use any more.
  ++lookupGeneration_;
  // Dropping the lookup also switches the create button off, so an order cannot be made for the
  // session of the ticket that stood here before.
  lookup_.reset();
  // The outdated answer returns early in lookUp() without touching looking_. Without this line the
  // lookup button would stay off after an edit made during a lookup.
  looking_ = false;
  env_.render();
}

void WashView::lookUp() {
  const std::string ticket = core::trimSpace(ticket_);
  // Checked before anything is changed, so a second submit during a lookup leaves the message and
  // the running request as they are.
  if (looking_) return;
  message_.reset();
  // A blank ticket sends nothing, but the old message has been cleared and that still has to be
  // drawn.
  if (ticket.empty()) {
    env_.render();
    return;
  }
  // The callback keeps its own copy of the count. With one edit the count is 1, the lookup makes
  // it 2 and a further edit 3, so the answer carrying 2 no longer matches and is dropped.
  const std::uint64_t generation = ++lookupGeneration_;
  looking_ = true;
  lookup_.reset();
  env_.render();
  lookupWashSession(env_.api, ticket, life_.wrap([this, generation](core::ApiResult r) {
                      // Has to come before looking_ is cleared: a newer lookup may be running, and
                      // that flag then belongs to it.
                      if (generation != lookupGeneration_) return;
                      looking_ = false;
                      if (r.ok()) {
                        lookup_ = WashSessionLookup::fromJson(r.value);
                        // The suggestion is taken only if the loaded offer has that category.
                        // Otherwise the earlier choice stays, as it does when there is no
                        // suggestion. The service is never changed by a lookup.
                        if (lookup_->suggestedCategoryId && offer_ && offer_->category(*lookup_->suggestedCategoryId))
                          categoryId_ = *lookup_->suggestedCategoryId;
                      } else {
                        // lookup_ was emptied before sending, so after a failure no session is
                        // shown beside the message.
                        message_ = r.error->message;
                      }
                      env_.render();
                    }));
}

// Empty means there is nothing to sell yet or at all: no offer, an unfinished choice, an id the
// offer does not have, or a pair without a price. choices() tells the last case from the others.
std::optional<std::int64_t> WashView::chosenPrice() const {
  if (!offer_ || categoryId_.empty() || serviceId_.empty()) return std::nullopt;
  // Both ids are checked against the offer itself, so a price entry alone does not make a pair
  // sellable.
  if (!offer_->category(categoryId_) || !offer_->service(serviceId_)) return std::nullopt;
  return offer_->priceOf(categoryId_, serviceId_);
}

// The offer's currency comes first and the looked-up session's second; with neither the result is
// empty and the amount is formatted without a known currency.
std::string WashView::priceCurrency() const {
  if (offer_ && offer_->currency) return *offer_->currency;
  if (lookup_ && lookup_->currency) return *lookup_->currency;
  return {};
}

// Decides both whether the button is on and whether create() sends. An order already open on the
// ticket is not part of it; lookupBox() only warns about that.
bool WashView::canCreate() const {
  return lookup_ && lookup_->found && lookup_->open && !lookup_->identity.empty() && chosenPrice().has_value() &&
         !creating_;
}

void WashView::create() {
  // Checked again because a click can arrive from a page drawn before the button was switched off.
  // Past this line lookup_ is known to hold a value, which the call below depends on.
  if (!canCreate()) return;
  creating_ = true;
  message_.reset();
  env_.render();
  // The identity comes from the lookup's answer and not from the typed text; the two can differ,
  // as with a typed "t 1/2" that the server knows as "T-0001/B".
  createWashOrder(env_.api, lookup_->identity, categoryId_, serviceId_, life_.wrap([this](core::ApiResult r) {
                    creating_ = false;
                    if (r.ok()) {
                      message_ = t("wash.created");
                      lookup_.reset();
                      // The category and service are kept for the next car; only the ticket and
                      // its lookup are cleared.
                      ticket_.clear();
                      // The text now differs from what the operator typed, and the new revision is
                      // what tells the field to take it over.
                      ++ticketRevision_;
                      // The operator may have started another lookup while the order was being
                      // created. Moving the count on and clearing looking_ keeps its answer from
                      // filling the emptied form.
                      ++lookupGeneration_;
                      looking_ = false;
                      invalidateAfterOrderAction(env_.cache);
                    } else {
                      message_ = r.error->message;
                    }
                    env_.render();
                  }));
}

// The caller clears its own busy flag first, because the render at the end is what shows the
// buttons as on again.
void WashView::actionDone(const core::ApiResult& r) {
  if (r.ok()) {
    invalidateAfterOrderAction(env_.cache);
  } else {
    message_ = r.error->message;
  }
  env_.render();
}

void WashView::markDone(const std::string& id) {
  // One flag serves all rows, so while one order is being marked a click on another row's button
  // is ignored as well. An empty id cannot name an order and is refused.
  if (marking_ || id.empty()) return;
  marking_ = true;
  message_.reset();
  env_.render();
  markWashDone(env_.api, id, life_.wrap([this](core::ApiResult r) {
                 marking_ = false;
                 actionDone(r);
               }));
}

void WashView::pay(const std::string& id, const std::string& tender) {
  // The shift is checked here as well as in the row, since a click can come from a page drawn
  // while the shift was still held.
  if (paying_ || id.empty() || !shift_.state().isMine) return;
  paying_ = true;
  message_.reset();
  env_.render();
  payWashOrder(env_.api, id, tender, life_.wrap([this](core::ApiResult r) {
                 paying_ = false;
                 actionDone(r);
               }));
}

// voidFor_ holds one id, so opening the form on a second row closes it on the first. The reason
// starts empty each time, and the new revision makes the field show that.
void WashView::openVoid(const std::string& id) {
  if (id.empty()) return;
  voidFor_ = id;
  voidReason_.clear();
  ++voidRevision_;
  env_.render();
}

// Closes the form only; a void request already sent goes on, and its answer then finds no form to
// close.
void WashView::closeVoid() {
  voidFor_.reset();
  voidReason_.clear();
  ++voidRevision_;
  env_.render();
}

void WashView::confirmVoid() {
  const std::string reason = core::trimSpace(voidReason_);
  // A reason of nothing but spaces counts as none. The form must be open, because its id is read
  // next.
  if (voiding_ || !voidFor_ || reason.empty()) return;
  // Copied because the form can be closed or moved to another order before the answer comes.
  const std::string id = *voidFor_;
  voiding_ = true;
  message_.reset();
  env_.render();
  voidWashOrder(env_.api, id, reason, life_.wrap([this, id](core::ApiResult r) {
                  voiding_ = false;
                  // Only the form this request came from is closed. If the void of o1 succeeds
                  // after the form was moved to o2, the reason being typed for o2 stays. After a
                  // failure the form keeps its text for another try.
                  if (r.ok() && voidFor_ == id) {
                    voidFor_.reset();
                    voidReason_.clear();
                    ++voidRevision_;
                  }
                  actionDone(r);
                }));
}

// ---- rendering ----------------------------------------------------------------------------------

Element WashView::render() const {
  return div(cls("wash-view"), testId("wash-view"), tillBar(), intakeCard(), queueCard());
}

Element WashView::tillBar() const {
  const cash::TillShiftState s = shift_.state();
  Element top = div(cls("wash-till-row"), span(cls("tone-muted wash-till-title"), t("wash.tillTitle")), toggle_.render());
  // The drawer is left out until the till's status has been read, instead of showing a dash.
  if (s.status) {
    // The till's own currency is preferred; the offer's is used if that is absent or empty.
    std::string currency = s.status->currency.value_or("");
    if (currency.empty() && offer_ && offer_->currency) currency = *offer_->currency;
    top.addChild(span(cls("wash-drawer"), testId("wash-drawer"), span(cls("lv-label"), t("wash.drawerNow")), text(" "),
                      strong(cls("num"), money(s.status->drawerMinor, currency))));
  }
  // "?" takes the place of the holder's name when another operator has the shift but no name came
  // with it.
  const std::string hint = s.blockedByOther ? t("wash.tillOtherHint", {arg("operator", s.heldBy.value_or("?"))})
                                            : t("wash.tillHint");
  return div(cls("wash-till"), testId("wash-till"), std::move(top),
             p(cls("hint wash-till-hint"), testId("wash-till-hint"), hint));
}

Element WashView::intakeCard() const {
  // Rendering is const while the handlers call methods that change the view, so they need the
  // non-const pointer obtained here.
  auto* self = forHandlers(this);
  const bool blank = core::trimSpace(ticket_).empty();
  Element body = div(cls("wash-intake-body"));
  body.addChild(form(cls("wash-lookup"), onSubmit("wash.lookup", [self] { self->lookUp(); }),
                     input(id("wash-ticket"), cls("input mono"), testId("wash-ticket"), type("text"), plainEntry(),
                           autofocus(), ariaLabel(t("wash.ticketPh")), placeholder(t("wash.ticketPh")),
                           value(ticket_, ticketRevision_),
                           onInput("wash.ticket", [self](const std::string& v) { self->editTicket(v); })),
                     button(type("submit"), cls(frame::buttonClass(frame::ButtonKind::Primary)), testId("wash-lookup"),
                            disabled(blank || looking_), t("wash.lookup"))));
  // "Not found" is tested before "closed", because an unknown ticket can also be reported as not
  // open and should then read as not found.
  if (lookup_) {
    if (!lookup_->found) {
      body.addChild(p(cls("tone-red"), role("alert"), testId("wash-lookup-result"), t("wash.notFound")));
    } else if (!lookup_->open) {
      body.addChild(p(cls("tone-red"), role("alert"), testId("wash-lookup-result"), t("wash.closed")));
    } else {
      body.addChild(lookupBox(*lookup_));
    }
  }
  body.addChild(choices());
  body.addChild(div(cls("form-actions"),
                    button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Go)), testId("wash-create"),
                           disabled(!canCreate()), onClick("wash.create", [self] { self->create(); }),
                           t("wash.create"))));
  // One line serves the offer, the lookup and the order actions, so the latest outcome replaces
  // the one before.
  if (message_) body.addChild(p(cls("tone-muted wash-message"), role("status"), testId("wash-message"), *message_));
  return frame::panel(t("wash.intake"), nothing(), std::move(body)) | cls("wash-intake") | testId("wash-intake");
}

// Called only for a session that was found and is open. Each line after the plate appears only if
// the answer has something for it.
Element WashView::lookupBox(const WashSessionLookup& l) const {
  Element box = div(cls("wash-found"), testId("wash-found"),
                    div(cls("wash-found-line"), span(cls("lv-label"), t("wash.ticket")), text(" "),
                        span(cls("mono"), testId("wash-found-ticket"), l.identity)),
                    div(cls("wash-found-line"), span(cls("lv-label"), t("wash.plate")), text(" "),
                        span(cls("mono"), testId("wash-found-plate"), l.plate.value_or(kDash))));
  if (l.vision) {
    const WashVision& v = *l.vision;
    Element line = div(cls("wash-found-line wash-vision"), testId("wash-vision"), span(cls("lv-label"), t("wash.visionSaw")),
                       text(" "));
    if (v.snapshotId) {
      line.addChild(img(cls("wash-thumb"), testId("wash-thumb"), src(frame::snapshotImageUrl(*v.snapshotId)),
                        attr("alt", v.bodyType ? classText(*v.bodyType) : std::string("snapshot")),
                        attr("loading", "lazy")));
      line.addChild(text(" "));
    }
    line.addChild(span(testId("wash-vision-class"), v.bodyType ? classText(*v.bodyType) : kDash));
    // The confidence is a fraction: 0.874 becomes 87.4 and is rounded to 87%. Without a confidence
    // no number is shown.
    if (v.confidence) line.addChild(span(cls("num"), " " + std::to_string(std::lround(*v.confidence * 100)) + "%"));
    line.addChild(text(" "));
    if (l.suggestedCategoryId) {
      // The category's name comes from the offer. If the offer is not loaded or lacks that id, the
      // raw id is shown, so the operator still sees what was suggested.
      const WashOffer::Item* c = offer_ ? offer_->category(*l.suggestedCategoryId) : nullptr;
      line.addChild(span(cls("tone-amber"), testId("wash-vision-category"),
                         "→ " + (c ? c->name : *l.suggestedCategoryId)));
    } else {
      line.addChild(span(cls("tone-muted"), testId("wash-vision-category"), t("wash.visionUnmapped")));
    }
    box.addChild(std::move(line));
  }
  if (l.enteredAt) {
    box.addChild(div(cls("wash-found-line"), span(cls("lv-label"), t("wash.enteredAt")), text(" "),
                     span(cls("num"), frame::formatRelativeDateTime(*l.enteredAt, false, env_.clock.nowMs()))));
  }
  if (l.hasOpenOrder)
    box.addChild(p(cls("tone-amber"), role("alert"), testId("wash-already-open"), t("wash.alreadyOpen")));
  return box;
}

Element WashView::choices() const {
  auto* self = forHandlers(this);
  // An empty list that outlives the references bound to it below. Both sides of each choice are
  // then existing vectors and none is copied.
  static const std::vector<WashOffer::Item> kNone;
  const auto& categories = offer_ ? offer_->categories : kNone;
  const auto& services = offer_ ? offer_->services : kNone;
  std::string price = kDash;
  bool noPrice = false;
  // There are three outcomes: a price, a note that the complete pair has no price, and the dash
  // while a choice is still open.
  if (auto minor = chosenPrice()) {
    price = frame::formatMoney(*minor, priceCurrency());
  } else if (offer_ && offer_->category(categoryId_) && offer_->service(serviceId_)) {
    noPrice = true;
  }
  std::string payAt = kDash;
  if (offer_ && offer_->payAt) payAt = payAtText(*offer_->payAt);
  return div(cls("wash-choices"),
             chooser("wash-category", "wash.category", categories, categoryId_,
                     onChange("wash.categoryChoice",
                              [self](const std::string& v) {
                                // The price and the create button both depend on the choice, hence
                                // the render after storing it.
                                self->categoryId_ = v;
                                self->env_.render();
                              })),
             chooser("wash-service", "wash.service", services, serviceId_,
                     onChange("wash.serviceChoice",
                              [self](const std::string& v) {
                                self->serviceId_ = v;
                                self->env_.render();
                              })),
             frame::labelValueRow(t("wash.price"),
                                  noPrice ? span(cls("tone-amber"), testId("wash-price"), t("wash.noPrice"))
                                          : span(cls("num"), testId("wash-price"), price)),
             frame::labelValueRow(t("wash.payAt"), span(testId("wash-pay-at"), payAt)));
}

Element WashView::queueCard() const {
  auto* self = forHandlers(this);
  // Reads the open orders only; the finished list keeps to its own interval.
  Element refresh = button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                           testId("wash-refresh"), onClick("wash.refresh", [self] { self->open_.refetch(); }), "↻");
  Element body = div(cls("wash-queue-body"));

  const std::vector<WashOrder>* open = open_.data();
  // The error is looked at only while there is no data at all, so rows once read stay on screen
  // when a later read fails.
  if (!open) {
    if (open_.error()) {
      body.addChild(p(cls("tone-red"), role("alert"), testId("wash-queue-empty"), open_.error()->message));
    } else {
      body.addChild(p(cls("loading"), testId("wash-queue-empty"), t("common.loading")));
    }
  } else if (open->empty()) {
    body.addChild(p(cls("tone-muted"), testId("wash-queue-empty"), t("wash.empty")));
  } else {
    const bool holds = shift_.state().isMine;
    const bool blank = core::trimSpace(voidReason_).empty();
    Element rows = tbody();
    std::set<std::string> keys;
    for (std::size_t i = 0; i < open->size(); ++i) {
      const WashOrder& o = (*open)[i];
      std::string key = "wash-open-" + o.id;
      // Keys must be unique within the table. Two orders with the id o1 get "wash-open-o1" and
      // "wash-open-#1"; an order without an id goes by its position too.
      if (o.id.empty() || !keys.insert(key).second) key = "wash-open-#" + std::to_string(i);
      // Only what the row's own buttons show: a row is built again only when that changes.
      RowState s;
      // A row without an id shows no buttons, so it keeps the default state and is not affected by
      // any action.
      if (!o.id.empty()) {
        s.marking = o.status == "open" && marking_;
        // The busy and shift flags are passed on only to rows that show the pay buttons; a payment
        // under way leaves the state of a paid row unchanged.
        const bool payable = o.payAt == "bay" && !o.paid();
        s.paying = payable && paying_;
        s.holdsShift = payable && holds;
        s.voidOpen = !o.paid() && voidFor_ == o.id;
        // Typing state goes only to the row with the open form. The text itself is not part of
        // RowState; the revision marks when the field has to take over a new text.
        if (s.voidOpen) {
          s.voiding = voiding_;
          s.voidReasonBlank = blank;
          s.voidRevision = voidRevision_;
        }
      }
      // The order and the row state are what is compared. If queueRow() starts to depend on
      // something else, that has to go into RowState or the row will not follow it.
      rows.addChild(openRows_(key, {o, s}, [&] { return queueRow(o, s); }));
    }
    body.addChild(table(cls("wash-table"), testId("wash-queue"),
                        thead(tr(th(t("wash.time")), th(t("wash.ticket")), th(t("wash.plate")), th(t("wash.what")),
                                 th(cls("right"), t("wash.price")), th(t("wash.payAt")), th(t("wash.status")), th())),
                        std::move(rows)));
  }

  body.addChild(h3(cls("section-title wash-finished-title"), t("wash.finished")));
  const std::vector<WashOrder>* done = finished_.data();
  if (!done) {
    if (finished_.error()) {
      body.addChild(p(cls("tone-red"), role("alert"), testId("wash-finished-empty"), finished_.error()->message));
    } else {
      body.addChild(p(cls("loading"), testId("wash-finished-empty"), t("common.loading")));
    }
  } else if (done->empty()) {
    body.addChild(p(cls("tone-muted"), testId("wash-finished-empty"), t("wash.finishedEmpty")));
  } else {
    Element rows = tbody();
    std::set<std::string> keys;
    for (std::size_t i = 0; i < done->size(); ++i) {
      const WashOrder& o = (*done)[i];
      std::string key = "wash-done-" + o.id;
      if (o.id.empty() || !keys.insert(key).second) key = "wash-done-#" + std::to_string(i);
      // A finished row has no buttons, so the order alone decides whether it is built again.
      rows.addChild(finishedRows_(key, o, [&] { return finishedRow(o); }));
    }
    body.addChild(table(cls("wash-table tone-muted"), testId("wash-finished"),
                        thead(tr(th(t("wash.time")), th(t("wash.ticket")), th(t("wash.plate")), th(t("wash.what")),
                                 th(cls("right"), t("wash.price")), th(t("wash.payAt")), th(t("wash.status")),
                                 th(t("wash.by")))),
                        std::move(rows)));
  }
  return frame::panel(t("wash.queue"), std::move(refresh), std::move(body)) | cls("wash-queue") | testId("wash-queue-card");
}

Element WashView::queueRow(const WashOrder& o, const RowState& s) const {
  auto* self = forHandlers(this);
  // Work and payment are two separate facts: an order can be in progress and paid, or done and
  // unpaid. Any status other than "done" reads as in progress.
  Element status = td(testId("wash-row-status"),
                      span(cls(o.status == "done" ? "tone-green" : "tone-amber"),
                           t(o.status == "done" ? "wash.statusDone" : "wash.statusOpen")),
                      text(" · "),
                      span(cls(o.paid() ? "tone-green" : "tone-muted"), t(o.paid() ? "wash.paid" : "wash.unpaid")));
  Element actions = td(cls("right wash-actions"), testId("wash-row-actions"));
  if (!o.id.empty()) {
    Element buttons = div(cls("btn-row"));
    // The handlers outlive this call and the reference to the order, so they capture a copy of the
    // id.
    const std::string id = o.id;
    if (o.status == "open") {
      buttons.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary, frame::ButtonSize::Small)),
                              testId("wash-done"), disabled(s.marking),
                              onClick("wash.done", id, [self, id] { self->markDone(id); }), t("wash.done")));
    }
    if (o.payAt == "bay" && !o.paid()) {
      // Both pay buttons go off together. The hint as title is given only when the shift is the
      // reason, not while a payment is running.
      const bool off = s.paying || !s.holdsShift;
      buttons.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Pay, frame::ButtonSize::Small)),
                              testId("wash-pay-cash"), disabled(off), when(!s.holdsShift, title(t("wash.tillHint"))),
                              onClick("wash.payCash", id, [self, id] { self->pay(id, "cash"); }), t("wash.payCash")));
      buttons.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Pay, frame::ButtonSize::Small)),
                              testId("wash-pay-card"), disabled(off), when(!s.holdsShift, title(t("wash.tillHint"))),
                              onClick("wash.payCard", id, [self, id] { self->pay(id, "card"); }), t("wash.payCard")));
    }
    if (!o.paid()) {
      buttons.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                              testId("wash-void-open"), onClick("wash.voidOpen", id, [self, id] { self->openVoid(id); }),
                              t("wash.void")));
    }
    actions.addChild(std::move(buttons));
    if (s.voidOpen && !o.paid()) {
      actions.addChild(div(
          cls("wash-void"), testId("wash-void"),
          input(cls("input input-small"), type("text"), testId("wash-void-reason"), ariaLabel(t("wash.voidReason")),
                placeholder(t("wash.voidReason")), autofocus(), value(voidReason_, s.voidRevision),
                onInput("wash.voidReason", [self](const std::string& v) {
                  // Read before the new text is stored. A render is needed only when the reason
                  // turns blank or stops being blank: "" to "a" renders, "a" to "ab" does not, as
                  // just the confirm button depends on it.
                  const bool wasBlank = core::trimSpace(self->voidReason_).empty();
                  self->voidReason_ = v;
                  if (wasBlank != core::trimSpace(v).empty()) self->env_.render();
                })),
          button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Danger, frame::ButtonSize::Small)),
                 testId("wash-void-confirm"), disabled(s.voiding || s.voidReasonBlank),
                 onClick("wash.voidConfirm", [self] { self->confirmVoid(); }), t("wash.void")),
          button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Plain, frame::ButtonSize::Small)),
                 testId("wash-void-cancel"), onClick("wash.voidCancel", [self] { self->closeVoid(); }),
                 t("subs.cancel"))));
    }
  }
  return tr(testId("wash-row"), td(cls("num"), frame::formatTimeOfDay(o.createdAt.value_or(""))),
            td(cls("mono"), testId("wash-row-ticket"), o.identity.empty() ? kDash : o.identity),
            td(cls("mono"), o.plate.value_or(kDash)), td(o.categoryName + " · " + o.serviceName),
            td(cls("num right"), money(o.priceMinor, o.currency.value_or(""))), td(payAtText(o.payAt)),
            std::move(status), std::move(actions));
}

Element WashView::finishedRow(const WashOrder& o) const {
  // The time the wash was done wins over the time of payment, and that over the creation time.
  // value_or makes the whole expression a temporary string, whose life the reference extends to
  // the end of the function.
  const std::string& at = o.doneAt ? *o.doneAt : o.paidAt ? *o.paidAt : o.createdAt.value_or("");
  Element status = td(testId("wash-row-status"));
  // For a void this is who voided it; otherwise who took the payment, or failing that who marked
  // the wash done. With none known the cell stays empty.
  std::optional<std::string> by;
  if (o.status == "void") {
    status.addChild(span(cls("tone-red"), t("wash.voided")));
    if (o.voidReason) {
      status.addChild(text(" · "));
      status.addChild(span(cls("wash-void-reason"), *o.voidReason));
    }
    by = o.voidBy;
  } else {
    // Every status other than "void" is worded as done and paid; the tender is added only when it
    // is one of the two known ones.
    std::string line = t("wash.statusDone") + " · " + t("wash.paid");
    if (o.tender == "card") line += " (" + t("wash.card") + ")";
    if (o.tender == "cash") line += " (" + t("wash.cash") + ")";
    status.addChild(span(cls("tone-green"), line));
    by = o.paidBy ? o.paidBy : o.doneBy;
  }
  return tr(testId("wash-finished-row"), td(cls("num"), frame::formatTimeOfDay(at)),
            td(cls("mono"), o.identity.empty() ? kDash : o.identity), td(cls("mono"), o.plate.value_or(kDash)),
            td(o.categoryName + " · " + o.serviceName), td(cls("num right"), money(o.priceMinor, o.currency.value_or(""))),
            td(payAtText(o.payAt)), std::move(status), td(testId("wash-row-by"), by.value_or("")));
}

}  // namespace wash
