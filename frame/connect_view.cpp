/*
 * Lets an address be typed, probed and then stored, with each step unlocking the next. Typing
 * fills text_ and clears result_; test() starts an asynchronous probe whose callback fills
 * result_; save() runs only on a passing result and ends by handing the address to onConnected_.
 * render() builds the whole element tree from these fields, and its handlers lead back into test()
 * and save().
 */
#include "frame/connect_view.hpp"

#include <exception>

#include "frame/elements.hpp"
#include "frame/translation.hpp"

namespace frame {

using namespace ui;

ConnectView::ConnectView(Env& env, std::function<void(const std::string&)> onConnected)
    : env_(env), onConnected_(std::move(onConnected)) {}

ConnectView::~ConnectView() {
  *alive_ = false;
  // The flag is cleared first, so a callback that still runs during or after the cancel returns
  // before touching this object.
  if (probing_) env_.address.cancelTest(probe_);
}

void ConnectView::shown() { env_.effect("focus", "connect-address"); }

bool ConnectView::canTest() const {
  return !core::normalizeServerAddress(text_).empty() && !probing_ && !saving_;
}

// Each edit drops result_, so a passing result here speaks for the text now in the field. Through
// canTest(), a running probe or save also blocks saving.
bool ConnectView::canSave() const { return canTest() && result_ && result_->ok; }

void ConnectView::test() {
  if (!canTest()) return;
  probing_ = true;
  // The raw text is kept, not the normalized address, so even an added blank makes the answer
  // stale.
  probedText_ = text_;
  std::weak_ptr<bool> alive = alive_;
  probe_ = env_.address.testBackendUrl(core::normalizeServerAddress(text_), [this, alive](core::ServerTestResult r) {
    // This has to come before any member access, since `this` may be gone by now; `alive` is the
    // lambda's own copy.
    if (alive.expired() || !*alive.lock()) return;
    // Cleared for a stale answer too, or Test would stay disabled.
    probing_ = false;
    // A result belongs to the text that was probed; typing since then made it stale.
    if (text_ == probedText_) result_ = std::move(r);
    env_.render();
  });
  env_.render();
}

void ConnectView::save() {
  // A click can still arrive from a page drawn before the last edit, when Save was enabled.
  if (!canSave()) return;
  saving_ = true;
  const std::string address = core::normalizeServerAddress(text_);
  try {
    env_.address.saveBackendUrl(address);
  } catch (const std::exception& ex) {
    // The view stays as it was; the failure goes to the log, not to the screen.
    saving_ = false;
    if (env_.reportFailure) env_.reportFailure("window_error", ex.what());
    env_.render();
    return;
  }
  saving_ = false;
  // No member is used after this call, which may lead on to another screen.
  onConnected_(core::stripOneTrailingSlash(address));
}

Element ConnectView::render() const {
  // render() is const, but the handlers change the view, so they get their own pointer.
  auto* self = forHandlers(this);
  Element message = nothing();
  if (result_) {
    if (result_->ok) {
      message = p(id("connect-result"), cls("msg-ok"), role("status"), t("connect.testOk"));
    } else if (result_->reason == "unreachable") {
      std::string m = t("connect.testUnreachable");
      // A detail of "Connection refused" is appended as " (Connection refused)"; an empty one adds
      // no brackets.
      if (!result_->detail.empty()) m += " (" + result_->detail + ")";
      message = p(id("connect-result"), cls("msg-err"), role("alert"), m);
    } else {
      message = p(id("connect-result"), cls("msg-err"), role("alert"), t("connect.testBadResponse"));
    }
  }
  return div(
      cls("connect-screen"),
      form(cls("connect-card"), attr("novalidate", ""), onSubmit("connect.submit", [self] { self->test(); }),
           h1(cls("connect-title"), t("connect.title")), p(cls("connect-hint"), t("connect.hint")),
           label(cls("label"), htmlFor("connect-address"), t("connect.serverAddress")),
           input(id("connect-address"), cls("input"), type("text"), name("serverAddress"), value(text_),
                 placeholder("192.168.1.50:3000"), plainEntry(),
                 onInput("connect.address",
                         [self](const std::string& v) {
                           self->text_ = v;
                           self->result_.reset();
                         })),
           std::move(message),
           div(cls("connect-actions"),
               button(id("connect-test"), type("submit"), cls(buttonClass(ButtonKind::Plain)), disabled(!canTest()),
                      probing_ ? t("connect.testing") : t("connect.test")),
               button(id("connect-save"), type("button"), cls(buttonClass(ButtonKind::Primary)),
                      disabled(!canSave()), onClick("connect.save", [self] { self->save(); }),
                      saving_ ? t("connect.saving") : t("connect.save")))));
}

}  // namespace frame
