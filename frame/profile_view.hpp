// The personal profile: account details and the password change.
#pragma once

#include <optional>
#include <string>

#include "core/api_client.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "ui/element.hpp"

namespace frame {

class ProfileView : public RoutedView {
 public:
  explicit ProfileView(Env& env);
  ui::Element render() const override;

 private:
  void resetFromUser();
  void saveProfile();
  void changePassword();

  struct Line {
    bool ok = false;
    std::string text;
  };

  Env& env_;
  std::string fullName_;
  std::string email_;
  long long rev_ = 0;  // bumped when the inputs are reset from the server's answer
  bool savingProfile_ = false;
  std::optional<Line> profileLine_;
  std::string current_, next_, confirm_;
  long long passwordRev_ = 0;
  bool savingPassword_ = false;
  std::optional<Line> passwordLine_;
  core::Lifetime life_;
};

}  // namespace frame
