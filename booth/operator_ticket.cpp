/*
 * Takes a hand-issued entry ticket from question to result. ask() sets asking_, confirm() trades
 * it for running_ and sends the request, and the answer clears running_ and passes its text to
 * show(), which keeps it until a timer on env_.clock removes it. Each change of state is followed
 * by env_.render(), and dialog() and message() build their elements from that state.
 */
#include "booth/operator_ticket.hpp"

#include "booth/booth_queries.hpp"
#include "booth/booth_requests.hpp"
#include "frame/elements.hpp"
#include "frame/translation.hpp"

namespace booth {

using namespace ui;
using frame::t;

OperatorTicket::OperatorTicket(frame::Env& env) : env_(env) {}

OperatorTicket::~OperatorTicket() {
  // The timer's callback captures this, so it must not outlive the object.
  if (expiry_) env_.clock.cancel(expiry_);
}

void OperatorTicket::ask() {
  if (running_ || asking_) return;
  asking_ = true;
  env_.effect("dialogOpen", kDialogId);
  env_.render();
}

void OperatorTicket::decline() {
  if (!asking_) return;
  asking_ = false;
  env_.effect("dialogClose");
  env_.render();
}

void OperatorTicket::confirm() {
  if (!asking_ || running_) return;
  asking_ = false;
  running_ = true;
  env_.effect("dialogClose");
  env_.render();
  issueEntryTicket(env_.api, life_.wrap([this](core::ApiResult r) {
    // Cleared on failure too, so the operator can ask again.
    running_ = false;
    if (r.ok()) {
      invalidateAfterTicketMove(env_.cache);
      show({true, ticketIdOf(r.value)});
    } else {
      show({false, r.error->message});
    }
  }));
}

void OperatorTicket::show(Message m) {
  message_ = std::move(m);
  // The older message's timer would otherwise remove the new message early.
  if (expiry_) env_.clock.cancel(expiry_);
  expiry_ = env_.clock.schedule(kMessageMs, [this] {
    // The timer has fired, so a zero id tells show() and the destructor that there is nothing to
    // cancel.
    expiry_ = 0;
    message_.reset();
    env_.render();
  });
  env_.render();
}

Element OperatorTicket::message() const {
  Element box = div(cls("booth-issue-message"), testId("issue-message"));
  if (message_) {
    if (message_->ok) {
      box.addChild(span(cls("msg-ok"), role("status"), t("booth.issueEntryOk", {frame::arg("ticket", message_->text)})));
    } else {
      box.addChild(span(cls("msg-err"), role("alert"), message_->text));
    }
  }
  return box;
}

Element OperatorTicket::dialog() const {
  if (!asking_) return nothing();
  auto* self = forHandlers(this);
  return frame::confirmDialog({.id = kDialogId,
                               .title = t("booth.issueEntry"),
                               .question = t("booth.issueEntryConfirm"),
                               .yesLabel = t("booth.issueEntry"),
                               .yesKind = frame::ButtonKind::Go,
                               .busy = running_,
                               .onYes = [self] { self->confirm(); },
                               .onNo = [self] { self->decline(); },
                               .yesAction = "issueEntry.yes",
                               .noAction = "issueEntry.no"});
}

}  // namespace booth
