// The add and edit dialog of an account. It holds what is typed (the password only when adding,
// until its one request) and sends the create or update request itself.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "admin/role_records.hpp"
#include "admin/user_records.hpp"
#include "core/api_client.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"

namespace admin {

class UserForm {
 public:
  struct Callbacks {
    std::function<void()> saved;
    std::function<void(const std::string& message)> failed;
    std::function<void()> started;
    std::function<void()> close;
  };

  // `user`: the account edited, none to add one. `roles`: the roles to choose from, in order.
  // `revisions`: the view's counter of password field revisions (it outlives the dialog); every
  // dialog and every forgetting takes a new one, so the page empties the field.
  UserForm(frame::Env& env, std::optional<UserRecord> user, std::vector<RoleRecord> roles, Callbacks callbacks,
           long long& revisions);
  ~UserForm();
  UserForm(const UserForm&) = delete;
  UserForm& operator=(const UserForm&) = delete;

  ui::Element render(const std::optional<std::string>& error) const;

  bool adding() const { return !user_; }
  bool saving() const { return saving_; }
  bool canSave() const;
  // Forgets the typed password (the dialog closes, the view goes).
  void forgetPassword();

 private:
  void save();

  frame::Env& env_;
  std::optional<UserRecord> user_;
  std::vector<RoleRecord> roles_;
  Callbacks callbacks_;
  UserDraft draft_;
  long long& revisions_;
  long long passwordRev_ = 0;
  bool saving_ = false;
  core::Lifetime lifetime_;
};

}  // namespace admin
