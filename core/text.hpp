// Text as an operator types and reads it: case folded for every letter, white space of every
// kind. UTF-8 in and out.
#pragma once

#include <string>
#include <string_view>

namespace core {

// The case-folded form of a text, for comparing without regard to case: "Çela" and "çela" fold
// alike, as do "ËNDRI" and "ëndri". Bytes that are not UTF-8 fold to U+FFFD.
std::string foldCase(std::string_view utf8);

// Whether `text` holds `needle` when both are trimmed and case-folded; an empty needle (or one of
// white space only) is held by every text.
bool containsIgnoringCase(std::string_view text, std::string_view needle);

// The text without white space at either end: every Unicode white space (no-break spaces, line
// and paragraph separators) and the byte-order mark, as a pasted text may carry them.
std::string trimSpace(std::string_view utf8);

}  // namespace core
