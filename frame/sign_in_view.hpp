// The sign-in card shown while nobody is signed in.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/api_client.hpp"
#include "core/session.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"

namespace frame {

class SignInView {
 public:
  SignInView(Env& env, std::function<void(core::SessionUser)> onSignedIn);
  void shown();
  ui::Element render() const;

 private:
  void submit();

  Env& env_;
  std::function<void(core::SessionUser)> onSignedIn_;
  std::string username_;
  std::string password_;
  long long passwordRevision_ = 0;  // a new one empties the page's field
  bool busy_ = false;
  std::optional<std::string> error_;
  core::Lifetime life_;
};

}  // namespace frame
