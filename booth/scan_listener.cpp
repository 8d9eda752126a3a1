#include "booth/scan_listener.hpp"

namespace booth {

namespace {

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Number of UTF-8 code points in `s` (continuation bytes are not counted).
std::size_t codePoints(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

}  // namespace

std::string trimmed(const std::string& text) {
  std::size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

std::optional<std::string> producedCharacter(const ui::KeyPress& key) {
  // With Ctrl, Alt or Meta held a key is a command, not a character.
  if (key.ctrl || key.alt || key.meta) return std::nullopt;
  if (key.key.empty() || codePoints(key.key) != 1) return std::nullopt;
  const unsigned char first = static_cast<unsigned char>(key.key[0]);
  if (first < 0x20 || first == 0x7F) return std::nullopt;  // control characters
  return key.key;
}

std::optional<std::string> ScanListener::feed(const ui::KeyPress& key) {
  if (key.editable) return std::nullopt;  // the focused field takes its own keys
  const double gap = previous_ ? key.timeStamp - *previous_ : 0;
  const bool first = !previous_.has_value();
  previous_ = key.timeStamp;

  if (key.key == "Enter") {
    std::string text = trimmed(buffer_);
    buffer_.clear();
    if (paused_ || codePoints(text) < kMinLength) return std::nullopt;
    return text;
  }
  if (!first && gap > kMaxGapMs) buffer_.clear();
  if (auto c = producedCharacter(key)) buffer_ += *c;
  return std::nullopt;
}

}  // namespace booth
