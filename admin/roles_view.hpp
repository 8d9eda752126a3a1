// The roles of the site (route /setup/roles): one card per role with its counts and the jobs it
// lags behind, bringing a role up to its jobs, deleting it, and the role dialog.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <tuple>

#include "admin/role_editor.hpp"
#include "admin/role_records.hpp"
#include "core/api_client.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "ui/memo.hpp"

namespace admin {

class RolesView : public frame::RoutedView {
 public:
  explicit RolesView(frame::Env& env);
  void sync() override;
  ui::Element render() const override;

 private:
  void openEditor(std::optional<RoleRecord> role);
  void closeEditor();
  void reapply(const RoleRecord& role);
  void askDelete(const RoleRecord& role);
  void confirmDelete();
  void fail(const core::ApiResult& r);
  bool busy() const { return running_.has_value() || (editor_ && editor_->saving()); }

  ui::Element card(const RoleRecord& role, std::size_t index, bool running) const;

  frame::Env& env_;
  core::Query<RolesAnswer> roles_;
  // The last failure of an action; cleared when another action starts or a dialog opens.
  std::optional<std::string> error_;
  std::unique_ptr<RoleEditor> editor_;
  std::unique_ptr<RoleEditor> retired_;  // closed by its own handler; dropped at the next sync
  // The role asked about before deleting it.
  std::optional<RoleRecord> deleting_;
  // The id of the role an update or delete request is running for.
  std::optional<std::string> running_;
  core::Lifetime lifetime_;
  // Deps: the role, whether this user may update and delete, whether its action runs.
  mutable ui::Memo<std::tuple<RoleRecord, bool, bool, bool>> cards_;
};

}  // namespace admin
