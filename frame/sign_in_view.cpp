/*
 * Runs the sign-in card from typed text to a signed-in user. The input handlers copy each field
 * into a member, submit sends both, and the answer becomes either an error text or a user handed
 * to the callback. render builds the card from those members alone, so submit asks for a new
 * render after changing what the card shows.
 */
#include "frame/sign_in_view.hpp"

#include "frame/elements.hpp"
#include "frame/translation.hpp"

namespace frame {

using namespace ui;

SignInView::SignInView(Env& env, std::function<void(core::SessionUser)> onSignedIn)
    : env_(env), onSignedIn_(std::move(onSignedIn)) {}

void SignInView::shown() { env_.effect("focus", "signin-username"); }

// Checks the same conditions as the button's disabled state, because a submit event can arrive
// without the button, and busy_ keeps a second one from sending another request.
void SignInView::submit() {
  if (busy_ || username_.empty() || password_.empty()) return;
  busy_ = true;
  error_.reset();
  core::auth::signIn(env_.api, username_, password_, life_.wrap([this](core::ApiResult r) {
    busy_ = false;
    if (!r.ok()) {
      // Both fields keep their values here, so the user can correct one and try again.
      error_ = r.error->message;
      env_.render();
      return;
    }
    // A successful answer still has to parse as a user before anyone is signed in.
    auto user = core::SessionUser::fromJson(r.value);
    if (!user) {
      error_ = "/api/auth/login: the answer is not a user";
      env_.render();
      return;
    }
    // The view's own state is reset before the user is handed over, so no member is touched after
    // the callback.
    password_.clear();
    ++passwordRevision_;
    onSignedIn_(std::move(*user));
  }));
  env_.render();
}

Element SignInView::render() const {
  auto* self = forHandlers(this);
  bool canSubmit = !busy_ && !username_.empty() && !password_.empty();
  return div(
      cls("connect-screen"),
      form(cls("connect-card signin-card"), attr("novalidate", ""), onSubmit("signin.submit", [self] { self->submit(); }),
           h1(cls("connect-title"), t("auth.title")),
           label(cls("label"), htmlFor("signin-username"), t("auth.username")),
           input(id("signin-username"), cls("input"), type("text"), name("username"), attr("autocomplete", "username"),
                 attr("autocapitalize", "off"), attr("spellcheck", "false"), value(username_),
                 onInput("signin.username", [self](const std::string& v) { self->username_ = v; })),
           label(cls("label"), htmlFor("signin-password"), t("auth.password")),
           // The password lives only in this view's memory until it is sent; the page keeps what
           // is typed and is never sent it back.
           input(id("signin-password"), cls("input"), type("password"), name("password"),
                 attr("autocomplete", "current-password"), secretValue(passwordRevision_),
                 onInput("signin.password", [self](const std::string& v) { self->password_ = v; })),
           error_ ? p(id("signin-error"), cls("msg-err"), role("alert"), *error_) : nothing(),
           div(cls("connect-actions"),
               button(id("signin-submit"), type("submit"), cls(buttonClass(ButtonKind::Primary)), disabled(!canSubmit),
                      busy_ ? t("auth.signingIn") : t("auth.signIn")))));
}

}  // namespace frame
