/*
 * Folds, searches and trims UTF-8 text with ICU; the search trims and folds the needle, folds the
 * text and then compares bytes.
 */
#include "core/text.hpp"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace core {
namespace {

// U+FEFF is named apart because Unicode does not count it as white space.
bool isTrimmed(UChar32 c) { return c == 0xFEFF || u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

}  // namespace

std::string foldCase(std::string_view utf8) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  u.foldCase(U_FOLD_CASE_DEFAULT);
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool containsIgnoringCase(std::string_view text, std::string_view needle) {
  const std::string n = foldCase(trimSpace(needle));
  if (n.empty()) return true;
  return foldCase(text).find(n) != std::string::npos;
}

std::string trimSpace(std::string_view utf8) {
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  int32_t begin = 0;
  while (begin < length) {
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    // U8_NEXT gives a negative value for malformed bytes; trimming stops there and leaves them in
    // place.
    if (c < 0 || !isTrimmed(c)) break;
    begin = next;
  }
  int32_t end = length;
  // `begin` is the lower bound, so text of white space only, where `begin` equals `length`, ends
  // as an empty string.
  while (end > begin) {
    int32_t previous = end;
    UChar32 c;
    U8_PREV(s, begin, previous, c);
    if (c < 0 || !isTrimmed(c)) break;
    end = previous;
  }
  return std::string(utf8.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin)));
}

}  // namespace core
