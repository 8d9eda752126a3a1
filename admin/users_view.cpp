/*
 * Draws the staff account table and runs the actions on it: add, edit, password, role and delete.
 * sync() takes the two cached queries and squares half-finished actions with the list they now
 * hold; render() builds the elements from that state. Handlers in the cells call back into the
 * view, which marks the action as running, sends the request and asks for a render when it starts
 * and when it is answered. busy() joins those marks and is checked before a request starts here. A
 * saved form, a taken role or a deletion invalidates the cached list, so rows change by being read
 * again, not by editing local records.
 */
#include "admin/users_view.hpp"

#include "admin/role_requests.hpp"
#include "admin/user_requests.hpp"
#include "frame/elements.hpp"
#include "frame/session_state.hpp"
#include "frame/translation.hpp"

namespace admin {

using namespace ui;
using frame::arg;
using frame::t;

namespace {
// Reads an option's value back as an index. Only one to nine digits pass, so the largest result,
// 999999999, fits in 32 bits and the sum cannot overflow; a sign, a letter or the blank value of
// the "none" option gives nullopt. "12" runs through 0, 1, 12.
std::optional<std::size_t> indexOf(const std::string& v) {
  if (v.empty() || v.size() > 9) return std::nullopt;
  std::size_t i = 0;
  for (char c : v) {
    if (c < '0' || c > '9') return std::nullopt;
    i = i * 10 + static_cast<std::size_t>(c - '0');
  }
  return i;
}

// The first role with the account's role id.
std::optional<std::size_t> roleIndexOf(const UserRecord& user, const RolesAnswer* roles) {
  // An account without a role id has to stop here: in the loop it would compare equal to a listed
  // role that has no id either.
  if (!roles || !user.roleId) return std::nullopt;
  for (std::size_t i = 0; i < roles->roles.size(); ++i) {
    if (roles->roles[i].id == user.roleId) return i;
  }
  return std::nullopt;
}
}  // namespace

UsersView::UsersView(frame::Env& env) : env_(env) {}

// A password typed but not sent is wiped while the entry still exists.
UsersView::~UsersView() {
  if (password_) forgetSecret(password_->typed);
}

// An open dialog or password entry counts only while it saves. A role change whose request has
// ended and which merely waits for the list does not count, so the other actions are free again by
// then.
bool UsersView::busy() const {
  return (form_ && form_->saving()) || (password_ && password_->saving) || (roleChange_ && roleChange_->running) ||
         deleteRunning_;
}

void UsersView::sync() {
  // This frees the dialog that closeForm() set aside, at a point where none of its callbacks is
  // running.
  retired_.reset();
  if (!users_.active()) users_ = env_.cache.watch(usersQuery(env_.api));
  if (!roles_.active()) roles_ = env_.cache.watch(rolesQuery(env_.api));
  const UsersAnswer* users = users_.data();
  // A password entry belongs to one account at one row: when the list moved it, the entry goes.
  if (password_ && !password_->saving) {
    // Row and id must both match. If the account above is deleted and this one slides from row 1
    // to row 0, its entry goes although it is still listed. An entry being saved is left alone,
    // since its answer still has to find it.
    const bool there = users && password_->row < users->users.size() && users->users[password_->row].id == password_->userId;
    if (!there) closePassword();
  }
  // A role change that went through shows the chosen role until the list is read again; then the
  // list's role, whatever the server made of it.
  if (roleChange_ && !roleChange_->running &&
      (users_.version() != roleChange_->listVersion || !users_.fetching())) {
    // A version other than the noted one means the list has changed; no fetch running means there
    // is nothing left to wait for. Either ends the wait.
    const UserRecord* now = users && roleChange_->row < users->users.size() ? &users->users[roleChange_->row] : nullptr;
    // The revision rises only if the select must now show something else than the choice, for
    // example when role 2 was chosen and the list says 1, or when the row is gone.
    if (!now || roleIndexOf(*now, roles_.data()) != roleChange_->roleIndex) ++roleRev_;
    roleChange_.reset();
  }
}

// A failure without a message still shows as "?", because render() draws the box only when error_
// is set.
void UsersView::fail(const core::ApiResult& r) {
  error_ = r.error && !r.error->message.empty() ? r.error->message : std::string("?");
}

// Without a user the dialog is for a new account, and then at least one role must exist to give
// it. Editing goes ahead with an empty role list, but not before the list has loaded.
void UsersView::openForm(std::optional<UserRecord> user) {
  if (busy() || form_) return;
  const RolesAnswer* roles = roles_.data();
  if (!roles) return;
  if (!user && roles->roles.empty()) return;
  error_.reset();
  UserForm::Callbacks callbacks;
  callbacks.saved = [this] {
    invalidateAfterUserChange(env_.cache);
    closeForm();
  };
  callbacks.failed = [this](const std::string& message) {
    error_ = message;
    env_.render();
  };
  callbacks.started = [this] { error_.reset(); };
  callbacks.close = [this] { closeForm(); };
  form_ = std::make_unique<UserForm>(env_, std::move(user), roles->roles, std::move(callbacks), formRevisions_);
  env_.effect("focus", "user-username");
  env_.render();
}

// The form can call this from its own callback, and destroying it there would destroy the code
// being run. It is moved aside instead, and its password is forgotten at once without waiting for
// sync().
void UsersView::closeForm() {
  if (form_) {
    form_->forgetPassword();
    retired_ = std::move(form_);
  }
  env_.render();
}

// One entry is open at a time, so opening a second one closes and wipes the first. The row is kept
// beside the id because with the id alone two rows carrying the same id would both show the field.
void UsersView::openPassword(const UserRecord& user, std::size_t row) {
  if (busy() || !user.id) return;
  if (password_) closePassword();
  password_ = PasswordEntry{*user.id, row, {}, false};
  env_.effect("focus", "user-new-password");
  env_.render();
}

void UsersView::closePassword() {
  if (!password_ || password_->saving) return;
  forgetSecret(password_->typed);
  password_.reset();
  // The revision is part of what a row is compared by and is passed to the field, so a field
  // opened later does not count as the old one.
  ++passwordRev_;
  env_.render();
}

// Save and Enter both end here. Enter does not go through the disabled button, so length and
// busy() are checked again; the second click of a double click finds busy() true.
void UsersView::savePassword() {
  if (busy() || !password_ || !passwordLongEnough(password_->typed)) return;
  error_.reset();
  password_->saving = true;
  setUserPassword(env_.api, password_->userId, password_->typed, lifetime_.wrap([this](core::ApiResult r) {
    if (!password_) return;
    // This has to come before closePassword(), which refuses an entry that is still saving.
    password_->saving = false;
    if (r.ok()) {
      closePassword();
    } else {
      fail(r);  // the entry stays, with what was typed, and takes the focus again
      env_.effect("focus", "user-new-password");
    }
    env_.render();
  }));
  env_.render();
}

void UsersView::changeRole(const UserRecord& user, std::size_t roleIndex) {
  const RolesAnswer* roles = roles_.data();
  // roleCell() does not offer roles without an id, and one that arrives anyway is refused, as
  // there would be nothing to send.
  if (!roles || !user.id || roleIndex >= roles->roles.size() || !roles->roles[roleIndex].id) return;
  const UsersAnswer* users = users_.data();
  std::size_t row = 0;
  if (users) {
    // The handler carries a copy of the account, not its row, so whole records are compared.
    // Without a match, row ends at the list's size, where sync() finds no account and drops the
    // choice.
    for (; row < users->users.size() && !(users->users[row] == user); ++row) {
    }
  }
  // The browser has already moved the select when this event arrives, so a plain return, as in the
  // other actions, would leave the refused choice on screen.
  if (busy()) {
    ++roleRev_;  // the select goes back to what it showed
    env_.render();
    return;
  }
  error_.reset();
  // The list version stays 0 until the request succeeds; sync() does not look at it while running
  // is true.
  roleChange_ = RoleChange{*user.id, row, roleIndex, true, 0};
  changeUserRole(env_.api, *user.id, roles->roles[roleIndex].idValue, lifetime_.wrap([this](core::ApiResult r) {
    if (!roleChange_) return;
    if (r.ok()) {
      roleChange_->running = false;
      // The version is noted before the invalidation, so the list read because of it counts as a
      // different one and ends the wait in sync().
      roleChange_->listVersion = users_.version();
      invalidateAfterUserChange(env_.cache);
    } else {
      // The list is not invalidated here; the select falls back to the role it already holds.
      roleChange_.reset();
      ++roleRev_;
      fail(r);
    }
    env_.render();
  }));
  env_.render();
}

void UsersView::askDelete(const UserRecord& user) {
  if (busy() || !user.id) return;
  deleting_ = user;
  env_.render();
}

// The id comes from the copy askDelete() made, so the account asked about is the one deleted even
// if the rows have moved since.
void UsersView::confirmDelete() {
  if (busy() || !deleting_ || !deleting_->id) return;
  error_.reset();
  deleteRunning_ = true;
  deleteUser(env_.api, *deleting_->id, lifetime_.wrap([this](core::ApiResult r) {
    deleteRunning_ = false;
    // The question closes on either outcome; a refusal shows in the view's error box.
    deleting_.reset();
    if (r.ok()) {
      invalidateAfterUserChange(env_.cache);
    } else {
      fail(r);
    }
    env_.render();
  }));
  env_.render();
}

Element UsersView::roleCell(const UserRecord& user, std::size_t index, const RolesAnswer* roles) const {
  // Plain text stands in when the user may not update, the roles are not loaded or the account has
  // no id to send a change to.
  if (!env_.session.can("user:update") || !roles || !user.id) {
    return td(cls("user-role"), user.roleName);
  }
  auto* self = forHandlers(this);
  std::optional<std::size_t> shown = roleIndexOf(user, roles);
  const bool mine = roleChange_ && roleChange_->userId == *user.id && roleChange_->row == index;
  // Without this the select would jump back to the former role between the answer and the new
  // list.
  if (mine) shown = roleChange_->roleIndex;
  const std::string shownValue = shown ? std::to_string(*shown) : std::string();
  Element choice = select(cls("input input-small"), testId("user-role-" + std::to_string(index)),
                          ariaLabel(t("users.role")), value(shownValue, roleRev_), disabled(mine && roleChange_->running),
                          onChange("users.role." + std::to_string(index), [self, user](const std::string& v) {
                            if (auto i = indexOf(v)) self->changeRole(user, *i);
                          }));
  // With no option marked as selected the browser would show the first role, as if the account
  // held it.
  if (!shown) choice.addChild(option(attr("value", ""), attr("selected", ""), t("common.none")));
  for (std::size_t i = 0; i < roles->roles.size(); ++i) {
    // Skipping leaves a gap and does not renumber: if role 1 has no id, the values are 0 and 2 and
    // still index the full list in changeRole().
    if (!roles->roles[i].id) continue;
    choice.addChild(option(attr("value", std::to_string(i)), when(shown == i, attr("selected", "")), roles->roles[i].name));
  }
  return td(cls("user-role"), std::move(choice));
}

Element UsersView::actionsCell(const UserRecord& user, std::size_t index) const {
  auto* self = forHandlers(this);
  const std::string key = std::to_string(index);
  Element cell = td(cls("user-actions"));
  if (!user.id) return cell;
  const bool entryHere = password_ && password_->userId == *user.id && password_->row == index;
  if (env_.session.can("user:update")) {
    if (entryHere) {
      const bool saving = password_->saving;
      cell.addChild(form(cls("password-entry"), onSubmit("users.passwordSubmit", [self] { self->savePassword(); }),
                         input(id("user-new-password"), cls("input input-small"), type("password"),
                               attr("autocomplete", "new-password"), placeholder(t("users.newPassword")),
                               ariaLabel(t("users.newPassword")), secretValue(passwordRev_), disabled(saving),
                               onInput("users.password", [self](const std::string& v) {
                                 // Input that arrives after the request has started is dropped, so
                                 // a refusal leaves exactly the text that was sent.
                                 if (!self->password_ || self->password_->saving) return;
                                 // Assigning alone could leave the former text in a released
                                 // buffer or behind a shorter new one.
                                 forgetSecret(self->password_->typed);
                                 self->password_->typed = v;
                                 self->env_.render();
                               })),
                         button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary, frame::ButtonSize::Small)),
                                testId("user-password-save"),
                                disabled(saving || busy() || !passwordLongEnough(password_->typed)),
                                attr("aria-busy", saving ? "true" : "false"),
                                onClick("users.passwordSave", [self] { self->savePassword(); }),
                                saving ? frame::spinner() : nothing(), t("common.save")),
                         button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                                testId("user-password-close"), ariaLabel(t("common.close")), disabled(saving),
                                onClick("users.passwordClose", [self] { self->closePassword(); }), "✕")));
    } else {
      cell.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                           disabled(busy()), onClick("users.edit", key, [self, user] { self->openForm(user); }),
                           t("users.edit")));
      cell.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                           disabled(busy()), onClick("users.resetPassword", key, [self, user, index] { self->openPassword(user, index); }),
                           t("users.resetPassword")));
    }
  }
  // Delete stays beside an open password entry, while Edit and Reset password give way to it.
  if (env_.session.can("user:delete")) {
    cell.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Danger, frame::ButtonSize::Small)),
                         disabled(busy()), onClick("users.delete", key, [self, user] { self->askDelete(user); }),
                         t("users.delete")));
  }
  return cell;
}

