// Everything the terminal knows about one ledger event, in a wide modal dialog: the label and its
// explanation, a row per known detail, what the cameras saw of the session, and the audit data
// (signature, key, chain hash and the signed payload as the server holds it).
#pragma once

#include <functional>
#include <optional>

#include "booth/snapshots.hpp"
#include "core/live_records.hpp"
#include "frame/env.hpp"
#include "ui/element.hpp"

namespace booth {

class EventDetailDialog {
 public:
  static constexpr const char* kDialogId = "event-detail-dialog";

  explicit EventDetailDialog(frame::Env& env);

  // Shows a copy of the event as it is now (later changes to the event do not reach the dialog).
  // `onClose` runs when the operator closes it (close button, Escape, a click outside).
  void open(const core::LedgerEvent& event, std::function<void()> onClose = {});
  void close();
  bool isOpen() const { return event_.has_value(); }
  const core::LedgerEvent* event() const { return event_ ? &*event_ : nullptr; }

  void sync();
  // Nothing while closed.
  ui::Element render() const;

 private:
  ui::Element renderBody(const core::LedgerEvent& e) const;

  frame::Env& env_;
  std::optional<core::LedgerEvent> event_;
  std::function<void()> onClose_;
  bool auditOpen_ = false;
  std::string payloadShown_;  // the payload as the server wrote it, made when the audit data opens
  SnapshotStrip strip_;
};

}  // namespace booth
