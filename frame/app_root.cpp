/*
 * Drives the interface from start to sign-out as a small state machine: stage_ picks the view that
 * stageElement() draws, and each transition builds the next view, sets stage_ and asks env_ for a
 * new render. Server answers arrive later through callbacks wrapped by life_. A view that may be
 * the caller of the transition is moved to retired_ instead of being destroyed, and sync() frees
 * it later. render() also turns an exception from a view into a lasting crash screen.
 */
#include "frame/app_root.hpp"

#include <exception>

#include "core/server_address.hpp"
#include "core/session.hpp"
#include "frame/session_state.hpp"
#include "frame/translation.hpp"

namespace frame {

using namespace ui;

AppRoot::AppRoot(Env& env, std::function<void()> reloadInterface) : env_(env), reload_(std::move(reloadInterface)) {}

AppRoot::~AppRoot() = default;

void AppRoot::start() {
  stage_ = Stage::Loading;
  userChanged_ = env_.session.userChanged.connect([this] {
    if (frame_) frame_->reevaluate();
  });
  std::optional<std::string> stored = env_.address.loadBackendUrl();
  if (!stored) {
    stage_ = Stage::Connect;
    connect_ = std::make_unique<ConnectView>(env_, [this](const std::string& a) { connected(a); });
    connect_->shown();
  } else {
    env_.api.setServerBaseUrl(*stored);
    checkSession();
  }
  // In the background, once per interface start.
  if (env_.updater) {
    update_ = std::make_unique<UpdateCheck>(env_, *env_.updater);
    update_->start();
  }
  env_.render();
}

void AppRoot::connected(const std::string& address) {
  env_.api.setServerBaseUrl(core::stripOneTrailingSlash(address));
  stage_ = Stage::Loading;
  // The connect view may be the caller; it goes once this handler has returned.
  retire(connect_);
  checkSession();
  env_.render();
}

void AppRoot::checkSession() {
  stage_ = Stage::Loading;
  core::auth::fetchSessionUser(env_.api, life_.wrap([this](core::ApiResult r) {
    if (!r.ok()) {
      // Reading r.error is valid only in this branch, after ok() has returned false. An answer
      // that arrives but holds no readable user leads to the sign-in view as well, without a
      // report.
      env_.reportFailure("unhandled_rejection", r.error->message);
      showSignIn();
      return;
    }
    auto user = core::SessionUser::fromJson(r.value);
    if (!user) {
      showSignIn();
      return;
    }
    signedIn(std::move(*user));
  }));
}

void AppRoot::showSignIn() {
  stage_ = Stage::SignedOut;
  // Leaves frame_ null, so the null checks in the other handlers skip it; when no frame was built
  // yet, this does nothing.
  retire(frame_);
  signIn_ = std::make_unique<SignInView>(env_, [this](core::SessionUser u) { signedIn(std::move(u)); });
  signIn_->shown();
  env_.render();
}

void AppRoot::signedIn(core::SessionUser user) {
  stage_ = Stage::SignedIn;
  // Answers read for another user (a supervisor's history, their movements) are not shown to
  // this one; the same user signing in again keeps them.
  if (lastUsername_ && *lastUsername_ != user.username) env_.cache.forgetUnwatched();
  // Kept through sign-out, so the comparison above also works across sessions. The first sign-in
  // finds it empty and forgets nothing.
  lastUsername_ = user.username;
  // The frame must exist before setUser(), so the userChanged handler finds it, and before
  // navigate().
  frame_ = std::make_unique<AppFrame>(env_, [this] { signOut(); }, reload_);
  env_.session.setUser(std::move(user));  // applies the preferences and lands via the guards
  frame_->navigate("/");
  retire(signIn_);
  env_.render();
}

void AppRoot::signOut() {
  // One request at a time: the answer clears the flag on success and on failure.
  if (signingOut_) return;
  signingOut_ = true;
  if (frame_) frame_->setSigningOut(true);
  env_.render();
  core::auth::signOut(env_.api, life_.wrap([this](core::ApiResult r) {
    signingOut_ = false;
    if (frame_) frame_->setSigningOut(false);
    if (!r.ok()) {
      // Still signed in; the failure goes to the log only.
      env_.reportFailure("unhandled_rejection", r.error->message);
      env_.render();
      return;
    }
    env_.session.setUser(std::nullopt);
    showSignIn();
  }));
}

Element AppRoot::loading() const { return div(cls("center-screen"), p(cls("loading"), "loading…")); }

void AppRoot::sync() {
  retired_.clear();
  if (stage_ == Stage::SignedIn && frame_) frame_->sync();
}

Element AppRoot::stageElement() const {
  switch (stage_) {
    case Stage::Loading: return loading();
    case Stage::Connect: return connect_ ? connect_->render() : loading();
    case Stage::SignedOut: return signIn_ ? signIn_->render() : loading();
    case Stage::SignedIn: return frame_ ? frame_->render() : loading();
  }
  return loading();
}

Element AppRoot::render() const {
  // Nothing resets crash_, so later renders stop here and onCrash is called once at most.
  if (crash_) return crashScreen(*crash_, reload_);
  try {
    Element shown = stageElement();
    if (update_ && update_->asking()) return div(cls("app-root"), std::move(shown), update_->render());
    return shown;
  } catch (const std::exception& ex) {
    crash_ = ex.what();
  } catch (...) {
    crash_ = "";
  }
  if (onCrash) onCrash(*crash_, frame_ ? "AppRoot > AppFrame > " + frame_->path() : "AppRoot");
  return crashScreen(*crash_, reload_);
}

}  // namespace frame
