/*
 * Builds the header's switches for language and theme and its font size control. Each reads the
 * user from the session to show the current value, with a fallback when nobody is signed in. A
 * click reads the user again, stops if there is none or nothing would change, and otherwise
 * updates the session first and then sends the value through core::auth. The handlers hold env by
 * reference, so it must outlive the elements returned here.
 */
#include "frame/header_controls.hpp"

#include "core/session.hpp"
#include "frame/elements.hpp"
#include "frame/session_state.hpp"
#include "frame/translation.hpp"

namespace frame {

using namespace ui;

namespace {
// Completion callback for the setting requests: the result is dropped, so nothing in these
// controls reacts to a failed save.
void ignore(core::ApiResult) {}
}  // namespace

Element languageSwitch(Env& env) {
  const auto& user = env.session.user();
  std::string current = user ? user->language : TranslationCatalog::builtIn().language();
  std::vector<Element> buttons;
  for (std::string code : {"sq", "en"}) {
    bool on = code == current;
    buttons.push_back(button(type("button"), cls(std::string("seg-btn") + (on ? " seg-on" : "")),
                             attr("aria-pressed", on ? "true" : "false"),
                             onClick("header.language", code,
                                     [&env, code] {
                                       // Looked up at click time, because the user or the language
                                       // may have changed since the buttons were built.
                                       const auto& u = env.session.user();
                                       if (!u || u->language == code) return;  // already active: nothing sent
                                       env.session.setLanguage(code);
                                       core::auth::setLanguage(env.api, code, ignore);
                                     }),
                             code == "sq" ? "SQ" : "EN"));
  }
  return div(cls("seg"), role("group"), testId("language-switch"), std::move(buttons));
}

Element themeSwitch(Env& env) {
  const auto& user = env.session.user();
  // Anything but "light" counts as dark, including a missing user; the click handler applies the
  // same rule, so the highlighted button is also the one that does nothing.
  std::string current = user && user->theme == "light" ? "light" : "dark";
  std::vector<Element> buttons;
  for (std::string theme : {"dark", "light"}) {
    bool on = theme == current;
    buttons.push_back(button(type("button"), cls(std::string("seg-btn") + (on ? " seg-on" : "")),
                             attr("aria-pressed", on ? "true" : "false"), title(t("common.theme")),
                             onClick("header.theme", theme,
                                     [&env, theme] {
                                       const auto& u = env.session.user();
                                       if (!u) return;
                                       std::string cur = u->theme == "light" ? "light" : "dark";
                                       if (cur == theme) return;
                                       env.session.setTheme(theme);
                                       core::auth::setTheme(env.api, theme, ignore);
                                     }),
                             theme == "dark" ? t("common.themeDark") : t("common.themeLight")));
  }
  return div(cls("seg"), role("group"), testId("theme-switch"), std::move(buttons));
}

Element fontScaleControl(Env& env) {
  const auto& user = env.session.user();
  int value = user ? user->fontScale : 100;
  // Shared by both buttons and copied into their handlers. The step starts from the scale at click
  // time, not from the value shown.
  auto change = [&env](int delta) {
    const auto& u = env.session.user();
    if (!u) return;
    // If clamping gives back the current scale, the step had no effect and no request is sent.
    int next = core::clampFontScale(u->fontScale + delta);
    if (next == u->fontScale) return;
    env.session.setFontScale(next);
    core::auth::setFontScale(env.api, next, ignore);
  };
  return div(cls("seg font-scale"), role("group"), testId("font-scale"),
             button(type("button"), cls("seg-btn"), title(t("common.fontSmaller")), ariaLabel(t("common.fontSmaller")),
                    disabled(value <= 80), onClick("header.fontSmaller", [change] { change(-10); }), "A−"),
             span(cls("font-scale-value"), title(t("common.fontSize")), std::to_string(value) + "%"),
             button(type("button"), cls("seg-btn"), title(t("common.fontLarger")), ariaLabel(t("common.fontLarger")),
                    disabled(value >= 160), onClick("header.fontLarger", [change] { change(10); }), "A+"));
}

}  // namespace frame
