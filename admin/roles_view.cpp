/*
 * Shows the roles as cards and runs the actions on them: reapplying jobs, editing and deleting.
 * Handlers change the view's state and then ask for a render, and render() builds the whole screen
 * from that state and the watched query. One action runs at a time, since busy() covers both a
 * request of this view and a saving editor and the actions return early while it is true. A
 * successful change invalidates the cached roles instead of altering the list in place.
 */
#include "admin/roles_view.hpp"

#include "admin/role_requests.hpp"
#include "frame/elements.hpp"
#include "frame/session_state.hpp"
#include "frame/translation.hpp"

namespace admin {

using namespace ui;
using frame::arg;
using frame::t;

namespace {

// The same test as in reappliedPermissions, so the badges on a card name just what reapplying
// would add.
std::vector<core::JobGap> gapsOf(const RoleRecord& role) {
  return core::ModuleCatalog::jobsBehind(role.jobs, [&](const std::string& p) { return role.holds(p); });
}
}  // namespace

RolesView::RolesView(frame::Env& env) : env_(env) {}

void RolesView::sync() {
  retired_.reset();
  // sync can run many times; the check keeps it from starting a new watch while one is active.
  if (!roles_.active()) roles_ = env_.cache.watch(rolesQuery(env_.api));
}

void RolesView::fail(const core::ApiResult& r) {
  // Without an error or a message a "?" is shown, so that a failure does not leave an empty box.
  error_ = r.error && !r.error->message.empty() ? r.error->message : std::string("?");
}

void RolesView::openEditor(std::optional<RoleRecord> role) {
  if (busy() || editor_) return;
  const RolesAnswer* answer = roles_.data();
  // The editor needs the permission catalogue, which comes with the roles, so it cannot open
  // before they have loaded.
  if (!answer) return;
  error_.reset();
  const auto& user = env_.session.user();
  // Without a signed-in user or a proper module list the editor gets no modules, and offeredJobs
  // gives no jobs for an empty list.
  std::vector<std::string> modules = user && user->modulesIsList ? user->modules : std::vector<std::string>{};
  RoleEditor::Callbacks callbacks;
  callbacks.saved = [this] {
    invalidateAfterRoleChange(env_.cache);
    closeEditor();
  };
  callbacks.failed = [this](const std::string& message) {
    error_ = message;
    env_.render();
  };
  callbacks.started = [this] { error_.reset(); };
  callbacks.close = [this] { closeEditor(); };
  editor_ = std::make_unique<RoleEditor>(env_, std::move(role), answer->catalog, std::move(modules), std::move(callbacks));
  env_.effect("focus", "role-name");
  env_.render();
}

void RolesView::closeEditor() {
  // The editor may be the caller: it goes at the next sync, once the handler has returned.
  if (editor_) retired_ = std::move(editor_);
  env_.render();
}

void RolesView::reapply(const RoleRecord& role) {
  if (busy() || !role.id || role.builtin) return;
  const auto permissions = reappliedPermissions(role);
  error_.reset();
  // Set before the request is sent, so the callback's reset comes after it even if the answer
  // arrived at once. From here on busy() holds back the other actions.
  running_ = *role.id;
  // The callback uses this view's members, which is why it is wrapped by lifetime_.
  updateRolePermissions(env_.api, *role.id, permissions, lifetime_.wrap([this](core::ApiResult r) {
    running_.reset();
    if (r.ok()) {
      invalidateAfterRoleChange(env_.cache);
    } else {
      fail(r);
    }
    env_.render();
  }));
  env_.render();
}

void RolesView::askDelete(const RoleRecord& role) {
  if (busy() || !role.id || role.builtin) return;
  // A copy, so the question keeps its name and id even if the list is replaced while the dialog is
  // open.
  deleting_ = role;
  env_.render();
}

void RolesView::confirmDelete() {
  // busy() also stops a second press of the yes button from sending the request twice.
  if (busy() || !deleting_ || !deleting_->id) return;
  error_.reset();
  running_ = *deleting_->id;
  deleteRole(env_.api, *deleting_->id, lifetime_.wrap([this](core::ApiResult r) {
    running_.reset();
    // The dialog closes on failure too; the message then appears in the view's error box, and
    // deleting again starts with a new question.
    deleting_.reset();
    if (r.ok()) {
      invalidateAfterRoleChange(env_.cache);
    } else {
      fail(r);
    }
    env_.render();
  }));
  env_.render();
}

Element RolesView::card(const RoleRecord& role, std::size_t index, bool running) const {
  // render() and card() are const, but the handlers call methods that change the view, so they
  // need a pointer that is not const.
  auto* self = forHandlers(this);
  const std::string key = std::to_string(index);
  const auto gaps = gapsOf(role);
  Element head = div(cls("role-card-head"), strong(cls("role-name"), role.name),
                     role.builtin ? span(cls("badge"), testId("role-builtin"), t("roles.builtin")) : nothing());
  Element counts = p(cls("role-counts tone-muted"), testId("role-counts"),
                     t("roles.permCount", {arg("count", static_cast<long long>(role.permissions.size()))}) + " · " +
                         t("roles.userCount", {arg("count", static_cast<long long>(role.userCount))}));
  Element badges = div(cls("role-behind"));
  for (const auto& gap : gaps) {
    badges.addChild(span(cls("badge badge-amber"), testId("role-behind"), title(joinedList(gap.missing)),
                         t("roles.behind", {arg("job", t("jobs." + gap.jobId))})));
  }
  Element actions = div(cls("role-actions"));
  // reapply and askDelete repeat this check on the role, while openEditor relies on it being made
  // here.
  if (!role.builtin && role.id) {
    const bool canUpdate = env_.session.can("role:update");
    if (canUpdate && !gaps.empty()) {
      // Handlers capture the role by value: the answer the reference points into may be gone by
      // the time the button is pressed.
      actions.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary, frame::ButtonSize::Small)),
                              title(joinedList(missingOfJobs(gaps))), disabled(running), attr("aria-busy", running ? "true" : "false"),
                              onClick("roles.reapply", key, [self, role] { self->reapply(role); }),
                              running ? frame::spinner() : nothing(), t("roles.reapply")));
    }
    if (canUpdate) {
      actions.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost, frame::ButtonSize::Small)),
                              disabled(running), onClick("roles.edit", key, [self, role] { self->openEditor(role); }),
                              t("roles.edit")));
    }
    if (env_.session.can("role:delete")) {
      actions.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Danger, frame::ButtonSize::Small)),
                              disabled(running), onClick("roles.delete", key, [self, role] { self->askDelete(role); }),
                              t("roles.delete")));
    }
  }
  return div(cls("role-card panel"), testId("role-card"), std::move(head), std::move(counts), std::move(badges),
             std::move(actions));
}

