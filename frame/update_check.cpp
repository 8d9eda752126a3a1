/*
 * Carries one update from the check to the relaunch as a chain of callbacks and clicks, with
 * stage_ recording which one is awaited. start() leads to checked(), which ends the run or puts
 * the question; the answer goes to decline() or accept(), and a finished install goes on to the
 * wait for the log. Callbacks and clicks that do not fit the current stage are dropped, so a
 * second click cannot start a second download. Nothing returns to Idle, so one object runs the
 * routine once.
 */
#include "frame/update_check.hpp"

#include <nlohmann/json.hpp>

#include "frame/elements.hpp"
#include "frame/translation.hpp"

namespace frame {

namespace {
constexpr const char* kDialogId = "update-question";
// Used both for the focus effect and for the dialog's No button; the two must stay the same for
// the focus to land on Cancel.
constexpr const char* kCancelId = "update-cancel";
// How long the relaunch waits for the log's last batch.
constexpr std::int64_t kFlushWaitMs = 2000;
constexpr std::int64_t kFlushPollMs = 50;
// Without a known size, a Progress entry every this many bytes.
constexpr std::uint64_t kProgressStepBytes = 10u << 20;
}  // namespace

UpdateCheck::UpdateCheck(Env& env, core::update::Updater& updater) : env_(env), updater_(updater) {}

void UpdateCheck::start() {
  if (stage_ != Stage::Idle) return;
  // Set before the call, so that an answer given from inside check() would still pass the test in
  // checked().
  stage_ = Stage::Checking;
  updater_.check(life_.wrap([this](std::optional<core::update::UpdateOffer> offer, std::string error) {
    checked(std::move(offer), std::move(error));
  }));
}

void UpdateCheck::checked(std::optional<core::update::UpdateOffer> offer, std::string error) {
  if (stage_ != Stage::Checking) return;
  if (!offer) {
    stage_ = Stage::Done;
    // No offer and no error means there is nothing newer, which is not logged.
    if (!error.empty()) skipped(error);
    return;
  }
  offer_ = std::move(offer);
  stage_ = Stage::Asking;
  env_.effect("focus", kCancelId);
  env_.render();
}

void UpdateCheck::decline() {
  if (stage_ != Stage::Asking) return;
  stage_ = Stage::Done;
  env_.render();
}

void UpdateCheck::accept() {
  if (stage_ != Stage::Asking) return;
  stage_ = Stage::Installing;
  env_.render();
  // checked() fills offer_ before it enters Asking, so it holds a value here; it is kept
  // afterwards for the version in the log entries.
  updater_.downloadAndInstall(
      *offer_, life_.wrap([this](const core::update::UpdateProgress& event) { progress(event); }),
      life_.wrap([this](std::string error) { installed(error); }));
}

void UpdateCheck::progress(const core::update::UpdateProgress& event) {
  if (stage_ != Stage::Installing) return;
  // One entry per chunk would flood the log's queue: Progress at most every tenth of the download.
  if (event.event == "Progress") {
    if (event.total > 0) {
      // 192000 of 1000000 bytes gives 1. The cap keeps the result at 10 if more arrives than was
      // announced.
      const int tenths = static_cast<int>(std::min<std::uint64_t>(event.received * 10 / event.total, 10));
      if (tenths <= loggedTenths_) return;
      loggedTenths_ = tenths;
    } else {
      // Here loggedTenths_ only tells whether a first entry was made. After one at 65536 bytes,
      // the next comes at 10551296 or more.
      if (loggedTenths_ >= 0 && event.received < loggedBytes_ + kProgressStepBytes) return;
      loggedTenths_ = 0;
      loggedBytes_ = event.received;
    }
  }
  env_.log.logInfo("desktop_update_progress", "desktop update download progress: " + event.event,
                   {{"version", offer_->version}, {"event", event.event}});
}

void UpdateCheck::installed(const std::string& error) {
  if (stage_ != Stage::Installing) return;
  if (!error.empty()) {
    stage_ = Stage::Done;
    env_.log.logError("desktop_update_install_failed", "desktop update download/install failed: " + error,
                      {{"version", offer_->version}});
    skipped(error);
    return;
  }
  // The new version starts once the log has gone out (or after two seconds).
  stage_ = Stage::Relaunching;
  env_.log.flush();
  relaunchWhenLogged(0);
}

void UpdateCheck::relaunchWhenLogged(std::int64_t waitedMs) {
  // With nothing being sent, the relaunch happens at once, within installed(). Otherwise it is
  // tried again every 50 ms, at most 40 times, so a server that does not answer cannot hold it up.
  if (!env_.log.sending() || waitedMs >= kFlushWaitMs) {
    stage_ = Stage::Done;
    updater_.relaunch();
    return;
  }
  env_.clock.schedule(kFlushPollMs, life_.wrap([this, waitedMs] { relaunchWhenLogged(waitedMs + kFlushPollMs); }));
}

void UpdateCheck::skipped(const std::string& error) {
  env_.log.logInfo("desktop_update_skipped", "desktop update check/apply skipped: " + error);
}

ui::Element UpdateCheck::render() const {
  if (stage_ != Stage::Asking || !offer_) return ui::nothing();
  // render() is const, but the buttons call accept() and decline(), which change the stage.
  auto* self = ui::forHandlers(this);
  ConfirmProps props;
  props.id = kDialogId;
  props.question = t("update.prompt", {arg("version", offer_->version)});
  props.yesLabel = t("common.ok");
  props.yesKind = ButtonKind::Primary;
  props.noId = kCancelId;
  props.onYes = [self] { self->accept(); };
  props.onNo = [self] { self->decline(); };
  return confirmDialog(props);
}

}  // namespace frame
