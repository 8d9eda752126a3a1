// The element that edits a controller's wiring: the outputs panel (pulse length and one row per
// relay) and the inputs panel (resting level and one row per input terminal). The form belongs to
// the owner (the device dialog); every change is made to it in place and the owner hears of it,
// then renders again.
//
// Number fields are text fields with a numeric keypad: any text may be typed, what shows is what
// is written (writeWiring reads it); a text that is not a whole number is marked invalid.
#pragma once

#include <functional>
#include <string>

#include "site/controller_wiring.hpp"
#include "ui/element.hpp"

namespace site {

class ControllerWiringEditor {
 public:
  // `prefix` makes the element ids and actions of this editor unique on the page. `changed` runs
  // after every change of the form.
  ControllerWiringEditor(std::string prefix, ControllerWiring& wiring, std::function<void()> changed);

  // The owner replaced the whole form (another controller opened): the fields show it.
  void formReplaced() { ++revision_; }

  ui::Element render() const;

 private:
  ui::Element outputsPanel() const;
  ui::Element relayRow(std::size_t index) const;
  ui::Element inputsPanel() const;
  ui::Element inputRow(std::size_t index) const;
  ui::Element numberField(const std::string& key, const std::string& value, const std::string& labelText,
                          const std::string& hint, const std::string& placeholderText,
                          std::function<void(const std::string&)> set) const;
  ui::Element checkBox(bool on, const std::string& key, std::function<void(bool)> set) const;

  // A typed change: the form takes it, the owner hears of it. The page keeps what was typed.
  void edited();
  // A change of the form's shape (a row added or removed, a choice that shows other fields): the
  // fields are written again from the form.
  void reshaped();

  std::string prefix_;
  ControllerWiring& wiring_;
  std::function<void()> changed_;
  long long revision_ = 0;
};

}  // namespace site
