// The large ticket field of the booth with its "Read" button: what the operator types (or a
// scanner types while the field has the focus) opens the ticket when submitted.
#pragma once

#include <functional>
#include <string>

#include "frame/env.hpp"
#include "ui/element.hpp"

namespace booth {

class TicketEntryField {
 public:
  static constexpr const char* kFieldId = "ticket-entry";

  // `onRead` receives the trimmed, non-empty text of a submit.
  TicketEntryField(frame::Env& env, std::function<void(const std::string&)> onRead);

  // Puts the focus into the field (when the booth opens).
  void focus();
  ui::Element render() const;

 private:
  void submit();

  frame::Env& env_;
  std::function<void(const std::string&)> onRead_;
  std::string text_;
  long long revision_ = 0;
};

}  // namespace booth
