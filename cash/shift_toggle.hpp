// The open/close control of one till's shift: the frame's header shows it for the booth till, the
// wash view for the wash till. Opening happens at once; closing asks first, in a dialog that shows
// the figures of the shift so far.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cash/shift_records.hpp"
#include "core/api_client.hpp"
#include "core/server_cache.hpp"
#include "frame/env.hpp"
#include "frame/routed_view.hpp"
#include "ui/element.hpp"

namespace cash {

// The confirmation before a shift is closed: the X report of the till (fetched while the dialog is
// open) and the buttons that cancel or close. The toggle that owns it runs the request.
class ShiftCloseDialog {
 public:
  ShiftCloseDialog(frame::Env& env, std::string till);

  void open();
  // Stops reading the report; the caller renders nothing any more.
  void close();
  bool isOpen() const { return open_; }
  // The element id of the dialog box.
  std::string dialogId() const { return "shift-close-" + till_; }

  // Reads the X report while open.
  void sync();
  // `closing`: the request runs (buttons disabled, the confirm button busy). `onCancel` runs for
  // the cancel and close buttons, Escape and a click outside; `onConfirm` for the confirm button.
  ui::Element render(bool closing, std::function<void()> onCancel, std::function<void()> onConfirm) const;

 private:
  ui::Element figures(const ShiftReport& report) const;

  frame::Env& env_;
  std::string till_;
  bool open_ = false;
  bool stateRefetched_ = false;  // the shift state was asked again after "no shift" (once per opening)
  core::Query<std::optional<ShiftReport>> report_;
};

class ShiftToggle : public frame::RoutedView {
 public:
  explicit ShiftToggle(frame::Env& env, std::string till = kBoothTill);
  ~ShiftToggle() override;
  ShiftToggle(const ShiftToggle&) = delete;
  ShiftToggle& operator=(const ShiftToggle&) = delete;

  void sync() override;
  ui::Element render() const override;

  const std::string& till() const { return till_; }
  bool busy() const { return busy_; }

 private:
  bool isBooth() const { return till_ == kBoothTill; }
  std::string tillLabel() const;
  void openShiftNow();
  void confirmClose();
  void cancelClose();
  // After a request: success invalidates what the shift change touched; a failure is shown.
  void finish(const core::ApiResult& result);

  frame::Env& env_;
  std::string till_;
  TillShiftWatch watch_;
  ShiftCloseDialog dialog_;
  bool busy_ = false;
  bool busyClosing_ = false;  // the running request closes (else it opens)
  std::optional<std::string> error_;
  core::Lifetime life_;
};

// The toggle the frame's header shows (the booth till).
std::unique_ptr<frame::RoutedView> makeShiftToggle(frame::Env& env);

}  // namespace cash
