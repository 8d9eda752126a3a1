// The keyboard-wedge scanner at the booth: a barcode or QR reader that "types" the ticket number
// and presses Enter, much faster than a person types.
//
// The listener sees the key presses of the whole window except those made while the focus is in
// an editable element (a field handles its own keys, so a scan into the focused ticket field
// arrives there as a normal submit). For each press it measures the gap to the previous press it
// saw, using the presses' own time stamps:
//   - Enter ends a read: the buffer is trimmed and emptied; three characters or more, while the
//     listener is not paused, make a scan;
//   - any other key first empties the buffer when the gap is more than 50 ms, then adds its
//     character when it produces exactly one (Shift and the like add nothing).
// So human typing, slower than 50 ms a key, never keeps more than its last character.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/page.hpp"

namespace booth {

class ScanListener {
 public:
  static constexpr double kMaxGapMs = 50;
  static constexpr std::size_t kMinLength = 3;

  // Feeds one key press; returns the scanned text when this press completes a scan.
  std::optional<std::string> feed(const ui::KeyPress& key);

  // While paused (a dialog is open) a completed read is dropped.
  void setPaused(bool paused) { paused_ = paused; }
  bool paused() const { return paused_; }

  const std::string& buffer() const { return buffer_; }

 private:
  std::string buffer_;
  std::optional<double> previous_;
  bool paused_ = false;
};

// The character a key press produces, or nothing (Shift, arrows, Ctrl+C, …).
std::optional<std::string> producedCharacter(const ui::KeyPress& key);

// Blanks (space, tab, line breaks) removed from both ends.
std::string trimmed(const std::string& text);

}  // namespace booth
