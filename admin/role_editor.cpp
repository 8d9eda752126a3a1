/*
 * Keeps the draft of one role and draws the dialog that edits it. Job buttons, permission boxes
 * and the name field change the draft and then call `changed`, which works out the warnings again
 * and asks for a render. `save` sends the draft as an update when the editor was opened with a
 * role, and as a create otherwise. The outcome goes to the owner through the callbacks, and a
 * failure text comes back as the argument of `render`.
 */
#include "admin/role_editor.hpp"

#include "admin/role_requests.hpp"
#include "core/text.hpp"
#include "frame/elements.hpp"
#include "frame/translation.hpp"

namespace admin {

using namespace ui;
using frame::arg;
using frame::t;

// `groups_` and `offered_` are computed from the members, not from the parameters, which have been
// moved from by then. This relies on `catalog_` and `modules_` being declared before them in the
// class.
RoleEditor::RoleEditor(frame::Env& env, std::optional<RoleRecord> role, std::vector<std::string> catalog,
                       std::vector<std::string> modules, Callbacks callbacks)
    : env_(env),
      role_(std::move(role)),
      catalog_(std::move(catalog)),
      groups_(permissionGroups(catalog_)),
      modules_(std::move(modules)),
      offered_(offeredJobs(modules_)),
      callbacks_(std::move(callbacks)) {
  if (role_) draft_ = RoleDraft::of(*role_);
  changed();
}

// The name is judged as it will be sent, so one made only of spaces does not count.
bool RoleEditor::canSave() const { return !saving_ && !core::trimSpace(draft_.name).empty(); }

// Each edit of the draft has to end here, or the warnings and the Save button would describe an
// older draft.
void RoleEditor::changed() {
  lints_ = roleLints(draft_, offered_, modules_);
  env_.render();
}

void RoleEditor::pressJob(std::size_t index) {
  if (saving_ || index >= offered_.size()) return;
  draft_.pressJob(offered_[index].job);
  changed();
}

void RoleEditor::tick(std::size_t index, bool on) {
  if (saving_ || index >= catalog_.size()) return;
  draft_.tick(catalog_[index], on);
  changed();
}

void RoleEditor::save() {
  if (!canSave()) return;
  // An existing role without an id cannot be addressed. Leaving before `saving_` is set keeps the
  // dialog usable.
  if (role_ && !role_->id) return;
  saving_ = true;
  if (callbacks_.started) callbacks_.started();
  // The body is built from the draft as it stands now, with the name trimmed: "  Night " is sent
  // as "Night".
  RoleBody body{core::trimSpace(draft_.name), draft_.ticked, draft_.savedJobs(offered_)};
  auto done = lifetime_.wrap([this](core::ApiResult r) {
    // Cleared before the callbacks, because `saved` may destroy this editor and no member may be
    // touched after it.
    saving_ = false;
    if (r.ok()) {
      if (callbacks_.saved) callbacks_.saved();  // may end this editor: nothing after it
      return;
    }
    // An empty message becomes "?", so the owner has a text to show for the failure.
    if (callbacks_.failed) callbacks_.failed(r.error->message.empty() ? std::string("?") : r.error->message);
    env_.render();
  });
  if (role_) {
    updateRole(env_.api, *role_->id, body, std::move(done));
  } else {
    createRole(env_.api, body, std::move(done));
  }
  env_.render();
}

Element RoleEditor::jobsRow() const {
  // When the user's modules offer no jobs, the whole field is left out, label and hint included.
  if (offered_.empty()) return nothing();
  auto* self = forHandlers(this);
  Element chips = div(cls("role-jobs"), role("group"), ariaLabel(t("roles.jobs")), testId("role-jobs"));
  for (std::size_t i = 0; i < offered_.size(); ++i) {
    const auto& entry = offered_[i];
    const bool on = draft_.jobIsOn(entry.job);
    chips.addChild(button(type("button"), cls(std::string("chip role-job") + (on ? " chip-on" : "")),
                          attr("aria-pressed", on ? "true" : "false"), title(joinedList(entry.job.permissions)),
                          disabled(saving_), testId("role-job-" + entry.job.id),
                          onClick("roleEditor.job", std::to_string(i), [self, i] { self->pressJob(i); }),
                          t(entry.job.textKey()) + " · " + t("modules.name." + entry.moduleId)));
  }
  return div(cls("field"), span(cls("label"), t("roles.jobs")), std::move(chips),
             p(cls("hint tone-muted"), t("roles.jobsHint")));
}

Element RoleEditor::lintBox() const {
  if (lints_.empty()) return nothing();
  Element box = div(cls("lint-box tone-amber"), role("status"), testId("role-lints"));
  for (const auto& lint : lints_) box.addChild(p(cls("lint-line"), t(lint.key, lint.values)));
  return box;
}

Element RoleEditor::grid() const {
  auto* self = forHandlers(this);
  Element rows = div(cls("perm-grid"), testId("role-permissions"));
  for (std::size_t g = 0; g < groups_.size(); ++g) {
    const auto& [resource, indices] = groups_[g];
    Element boxes = div(cls("perm-boxes"));
    // These are positions in `catalog_`, not in the group. The permission at position 5 gets the
    // id "role-perm-5" and its change calls `tick(5, ...)`, whichever resource row it is drawn in.
    for (std::size_t i : indices) {
      const std::string fieldId = "role-perm-" + std::to_string(i);
      boxes.addChild(label(cls("perm-box"), htmlFor(fieldId),
                           input(id(fieldId), type("checkbox"), testId(fieldId), checked(draft_.isTicked(catalog_[i])),
                                 disabled(saving_),
                                 onChange("roleEditor.perm." + std::to_string(i),
                                          [self, i](const std::string& v) { self->tick(i, v == "true"); })),
                           span(actionOf(catalog_[i]))));
    }
    rows.addChild(div(cls("perm-row"), testId("role-perm-row-" + std::to_string(g)), span(cls("perm-resource"), resource),
                      std::move(boxes)));
  }
  return div(cls("field"), span(cls("label"), t("roles.permissions")), std::move(rows));
}

Element RoleEditor::render(const std::optional<std::string>& error) const {
  auto* self = forHandlers(this);
  // Shared by the Cancel button and the dialog's own ways of closing, so none of them can drop the
  // editor while a save is running.
  auto close = [self] {
    if (!self->saving_ && self->callbacks_.close) self->callbacks_.close();
  };
  // Submitting the form and clicking Save both lead to `save`. The Save button has type "button",
  // so a click does not submit the form as well, and `canSave` turns away a second call while the
  // first is running.
  Element body = form(
      cls("role-form"), onSubmit("roleEditor.save", [self] { self->save(); }),
      div(cls("field"), label(cls("label"), htmlFor("role-name"), t("roles.name")),
          input(id("role-name"), cls("input"), type("text"), value(draft_.name), plainEntry(), disabled(saving_),
                onInput("roleEditor.name",
                        [self](const std::string& v) {
                          // Going through `changed` on every input lets Save become available with
                          // the first character that is not a space.
                          self->draft_.name = v;
                          self->changed();
                        }))),
      jobsRow(), lintBox(), grid(),
      error ? div(cls("error-box"), role("alert"), testId("role-editor-error"), *error) : nothing(),
      div(cls("dialog-actions"),
          button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Ghost)), disabled(saving_),
                 onClick("roleEditor.cancel", close), t("common.cancel")),
          button(type("button"), cls(frame::buttonClass(frame::ButtonKind::Primary)), testId("role-save"),
                 disabled(!canSave()), attr("aria-busy", saving_ ? "true" : "false"),
                 onClick("roleEditor.saveClick", [self] { self->save(); }), saving_ ? frame::spinner() : nothing(),
                 t("common.save"))));
  return frame::modalDialog({"role-editor", t(role_ ? "roles.editTitle" : "roles.new"), frame::DialogWidth::Wide, close},
                            std::move(body));
}

}  // namespace admin
