/*
 * Draws the button that makes the interface forget its server, with a confirmation dialog while
 * open_ is set. The path runs from open() to confirm(), which clears the stored address and then
 * calls reload_, or to close(), which changes nothing stored. busy_ locks both ways out while a
 * confirmation is under way.
 */
#include "frame/change_server.hpp"

#include <exception>

#include "frame/elements.hpp"
#include "frame/translation.hpp"

namespace frame {

using namespace ui;

namespace {
constexpr const char* kDialogId = "change-server-dialog";
}

ChangeServerButton::ChangeServerButton(Env& env, std::function<void()> reloadInterface)
    : env_(env), reload_(std::move(reloadInterface)) {}

void ChangeServerButton::open() {
  open_ = true;
  env_.effect("dialogOpen", kDialogId);
  env_.render();
}

void ChangeServerButton::close() {
  // Once confirmed, the dialog cannot be cancelled under the running change.
  if (busy_) return;
  open_ = false;
  env_.effect("dialogClose");
  env_.render();
}

void ChangeServerButton::confirm() {
  // Drops a second confirm event. After a successful clear busy_ stays true, so the address is
  // cleared and reload_ called only once.
  if (busy_) return;
  busy_ = true;
  env_.render();
  try {
    env_.address.clearBackendUrl();
  } catch (const std::exception& ex) {
    // Unlocks both answers again; open_ stays true, so the user can retry or cancel.
    busy_ = false;
    if (env_.reportFailure) env_.reportFailure("window_error", ex.what());
    env_.render();
    return;
  }
  // The reload replaces this whole interface (and this button with it).
  reload_();
}

Element ChangeServerButton::render() const {
  // render() is const, while the handlers call methods that change state, hence the separate self
  // pointer.
  auto* self = forHandlers(this);
  Element trigger = button(id("change-server"), type("button"), cls(buttonClass(ButtonKind::Ghost, ButtonSize::Small)),
                           onClick("changeServer.open", [self] { self->open(); }), t("connect.changeServer"));
  if (!open_) return trigger;
  return span(std::move(trigger), confirmDialog({.id = kDialogId,
                                                 .title = t("connect.changeServer"),
                                                 .question = t("connect.changeServerConfirm"),
                                                 .yesLabel = t("connect.changeServer"),
                                                 .noLabel = t("subs.cancel"),
                                                 .yesKind = ButtonKind::Danger,
                                                 .busy = busy_,
                                                 .onYes = [self] { self->confirm(); },
                                                 .onNo = [self] { self->close(); },
                                                 .yesAction = "changeServer.confirm",
                                                 .noAction = "changeServer.cancel",
                                                 .yesId = "change-server-confirm"}));
}

}  // namespace frame
