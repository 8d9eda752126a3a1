/*
 * Builds the shared pieces of the interface as element trees from plain arguments; the callers own
 * what is shown and when. A confirmation is composed of its question and two buttons and then
 * handed to the modal dialog, which adds the overlay, the header and the ways to close. Callbacks
 * left empty in the dialog props are replaced by ones that do nothing, so the handlers can be
 * attached without a check. The only state that outlives a call is the run-once flag held by the
 * handlers of the show-more button.
 */
#include "frame/elements.hpp"

#include "frame/translation.hpp"

namespace frame {

using namespace ui;

Element modalDialog(const DialogProps& props, Element content) {
  const char* width = props.width == DialogWidth::Narrow ? "modal-narrow"
                      : props.width == DialogWidth::Wide ? "modal-wide"
                                                         : "modal-normal";
  // The close button, Escape and a click on the overlay share this one callback under three action
  // names, so a caller cannot tell from it which one closed the dialog.
  auto close = props.onClose ? props.onClose : [] {};
  // Ties the heading to aria-labelledby: id "pay" gives "pay-title" in both places, and the two
  // must stay equal.
  const std::string titleId = props.id + "-title";
  // The box is a child of the overlay whose click closes the dialog, so stopClicks() keeps a click
  // on the content from counting as one outside. The tabindex of -1 lets the box take focus from
  // code without being a tab stop.
  return div(cls("modal-overlay"), onClick(props.id + ".outside", close), onEscape(props.id + ".escape", close),
             div(id(props.id), cls(std::string("modal ") + width), role("dialog"), attr("aria-modal", "true"),
                 attr("aria-labelledby", titleId), attr("tabindex", "-1"), stopClicks(), props.box,
                 div(cls("modal-head"), h2(id(titleId), cls("modal-title"), props.title),
                     button(type("button"), cls("modal-close"), ariaLabel(t("common.close")),
                            onClick(props.id + ".close", close), "✕")),
                 div(cls("modal-body"), std::move(content))));
}

Element confirmDialog(const ConfirmProps& props) {
  const std::string yesAction = props.yesAction.empty() ? props.id + ".yes" : props.yesAction;
  const std::string noAction = props.noAction.empty() ? props.id + ".no" : props.noAction;
  auto no = props.onNo ? props.onNo : [] {};
  auto yes = props.onYes ? props.onYes : [] {};
  Element body =
      div(p(cls("dialog-text"), props.question),
          div(cls("dialog-actions"),
              button(type("button"), cls(buttonClass(ButtonKind::Ghost)), when(!props.noId.empty(), id(props.noId)),
                     disabled(props.busy), onClick(noAction, no),
                     props.noLabel.empty() ? t("common.cancel") : props.noLabel),
              button(type("button"), cls(buttonClass(props.yesKind)), when(!props.yesId.empty(), id(props.yesId)),
                     disabled(props.busy), attr("aria-busy", props.busy ? "true" : "false"), onClick(yesAction, yes),
                     props.busy ? spinner() : nothing(), props.yesLabel)));
  // While busy, the close callback does nothing, so Escape, ✕ and an outside click cannot answer
  // "no" to an action already running; the two disabled buttons alone would not stop that.
  return modalDialog({props.id, props.title, DialogWidth::Narrow, props.busy ? std::function<void()>([] {}) : no},
                     std::move(body));
}

Element spinner() { return span(cls("spinner"), role("status"), attr("aria-hidden", "true")); }

Element showMoreButton(std::string_view action, std::size_t shown, std::size_t total, std::function<void()> more) {
  const std::string key = std::to_string(shown);
  // The handler is copied into both onClick and onVisible, so the flag is shared through a
  // pointer; a flag per copy would let each of them load the page.
  auto once = std::make_shared<bool>(false);
  auto run = [once, more = std::move(more)] {
    // The flag is set before the call, so a second event arriving while more() runs is dropped
    // too.
    if (*once) return;
    *once = true;
    more();
  };
  // The count is unsigned, hence the test before subtracting: 50 shown of 120 gives 70, while 50
  // shown of a list shrunk to 40 gives 0 instead of wrapping round.
  return button(type("button"), cls(buttonClass(ButtonKind::Plain, ButtonSize::Small)), cls("show-more"),
                testId("show-more"), onClick(action, key, run), onVisible(action, key, run),
                t("common.showMore", {arg("count", static_cast<long long>(total > shown ? total - shown : 0))}));
}

Element panel(const std::string& titleText, Element right, Element content) {
  Element box = section(cls("panel"));
  // Without a title the right-hand content is dropped along with the strip.
  if (!titleText.empty()) {
    box.addChild(div(cls("panel-head"), h2(cls("panel-title"), titleText), div(cls("panel-head-right"), std::move(right))));
  }
  box.addChild(div(cls("panel-body"), std::move(content)));
  return box;
}

Element labelValueRow(const std::string& labelText, Element valueEl, bool bold, bool indented) {
  std::string c = "lv-row";
  if (bold) c += " lv-bold";
  if (indented) c += " lv-indent";
  return div(cls(c), span(cls("lv-label"), labelText), span(cls("lv-value"), std::move(valueEl)));
}

Element labelValueRow(const std::string& labelText, const std::string& valueText, bool bold, bool indented) {
  // text() makes an Element of the string, which selects the overload above; passing the string on
  // would call this function again.
  return labelValueRow(labelText, text(valueText), bold, indented);
}

// Plain adds no class of its own, so it gives "btn btn-md", while Danger with Large gives "btn
// btn-danger btn-lg".
std::string buttonClass(ButtonKind kind, ButtonSize size) {
  std::string c = "btn";
  switch (kind) {
    case ButtonKind::Primary: c += " btn-primary"; break;
    case ButtonKind::Go: c += " btn-go"; break;
    case ButtonKind::Pay: c += " btn-pay"; break;
    case ButtonKind::Danger: c += " btn-danger"; break;
    case ButtonKind::Ghost: c += " btn-ghost"; break;
    case ButtonKind::Plain: break;
  }
  switch (size) {
    case ButtonSize::Small: c += " btn-sm"; break;
    case ButtonSize::Medium: c += " btn-md"; break;
    case ButtonSize::Large: c += " btn-lg"; break;
  }
  return c;
}

}  // namespace frame
