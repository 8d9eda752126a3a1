/*
 * Builds the account dialog from a draft and turns that draft into one create or update request.
 * Input handlers write into the draft and ask for a new render, which also works out again whether
 * saving is allowed. A save goes through canSave, tells the owner it has started, and reports back
 * through saved or failed. The form keeps no error text itself: the owner gets the message and
 * passes it to render.
 */
#include "admin/user_form.hpp"

#include "admin/user_requests.hpp"
#include "core/text.hpp"
#include "frame/elements.hpp"
#include "frame/translation.hpp"

namespace admin {

using namespace ui;
using frame::t;

// An edited account fills the draft, and its role is looked up by id. If no role in the list
// matches, the draft has none and canSave refuses until one is chosen. A new account starts on the
// first role.
UserForm::UserForm(frame::Env& env, std::optional<UserRecord> user, std::vector<RoleRecord> roles, Callbacks callbacks,
                   long long& revisions)
    : env_(env),
      user_(std::move(user)),
      roles_(std::move(roles)),
      callbacks_(std::move(callbacks)),
      revisions_(revisions),
      passwordRev_(++revisions) {
  if (user_) {
    draft_.username = user_->username;
    draft_.fullName = user_->fullName;
    draft_.phone = user_->phone;
    draft_.email = user_->email;
    draft_.address = user_->address;
    // The check on roleId matters: two empty optionals compare equal, so an account without a role
    // would otherwise match a role without an id.
    for (std::size_t i = 0; i < roles_.size() && user_->roleId; ++i) {
      if (roles_[i].id == user_->roleId) {
        draft_.role = i;
        break;
      }
    }
  } else if (!roles_.empty()) {
    draft_.role = 0;
  }
}

UserForm::~UserForm() { forgetSecret(draft_.password); }

// Both steps are needed: the first clears the draft, and the new revision makes the next render
// empty the field on the page.
void UserForm::forgetPassword() {
  forgetSecret(draft_.password);
  passwordRev_ = ++revisions_;
}

// Decides both whether the button is enabled and whether save goes on. The password counts only
// when adding.
bool UserForm::canSave() const {
  if (saving_ || core::trimSpace(draft_.username).empty()) return false;
  // A role without an id cannot be sent, so it blocks saving even when it is the chosen one.
  if (!draft_.role || *draft_.role >= roles_.size() || !roles_[*draft_.role].id) return false;
  if (user_ && !user_->id) return false;
  return user_ || passwordLongEnough(draft_.password);
}

// Enter and the button both end here. As canSave is false while saving_ is set, a second call
// during a request sends nothing.
void UserForm::save() {
  if (!canSave()) return;
  saving_ = true;
  if (callbacks_.started) callbacks_.started();
  // Only the username is trimmed. The role goes out as idValue, not as the text id used for
  // matching.
  UserBody body{core::trimSpace(draft_.username), roles_[*draft_.role].idValue, draft_.fullName,
                draft_.phone, draft_.email, draft_.address};
  // The callback uses the form through this, so lifetime_ wraps it to tie it to the form's life.
  auto done = lifetime_.wrap([this](core::ApiResult r) {
    saving_ = false;
    if (r.ok()) {
      // The password is forgotten before the owner hears of the success, and nothing of the form
      // is used after saved.
      forgetPassword();
      if (callbacks_.saved) callbacks_.saved();
      return;
    }
    // What was typed stays for another try.
    if (callbacks_.failed) callbacks_.failed(r.error->message.empty() ? std::string("?") : r.error->message);
    env_.render();
  });
  if (user_) {
    updateUser(env_.api, *user_->id, body, std::move(done));
  } else {
    createUser(env_.api, body, draft_.password, std::move(done));
  }
  env_.render();
}

Element UserForm::render(const std::optional<std::string>& error) const {
  auto* self = forHandlers(this);
  // Serves the cancel button and the dialog's own closing. The check sits in here because only the
  // button is disabled during a save.
  auto close = [self] {
    if (self->saving_) return;
    self->forgetPassword();
    if (self->callbacks_.close) self->callbacks_.close();
  };
  auto field = [](const char* fieldId, const std::string& labelText, Element control) {
    return div(cls("field"), label(cls("label"), htmlFor(fieldId), labelText), std::move(control));
  };
  // The member pointer lets one handler serve all the text fields; the event name comes from the
  // id, such as "userForm.user-phone".
  auto textField = [&](const char* fieldId, const char* labelKey, const std::string& shown, const char* kind,
                       std::string UserDraft::*member) {
    return field(fieldId, t(labelKey),
                 input(id(fieldId), cls("input"), type(kind), value(shown), disabled(saving_),
                       onInput(std::string("userForm.") + fieldId, [self, member](const std::string& v) {
                         self->draft_.*member = v;
                         self->env_.render();
                       })));
  };
  Element roleSelect = select(id("user-role"), cls("input"), disabled(saving_),
                              onChange("userForm.role", [self](const std::string& v) {
                                // The value is a position in roles_, read digit by digit: "12"
                                // gives 1, then 1 * 10 + 2 = 12. Other characters, an empty value
                                // or a position past the end leave the choice as it was.
                                std::size_t i = 0;
                                for (char c : v) {
                                  if (c < '0' || c > '9') return;
                                  i = i * 10 + static_cast<std::size_t>(c - '0');
                                }
                                if (v.empty() || i >= self->roles_.size()) return;
                                self->draft_.role = i;
                                self->env_.render();
                              }));
  // The empty choice is offered only until a role is chosen.
  if (!draft_.role) roleSelect.addChild(option(attr("value", ""), attr("selected", ""), t("common.none")));
  for (std::size_t i = 0; i < roles_.size(); ++i) {
    // Skipped roles keep their number: if role 1 of three has no id, the options carry 0 and 2,
    // which still fit roles_.
    if (!roles_[i].id) continue;
    roleSelect.addChild(option(attr("value", std::to_string(i)), when(draft_.role == i, attr("selected", "")), roles_[i].name));
  }
  Element first = div(cls("field-row"), textField("user-username", "users.username", draft_.username, "text", &UserDraft::username));
  if (adding()) {
    first.addChild(field("user-password", t("users.password"),
                         input(id("user-password"), cls("input"), type("password"), attr("autocomplete", "new-password"),
                               secretValue(passwordRev_), disabled(saving_),
                               onInput("userForm.password", [self](const std::string& v) {
                                 // Overwrites the old text first, since an assignment alone may
                                 // release or leave its bytes as they are.
                                 forgetSecret(self->draft_.password);
                                 self->draft_.password = v;
                                 self->env_.render();
                               }))));
  }
  first.addChild(field("user-role", t("users.role"), std::move(roleSelect)));
  Element body = form(
      cls("user-form"), onSubmit("userForm.save", [self] { self->save(); }), std::move(first),
      adding() ? p(cls("hint tone-muted"), t("users.passwordHint")) : nothing(),
      h3(cls("section-title"), t("users.detailsSection")),
      textField("user-fullname", "users.fullName", draft_.fullName, "text", &UserDraft::fullName),
      textField("user-phone", "users.phone", draft_.phone, "tel", &UserDraft::phone),
      textField("user-email", "users.email", draft_.email, "email", &UserDraft::email),
      textField("user-address", "users.address", draft_.address, "text", &UserDraft::address),
      error ? div(cls("error-box"), role("alert"), testId("user-form-error"), *error) : nothing(),
      div(cls("dialog-actions"),
          button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost)), disabled(saving_),
                 onClick("userForm.cancel", close), t("common.cancel")),
          button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary)), testId("user-save"),
                 disabled(!canSave()), attr("aria-busy", saving_ ? "true" : "false"),
                 onClick("userForm.saveClick", [self] { self->save(); }), saving_ ? frame::spinner() : nothing(),
                 t("common.save"))));
  return frame::modalDialog({"user-form", t(adding() ? "users.new" : "users.editTitle"), frame::DialogWidth::Normal, close},
                            std::move(body));
}

}  // namespace admin
