// Numbers as text and back, never through the process locale: GTK sets the locale from the
// environment, and under sq_AL or de_DE printf writes "2,5" and strtod stops at "2.5"'s dot.
// Every number the terminal writes into a request, an attribute or a text it shows with a dot
// goes through these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// A number as the operator reads it, with at most 15 significant digits: 170 → "170",
// 2.5 → "2.5", 0.1 + 0.2 → "0.3", 1e-7 → "1e-07"; "NaN", "Infinity", "-Infinity".
std::string numberText(double value);

// A decimal text ("12", "-3.75", "1e3") as a number; nothing for anything else, for text left
// over, and for values that are not finite. Blanks around it are not allowed.
std::optional<double> parseNumber(std::string_view text);
std::optional<std::int64_t> parseInteger(std::string_view text);

}  // namespace core