// State of the view that roleCell() or actionsCell() reads must be compared here, or a change to
// it leaves the old row on the page. The typed text enters only as "long enough", so the eighth
// character rebuilds the row and the ninth does not.
UsersView::RowDeps UsersView::rowDeps(const UserRecord& user, std::size_t index) const {
  RowDeps d;
  d.rolesVersion = roles_.version();
  d.canUpdate = env_.session.can("user:update");
  d.canDelete = env_.session.can("user:delete");
  d.busy = busy();
  if (user.id && password_ && password_->userId == *user.id && password_->row == index) {
    d.entryHere = true;
    d.entrySaving = password_->saving;
    d.entryReady = passwordLongEnough(password_->typed);
  }
  d.passwordRev = passwordRev_;
  if (user.id && roleChange_ && roleChange_->userId == *user.id && roleChange_->row == index) {
    d.chosenRole = roleChange_->roleIndex;
    d.roleRunning = roleChange_->running;
  }
  d.roleRev = roleRev_;
  return d;
}

Element UsersView::row(const UserRecord& user, std::size_t index, const RolesAnswer* roles) const {
  Element name = td(cls("user-name"), span(user.username));
  if (!user.fullName.empty()) name.addChild(span(cls("tone-muted user-fullname"), " " + user.fullName));
  return tr(testId("user-row"), std::move(name), roleCell(user, index, roles), actionsCell(user, index));
}

