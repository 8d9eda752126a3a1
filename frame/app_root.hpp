// The application root: "loading…", the connect view without a stored address, then the session
// check, the sign-in view or the frame of the signed-in user.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/api_client.hpp"
#include "frame/app_frame.hpp"
#include "frame/connect_view.hpp"
#include "frame/env.hpp"
#include "frame/sign_in_view.hpp"
#include "frame/update_check.hpp"
#include "ui/element.hpp"

namespace frame {

class AppRoot {
 public:
  enum class Stage { Loading, Connect, SignedOut, SignedIn };

  AppRoot(Env& env, std::function<void()> reloadInterface);
  ~AppRoot();
  // Runs the start sequence (reads the stored address, asks the server who is signed in).
  void start();
  // Drops the screens left behind (their handlers have returned) and syncs the frame.
  void sync();
  ui::Element render() const;

  Stage stage() const { return stage_; }
  AppFrame* frame() { return frame_.get(); }

  // Reports a view that failed to draw (message, views being drawn); the frame logs it.
  std::function<void(const std::string& message, const std::string& views)> onCrash;

 private:
  void connected(const std::string& address);
  void checkSession();
  void showSignIn();
  void signedIn(core::SessionUser user);
  void signOut();
  ui::Element loading() const;
  ui::Element stageElement() const;
  // A screen replaced by a handler of its own goes at the next sync.
  template <class View>
  void retire(std::unique_ptr<View>& view) {
    if (view) retired_.push_back(std::shared_ptr<void>(std::move(view)));
  }

  Env& env_;
  std::function<void()> reload_;
  Stage stage_ = Stage::Loading;
  std::unique_ptr<ConnectView> connect_;
  std::unique_ptr<SignInView> signIn_;
  std::unique_ptr<AppFrame> frame_;
  // The self-update question, over whatever the stage shows.
  std::unique_ptr<UpdateCheck> update_;
  std::vector<std::shared_ptr<void>> retired_;
  // A render that failed shows the crash screen from then on.
  mutable std::optional<std::string> crash_;
  bool signingOut_ = false;
  std::optional<std::string> lastUsername_;  // who signed in last in this interface
  ui::Connection userChanged_;
  core::Lifetime life_;
};

}  // namespace frame
