/*
 * Shows the signed-in user's account form and password form, and sends each to the server on its
 * own. Typing goes through the input handlers into the view's strings, a click sends those
 * strings, and the answer sets a result line and asks for a render. Each form has its own busy
 * flag, which blocks a second request while one is open, and its own revision number, which makes
 * the inputs take the view's text again.
 */
#include "frame/profile_view.hpp"

#include "core/session.hpp"
#include "frame/elements.hpp"
#include "frame/session_state.hpp"
#include "frame/translation.hpp"

namespace frame {

using namespace ui;

namespace {
constexpr std::size_t kMinPasswordLength = 8;

// Characters, not bytes: "ë" is one.
std::size_t charCount(const std::string& s) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped. "ë" is C3 AB: C3 & C0 gives
  // C0 and counts, AB & C0 gives 80 and does not.
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

Element resultLine(const std::string& idText, const std::optional<std::string>& text, bool ok) {
  if (!text) return nothing();
  return span(id(idText), cls(ok ? "msg-ok" : "msg-err"), role(ok ? "status" : "alert"), *text);
}
}  // namespace

ProfileView::ProfileView(Env& env) : env_(env) { resetFromUser(); }

// A missing user or field becomes an empty string. The new revision is what makes the inputs drop
// typed text for these values, so it must go up with each reset.
void ProfileView::resetFromUser() {
  const auto& u = env_.session.user();
  fullName_ = u && u->fullName ? *u->fullName : "";
  email_ = u && u->email ? *u->email : "";
  ++rev_;
}

void ProfileView::saveProfile() {
  // The button is disabled while a save is open, but an event can still arrive; this check keeps
  // it to one request.
  if (savingProfile_) return;
  savingProfile_ = true;
  profileLine_.reset();
  core::auth::saveProfile(env_.api, fullName_, email_, life_.wrap([this](core::ApiResult r) {
    savingProfile_ = false;
    if (!r.ok()) {
      profileLine_ = Line{false, r.error->message};
    } else if (auto user = core::SessionUser::fromJson(r.value)) {
      // Keep the token the request layer holds; the answer replaces the rest.
      env_.session.setUser(std::move(*user));
      // Must follow setUser, as it reads the session: the fields then show the server's spelling
      // of the name and email, not what was typed.
      resetFromUser();
      profileLine_ = Line{true, t("profile.profileSaved")};
    } else {
      profileLine_ = Line{false, "/api/auth/profile: the answer is not a user"};
    }
    env_.render();
  }));
  env_.render();
}

void ProfileView::changePassword() {
  if (savingPassword_ || current_.empty() || next_.empty() || confirm_.empty()) return;
  passwordLine_.reset();
  // Length comes before match, so "1234567" against "7654321" is reported as too short. Neither
  // message costs a request.
  if (charCount(next_) < kMinPasswordLength) {
    passwordLine_ = Line{false, t("profile.passwordTooShort", {arg("min", static_cast<int>(kMinPasswordLength))})};
    return;
  }
  if (next_ != confirm_) {
    passwordLine_ = Line{false, t("profile.passwordsDontMatch")};
    return;
  }
  savingPassword_ = true;
  core::auth::changePassword(env_.api, current_, next_, life_.wrap([this](core::ApiResult r) {
    savingPassword_ = false;
    if (r.ok()) {
      // Empty strings turn the button off, and the new revision empties the inputs on screen; one
      // without the other would leave the two out of step. After a failure neither happens, so the
      // typed text stays for another try.
      current_.clear();
      next_.clear();
      confirm_.clear();
      ++passwordRev_;
      passwordLine_ = Line{true, t("profile.passwordChanged")};
    } else {
      passwordLine_ = Line{false, r.error->message};
    }
    env_.render();
  }));
}

Element ProfileView::render() const {
  // render() is const while the handlers must change the view, so they go through the pointer that
  // forHandlers gives.
  auto* self = forHandlers(this);
  const auto& u = env_.session.user();
  auto field = [](const char* fieldId, const std::string& labelText, Element control) {
    return div(cls("field"), label(cls("label"), htmlFor(fieldId), labelText), std::move(control));
  };
  Element account = panel(
      t("profile.accountSection"), nothing(),
      div(labelValueRow(t("profile.username"), u ? u->username : t("common.none")),
          labelValueRow(t("profile.role"), u && !u->roleName.empty() ? u->roleName : t("common.none")),
          field("profile-fullname", t("profile.fullName"),
                input(id("profile-fullname"), cls("input"), type("text"), value(fullName_, rev_),
                      placeholder(t("profile.fullNamePh")),
                      onInput("profile.fullName", [self](const std::string& v) { self->fullName_ = v; }))),
          field("profile-email", t("profile.email"),
                input(id("profile-email"), cls("input"), type("email"), value(email_, rev_), plainEntry(),
                      placeholder(t("profile.emailPh")), onInput("profile.email", [self](const std::string& v) { self->email_ = v; }))),
          div(cls("form-actions"),
              button(id("profile-save"), type("button"), cls(buttonClass(ButtonKind::Primary)), disabled(savingProfile_),
                     onClick("profile.save", [self] { self->saveProfile(); }), savingProfile_ ? spinner() : nothing(),
                     t("profile.saveProfile")),
              resultLine("profile-result", profileLine_ ? std::optional(profileLine_->text) : std::nullopt,
                         profileLine_ && profileLine_->ok))));

  // The same conditions as the first check in changePassword(). Length and match are left out, so
  // the button stays usable and a click can explain what is wrong.
  bool canChange = !savingPassword_ && !current_.empty() && !next_.empty() && !confirm_.empty();
  // The page keeps what is typed; a new revision (after a change went through) empties it.
  auto secret = [this](const char* fieldId, std::string& target, const char* autocomplete) {
    return input(id(fieldId), cls("input"), type("password"), attr("autocomplete", autocomplete),
                 secretValue(passwordRev_), onInput(std::string("profile.") + fieldId, [&target](const std::string& v) { target = v; }));
  };
  Element password = panel(
      t("profile.passwordSection"), nothing(),
      div(field("profile-current-password", t("profile.currentPassword"),
                secret("profile-current-password", self->current_, "current-password")),
          field("profile-new-password", t("profile.newPassword"), secret("profile-new-password", self->next_, "new-password")),
          field("profile-confirm-password", t("profile.confirmPassword"),
                secret("profile-confirm-password", self->confirm_, "new-password")),
          div(cls("form-actions"),
              button(id("profile-change-password"), type("button"), cls(buttonClass(ButtonKind::Primary)),
                     disabled(!canChange), onClick("profile.changePassword", [self] { self->changePassword(); }),
                     savingPassword_ ? spinner() : nothing(), t("profile.changePassword")),
              resultLine("password-result", passwordLine_ ? std::optional(passwordLine_->text) : std::nullopt,
                         passwordLine_ && passwordLine_->ok))));

  return div(cls("view profile-view"), h1(cls("view-title"), t("profile.title")), div(cls("profile-grid"), std::move(account), std::move(password)));
}

}  // namespace frame