Element UsersView::render() const {
  auto* self = forHandlers(this);
  const UsersAnswer* users = users_.data();
  const RolesAnswer* roles = roles_.data();
  Element head = div(cls("view-head"), h1(cls("view-title"), t("users.title")));
  // The same condition as in openForm(): with no role to give, the button would do nothing.
  if (env_.session.can("user:create") && roles && !roles->roles.empty()) {
    head.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary)), testId("users-add"),
                         disabled(busy()), onClick("users.add", [self] { self->openForm(std::nullopt); }), t("users.add")));
  }
  Element view = div(cls("view users-view"), testId("users-view"), std::move(head));
  if (error_) view.addChild(div(cls("error-box"), role("alert"), testId("users-error"), *error_));
  // Loaded data comes first, so a later failed read does not replace the table; the load error
  // shows only when there is no list at all.
  if (users) {
    Element body = tbody();
    for (std::size_t i = 0; i < users->users.size(); ++i) {
      const UserRecord& u = users->users[i];
      // The key is the position and the record is part of the comparison, so another account
      // arriving at this row rebuilds it.
      body.addChild(rows_("user-row-" + std::to_string(i), {u, rowDeps(u, i)}, [&] { return row(u, i, roles); }));
    }
    if (users->users.empty()) body.addChild(tr(td(attr("colspan", "3"), cls("tone-muted"), t("users.none"))));
    view.addChild(table(cls("table users-table"), testId("users-table"),
                        thead(tr(th(t("users.username")), th(t("users.role")), th(t("common.none")))), std::move(body)));
  } else if (const auto* e = users_.error()) {
    view.addChild(p(cls("tone-red"), role("alert"), testId("users-load-failed"), e->message.empty() ? std::string("?") : e->message));
  } else {
    view.addChild(p(cls("loading"), t("common.loading")));
  }
  if (form_) view.addChild(form_->render(error_));
  if (deleting_) {
    frame::ConfirmProps confirm;
    confirm.id = "user-delete";
    confirm.title = t("users.delete");
    confirm.question = t("users.confirmDelete", {arg("name", deleting_->username)});
    confirm.yesLabel = t("users.delete");
    confirm.yesKind = frame::ButtonKind::Danger;
    confirm.busy = deleteRunning_;
    confirm.yesId = "user-delete-yes";
    confirm.onYes = [self] { self->confirmDelete(); };
    confirm.onNo = [self] {
      self->deleting_.reset();
      self->env_.render();
    };
    view.addChild(confirmDialog(confirm));
  }
  return view;
}

}  // namespace admin
