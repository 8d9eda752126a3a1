// The staff accounts (route /setup/users): the list with each account's role (a select for who may
// change it), a new password typed in place, the add and edit dialog, and deleting an account.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "admin/role_records.hpp"
#include "admin/user_form.hpp"
#include "admin/user_records.hpp"
#include "core/api_client.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "ui/memo.hpp"

namespace admin {

class UsersView : public frame::RoutedView {
 public:
  explicit UsersView(frame::Env& env);
  ~UsersView() override;
  void sync() override;
  ui::Element render() const override;

 private:
  void openForm(std::optional<UserRecord> user);
  void closeForm();
  void openPassword(const UserRecord& user, std::size_t row);
  void closePassword();
  void savePassword();
  void changeRole(const UserRecord& user, std::size_t roleIndex);
  void askDelete(const UserRecord& user);
  void confirmDelete();
  void fail(const core::ApiResult& r);
  bool busy() const;

  ui::Element row(const UserRecord& user, std::size_t index, const RolesAnswer* roles) const;
  ui::Element roleCell(const UserRecord& user, std::size_t index, const RolesAnswer* roles) const;
  ui::Element actionsCell(const UserRecord& user, std::size_t index) const;

  frame::Env& env_;
  core::Query<UsersAnswer> users_;
  core::Query<RolesAnswer> roles_;
  // The last failure of an action; cleared when another action starts or the dialog opens.
  std::optional<std::string> error_;
  std::unique_ptr<UserForm> form_;
  std::unique_ptr<UserForm> retired_;  // closed by its own handler; dropped at the next sync
  long long formRevisions_ = 0;        // the dialogs' password field revisions (UserForm)

  // The new password typed in place for one account (at one row of the list); forgotten after its
  // request, on "✕", when the list no longer shows that account there, and when the view goes.
  struct PasswordEntry {
    std::string userId;
    std::size_t row = 0;
    std::string typed;
    bool saving = false;
  };
  std::optional<PasswordEntry> password_;
  long long passwordRev_ = 0;

  // The role chosen in a row's select: shown while its request runs and until the list answers
  // again; after a refusal the select shows the server's role once more (a new revision).
  struct RoleChange {
    std::string userId;
    std::size_t row = 0;
    std::size_t roleIndex = 0;
    bool running = true;
    std::uint64_t listVersion = 0;
  };
  std::optional<RoleChange> roleChange_;
  long long roleRev_ = 0;

  std::optional<UserRecord> deleting_;
  bool deleteRunning_ = false;
  core::Lifetime lifetime_;

  // Everything a row shows besides its account: a row is built again only when one of these changes.
  struct RowDeps {
    std::uint64_t rolesVersion = 0;
    bool canUpdate = false, canDelete = false, busy = false;
    bool entryHere = false, entrySaving = false, entryReady = false;
    long long passwordRev = 0;
    std::optional<std::size_t> chosenRole;
    bool roleRunning = false;
    long long roleRev = 0;
    bool operator==(const RowDeps&) const = default;
  };
  RowDeps rowDeps(const UserRecord& user, std::size_t index) const;
  mutable ui::Memo<std::pair<UserRecord, RowDeps>> rows_;
};

}  // namespace admin
