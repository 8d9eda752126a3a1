// Shared view elements: modal dialog, spinner, titled panel, label-and-value line, buttons.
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
};

// A dimmed overlay over the whole window with a centred box: a header that stays in view (title
// and a "✕" close button), the content below. Render it only while the dialog is open.
ui::Element modalDialog(const DialogProps& props, ui::Element content);

// A small turning ring, shown inside a button or next to a text while something runs.
ui::Element spinner();

// A bordered box with a header strip (title and optional right-hand content); no strip without a title.
ui::Element panel(const std::string& title, ui::Element right, ui::Element content);

// One line: label at the left (small capitals, muted), value at the right.
ui::Element labelValueRow(const std::string& label, ui::Element value, bool bold = false, bool indented = false);
ui::Element labelValueRow(const std::string& label, const std::string& value, bool bold = false, bool indented = false);

enum class ButtonKind { Primary, Go, Pay, Danger, Ghost, Plain };
enum class ButtonSize { Small, Medium, Large };

// The class list of a button of that kind and height.
std::string buttonClass(ButtonKind kind, ButtonSize size = ButtonSize::Medium);

}  // namespace frame
