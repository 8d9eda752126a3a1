// The shift elements of the shift history: the button that starts a shift on a till, the dialog
// that ends the current shift and then shows its Z report, and the dialog with the takings so far
// (the X report). Each renders into the view that owns it; a dialog is open while it exists, and
// its owner drops it when told that the operator closed it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "cash/shift_records.hpp"
#include "core/api_client.hpp"
#include "core/server_cache.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"

namespace cash {

// A green button that opens a shift on `till`. `named` (the site has more than one till) puts the
// till's name in the label. On success the shift reads are refetched and `onDone` runs; a failure
// stands in red before the button.
class StartShiftButton {
 public:
  StartShiftButton(frame::Env& env, std::string till, bool named, std::function<void()> onDone);

  ui::Element render() const;
  bool busy() const { return busy_; }
  const std::string& till() const { return till_; }
  void setNamed(bool named) { named_ = named; }

 private:
  void start();

  frame::Env& env_;
  std::string till_;
  bool named_;
  std::function<void()> onDone_;
  bool busy_ = false;
  std::optional<std::string> error_;
  core::Lifetime life_;
};

// Ends a current shift. `shift` holds the shift's till and its figures so far (its X report).
// The dialog asks first; once the server has closed the shift it calls `onDone` at once and shows
// the Z report in place until the operator closes it. `onClose` runs whenever the operator closes
// the dialog (its buttons, Escape, a click outside); the owner may drop the dialog from it.
class EndShiftDialog {
 public:
  static constexpr const char* kDialogId = "end-shift-dialog";

  EndShiftDialog(frame::Env& env, ShiftReport shift, std::function<void()> onClose, std::function<void()> onDone);
  ~EndShiftDialog();
  EndShiftDialog(const EndShiftDialog&) = delete;
  EndShiftDialog& operator=(const EndShiftDialog&) = delete;

  ui::Element render() const;
  bool busy() const { return busy_; }
  // The Z report, once the shift is closed.
  const std::optional<ShiftReport>& zReport() const { return zReport_; }
  const std::string& till() const { return till_; }

 private:
  void confirm();
  void close();
  ui::Element confirmation() const;
  ui::Element closedReport(const ShiftReport& z) const;

  frame::Env& env_;
  ShiftReport shift_;
  std::string till_;
  std::function<void()> onClose_;
  std::function<void()> onDone_;
  bool busy_ = false;
  std::optional<std::string> error_;
  std::optional<ShiftReport> zReport_;
  core::Lifetime life_;
};

// The takings of the till's open shift so far. Nothing is recorded.
class TakingsDialog {
 public:
  static constexpr const char* kDialogId = "takings-dialog";

  TakingsDialog(frame::Env& env, std::string till, std::function<void()> onClose);
  ~TakingsDialog();
  TakingsDialog(const TakingsDialog&) = delete;
  TakingsDialog& operator=(const TakingsDialog&) = delete;

  // Reads the till's X report.
  void sync();
  ui::Element render() const;
  const std::string& till() const { return till_; }

 private:
  void close();

  frame::Env& env_;
  std::string till_;
  std::function<void()> onClose_;
  core::Query<std::optional<ShiftReport>> report_;
  bool closed_ = false;
};

// The grid and drawer lines of a report shown on its own (Z report, takings so far).
ui::Element fullReportFigures(const ShiftReport& report);

}  // namespace cash
