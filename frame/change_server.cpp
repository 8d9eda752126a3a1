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
}

void ChangeServerButton::close() {
  if (busy_) return;
  open_ = false;
  env_.effect("dialogClose");
}

void ChangeServerButton::confirm() {
  if (busy_) return;
  busy_ = true;
  env_.render();
  try {
    env_.address.clearBackendUrl();
  } catch (const std::exception& ex) {
    busy_ = false;
    if (env_.reportFailure) env_.reportFailure("window_error", ex.what());
    env_.render();
    return;
  }
  // The reload replaces this whole interface (and this button with it).
  reload_();
}

Element ChangeServerButton::render() {
  Element trigger = button(id("change-server"), type("button"), cls(buttonClass(ButtonKind::Ghost, ButtonSize::Small)),
                           onClick("changeServer.open", [this] { open(); }), t("connect.changeServer"));
  if (!open_) return trigger;
  Element body = div(
      p(cls("dialog-text"), t("connect.changeServerConfirm")),
      div(cls("dialog-actions"),
          button(type("button"), cls(buttonClass(ButtonKind::Plain)), disabled(busy_),
                 onClick("changeServer.cancel", [this] { close(); }), t("subs.cancel")),
          button(id("change-server-confirm"), type("button"), cls(buttonClass(ButtonKind::Danger)), disabled(busy_),
                 onClick("changeServer.confirm", [this] { confirm(); }), busy_ ? spinner() : nothing(),
                 t("connect.changeServer"))));
  return span(std::move(trigger),
              modalDialog({kDialogId, t("connect.changeServer"), DialogWidth::Narrow, [this] { close(); }},
                          std::move(body)));
}

}  // namespace frame
