#include "frame/session_state.hpp"

#include "frame/translation.hpp"
#include "ui/memo.hpp"

namespace frame {

void SessionState::setUser(std::optional<core::SessionUser> user) {
  user_ = std::move(user);
  apply();
  userChanged.emit();
}

void SessionState::apply() {
  ui::DocumentState doc = page_.document();
  auto& catalog = TranslationCatalog::builtIn();
  if (user_) {
    if (user_->language != catalog.language()) catalog.setLanguage(user_->language);
    doc.theme = user_->theme == "light" ? "light" : "dark";
    doc.fontScale = core::clampFontScale(user_->fontScale);
  } else {
    doc.theme = "dark";
    doc.fontScale = 100;
  }
  doc.lang = catalog.language();
  page_.setDocument(doc);
  ++version_;
  // Every visible text follows the language and every part follows the user's rights: what was
  // memoised for the previous ones is built again.
  ui::forgetMemos();
  page_.invalidate();
}

void SessionState::setLanguage(const std::string& code) {
  if (!user_) return;
  user_->language = code;
  apply();
}

void SessionState::setTheme(const std::string& theme) {
  if (!user_) return;
  user_->theme = theme;
  apply();
}

void SessionState::setFontScale(int value) {
  if (!user_) return;
  user_->fontScale = value;
  apply();
}

}  // namespace frame
