// The role dialog: the name, the jobs as one-click templates, the warnings, and the permission
// grid by resource. It sends the create or update request itself; the roles view shows what
// became of it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "admin/role_records.hpp"
#include "core/api_client.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"

namespace admin {

class RoleEditor {
 public:
  struct Callbacks {
    std::function<void()> saved;                           // the server took the role
    std::function<void(const std::string& message)> failed;  // it refused; the dialog stays
    std::function<void()> started;                         // a save starts (an old failure goes)
    std::function<void()> close;                           // ✕, Escape, Cancel, a click outside
  };

  // `role`: the role edited, none for a new one. `catalog`: every permission the server knows.
  // `modules`: the signed-in user's modules, which decide the jobs offered.
  RoleEditor(frame::Env& env, std::optional<RoleRecord> role, std::vector<std::string> catalog,
             std::vector<std::string> modules, Callbacks callbacks);

  // `error`: the view's failure, shown in the dialog while it is open.
  ui::Element render(const std::optional<std::string>& error) const;

  bool saving() const { return saving_; }
  const RoleDraft& draft() const { return draft_; }
  const std::vector<RoleLint>& lints() const { return lints_; }
  bool canSave() const;

 private:
  void changed();
  void pressJob(std::size_t index);
  void tick(std::size_t index, bool on);
  void save();

  ui::Element jobsRow() const;
  ui::Element lintBox() const;
  ui::Element grid() const;

  frame::Env& env_;
  std::optional<RoleRecord> role_;
  std::vector<std::string> catalog_;
  // The catalogue by resource, as positions in catalog_ (the server's texts never name an action).
  std::vector<PermissionGroup> groups_;
  std::vector<std::string> modules_;
  std::vector<core::JobEntry> offered_;
  Callbacks callbacks_;
  RoleDraft draft_;
  std::vector<RoleLint> lints_;
  bool saving_ = false;
  core::Lifetime lifetime_;
};

}  // namespace admin
