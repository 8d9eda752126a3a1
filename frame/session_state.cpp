#include "frame/session_state.hpp"

#include "frame/translation.hpp"

namespace frame {

void SessionState::setUser(std::optional<core::SessionUser> user) {
  user_ = std::move(user);
  apply();
  if (onUserChanged) onUserChanged();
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
  page_.invalidate();  // every visible text follows the language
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
