// Shared view elements: modal dialog, yes/no confirmation, spinner, titled panel, label-and-value
// line, buttons. Each returns an element that takes further decorators with `|`:
//
//     panel(t("booth.liveFeed"), count, content) | cls("booth-feed") | testId("live-feed")
#pragma once

#include <functional>
#include <string>

#include "ui/element.hpp"

namespace frame {

enum class DialogWidth { Narrow, Normal, Wide };

struct DialogProps {
  std::string id;                    // element id of the dialog box; also prefixes its actions
  std::string title;
  DialogWidth width = DialogWidth::Normal;
  std::function<void()> onClose;     // close button, Escape, click outside the box
  ui::Decorator box = ui::none();    // further classes or attributes of the box itself
};

// A dimmed overlay over the whole window with a centred box: a header that stays in view (title
// and a "✕" close button), the content below. Render it only while the dialog is open.
ui::Element modalDialog(const DialogProps& props, ui::Element content);

enum class ButtonKind { Primary, Go, Pay, Danger, Ghost, Plain };
enum class ButtonSize { Small, Medium, Large };

// A yes/no question before an irreversible or physical action.
struct ConfirmProps {
  std::string id;                    // element id of the dialog box
  std::string title;
  std::string question;
  std::string yesLabel;
  std::string noLabel;               // empty: common.cancel
  ButtonKind yesKind = ButtonKind::Go;
  // The action runs: both buttons disabled, the yes button turning.
  bool busy = false;
  std::function<void()> onYes;
  std::function<void()> onNo;        // the no button, ✕, Escape, a click outside
  std::string yesAction;             // empty: "<id>.yes"
  std::string noAction;              // empty: "<id>.no"
  std::string yesId;                 // element id of the yes button, when a test or effect needs it
  std::string noId;                  // ... and of the no button
};
ui::Element confirmDialog(const ConfirmProps& props);

// A small turning ring, shown inside a button or next to a text while something runs.
ui::Element spinner();

// The end of a long list that shows a page at a time: a button naming how many more there are,
// pressed or simply scrolled into view. `more` runs at most once for the page `shown` (a click
// and the end coming into view may both arrive); it shows the next page.
ui::Element showMoreButton(std::string_view action, std::size_t shown, std::size_t total, std::function<void()> more);

// A bordered box with a header strip (title and optional right-hand content); no strip without a title.
ui::Element panel(const std::string& title, ui::Element right, ui::Element content);

// One line: label at the left (small capitals, muted), value at the right.
ui::Element labelValueRow(const std::string& label, ui::Element value, bool bold = false, bool indented = false);
ui::Element labelValueRow(const std::string& label, const std::string& value, bool bold = false, bool indented = false);

// The class list of a button of that kind and height.
std::string buttonClass(ButtonKind kind, ButtonSize size = ButtonSize::Medium);

}  // namespace frame