Element RolesView::render() const {
  auto* self = forHandlers(this);
  const RolesAnswer* answer = roles_.data();
  Element head = div(cls("view-head"), h1(cls("view-title"), t("roles.title")));
  // The button waits for the answer because openEditor does nothing without it.
  if (env_.session.can("role:create") && answer) {
    head.addChild(button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary)), testId("roles-add"),
                         disabled(busy()), onClick("roles.add", [self] { self->openEditor(std::nullopt); }),
                         t("roles.add")));
  }
  Element view = div(cls("view roles-view"), testId("roles-view"), std::move(head));
  if (error_) view.addChild(div(cls("error-box"), role("alert"), testId("roles-error"), *error_));
  // Data is asked for before the error, so when the query holds both, the roles stay on screen.
  if (answer) {
    const bool canUpdate = env_.session.can("role:update");
    const bool canDelete = env_.session.can("role:delete");
    Element list = div(cls("role-list"), testId("role-list"));
    for (std::size_t i = 0; i < answer->roles.size(); ++i) {
      const RoleRecord& r = answer->roles[i];
      // Buttons of every role wait while one action runs: its answer changes the list.
      const bool running = busy();
      // The position gives each card its own cache entry, and the listed values decide whether the
      // entry still fits. Both permissions are among them because card() reads them from the
      // session: a user who loses role:delete must not keep an old card with that button.
      list.addChild(cards_("role-card-" + std::to_string(i), {r, canUpdate, canDelete, running},
                           [&] { return card(r, i, running); }));
    }
    view.addChild(std::move(list));
  } else if (const auto* e = roles_.error()) {
    view.addChild(p(cls("tone-red"), role("alert"), testId("roles-load-failed"), e->message.empty() ? std::string("?") : e->message));
  } else {
    view.addChild(p(cls("loading"), t("common.loading")));
  }
  if (editor_) view.addChild(editor_->render(error_));
  if (deleting_) {
    frame::ConfirmProps confirm;
    confirm.id = "role-delete";
    confirm.title = t("roles.delete");
    confirm.question = t("roles.confirmDelete", {arg("name", deleting_->name)});
    confirm.yesLabel = t("roles.delete");
    confirm.yesKind = frame::ButtonKind::Danger;
    confirm.busy = running_.has_value();
    confirm.yesId = "role-delete-yes";
    confirm.onYes = [self] { self->confirmDelete(); };
    confirm.onNo = [self] {
      // Drops only the question. If the request is already out, running_ stays set until its
      // callback clears it.
      self->deleting_.reset();
      self->env_.render();
    };
    view.addChild(confirmDialog(confirm));
  }
  return view;
}

}  // namespace admin
