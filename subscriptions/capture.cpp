// Reading an RF card at one of the site's readers into a credential row of the register's dialog.
// The capture belongs to the register, not to the dialog: closing the dialog does not stop it, and
// a card read goes into the row of whatever form is open then.
#include "frame/elements.hpp"
#include "frame/translation.hpp"
#include "subscriptions/register_texts.hpp"
#include "subscriptions/subscription_requests.hpp"
#include "subscriptions/subscriptions_view.hpp"

namespace subscriptions {

using namespace ui;
using frame::arg;
using frame::t;

void SubscriptionsView::readCard(std::size_t index) {
  if (capture_ || readersFor_ || !form_ || index >= form_->credentials.size()) return;
  message_.reset();
  readersFor_ = index;
  const std::uint64_t generation = ++captureGeneration_;
  fetchCaptureReaders(env_.api, lifetime_.wrap([this, generation](core::ApiResult r) {
    if (generation != captureGeneration_) return;
    const std::optional<std::size_t> row = readersFor_;
    readersFor_.reset();
    if (!r.ok()) {
      fail(r);
    } else {
      readers_ = readersOf(r.value);
      capture_ = CaptureState{row, CaptureState::Phase::Pick, {}};
    }
    env_.render();
  }));
  env_.render();
}

void SubscriptionsView::arm(const CaptureReader& reader) {
  if (!capture_ || capture_->phase != CaptureState::Phase::Pick || arming_ || !reader.id) return;
  arming_ = true;
  const std::uint64_t generation = captureGeneration_;
  armCapture(env_.api, reader.idValue, lifetime_.wrap([this, generation](core::ApiResult r) {
    arming_ = false;
    if (generation != captureGeneration_ || !capture_) return;  // cancelled meanwhile
    if (!r.ok()) {
      fail(r);
      endCapture();  // nothing is armed: no cancel request
    } else {
      capture_->phase = CaptureState::Phase::Waiting;
      capture_->status = "subs.captureWaiting";
      startPolling();
    }
    env_.render();
  }));
  env_.render();
}

void SubscriptionsView::startPolling() {
  stopPolling();
  polling_ = true;
  pollTimer_ = env_.clock.schedule(kPollMs, lifetime_.wrap([this] {
    pollTimer_ = 0;
    poll();
  }));
}

void SubscriptionsView::stopPolling() {
  polling_ = false;
  if (pollTimer_) env_.clock.cancel(pollTimer_);
  pollTimer_ = 0;
}

void SubscriptionsView::poll() {
  if (!polling_ || !capture_) return;
  // The next tick comes whether or not this poll has been answered.
  pollTimer_ = env_.clock.schedule(kPollMs, lifetime_.wrap([this] {
    pollTimer_ = 0;
    poll();
  }));
  const std::uint64_t generation = captureGeneration_;
  pollCapture(env_.api, lifetime_.wrap([this, generation](core::ApiResult r) {
    // An answer after the capture ended (read, timed out or cancelled) is not acted on.
    if (generation != captureGeneration_ || !capture_ || !polling_ || !r.ok()) return;
    const CaptureStatus status = CaptureStatus::fromJson(r.value);
    switch (status.kind) {
      case CaptureStatus::Kind::Captured: {
        stopPolling();
        // Only into a card row that is still there: a removed row, or one changed to a QR code,
        // keeps what it holds.
        const auto at = capture_->credIndex;
        if (form_ && at && *at < form_->credentials.size() && form_->credentials[*at].kind == "rf") {
          form_->credentials[*at].value = status.value;
          if (*at < credRevs_.size()) credRevs_[*at] = ++revisions_;
        }
        cancelCapture(env_.api, [](core::ApiResult) {});  // releases the reader
        endCapture();
        message_ = Message{t("subs.captured", {arg("value", status.value)}), true};
        break;
      }
      case CaptureStatus::Kind::Expired:
      case CaptureStatus::Kind::Idle:
        stopPolling();
        capture_->status = "subs.captureTimeout";
        break;
      case CaptureStatus::Kind::Waiting:
        return;
    }
    env_.render();
  }));
}

void SubscriptionsView::cancelCaptureNow() {
  if (!capture_) return;
  stopPolling();
  cancelCapture(env_.api, [](core::ApiResult) {});  // its failures change nothing
  endCapture();
  env_.render();
}

void SubscriptionsView::endCapture() {
  stopPolling();
  capture_.reset();
  arming_ = false;
  ++captureGeneration_;
}

Element SubscriptionsView::capturePanel() const {
  if (!capture_) return nothing();
  auto* self = forHandlers(this);
  Element panel = div(cls("subs-capture"), testId("subs-capture"));
  if (capture_->phase == CaptureState::Phase::Pick) {
    panel.addChild(p(t("subs.captureChooseReader")));
    if (readers_.empty()) panel.addChild(p(cls("tone-red"), testId("subs-capture-none"), t("subs.captureNoReaders")));
    Element buttons = div(cls("subs-readers"));
    for (std::size_t i = 0; i < readers_.size(); ++i) {
      const CaptureReader& reader = readers_[i];
      const std::string n = std::to_string(i);
      buttons.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary, frame::ButtonSize::Small)),
                              testId("subs-reader-" + n), disabled(arming_ || !reader.id),
                              onClick("subs.captureArm", n, [self, reader] { self->arm(reader); }), readerLabel(reader)));
    }
    panel.addChild(std::move(buttons));
  } else {
    panel.addChild(p(role("status"), testId("subs-capture-status"),
                     t(capture_->status.empty() ? "subs.captureWaiting" : capture_->status)));
  }
  panel.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                        testId("subs-capture-cancel"), onClick("subs.captureCancel", [self] { self->cancelCaptureNow(); }),
                        t("subs.cancel")));
  return panel;
}

}  // namespace subscriptions
