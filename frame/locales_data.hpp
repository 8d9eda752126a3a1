// The two language tables, compiled in from frame/locales/*.json.
#pragma once

#include <string_view>

namespace frame::locales {
std::string_view sqJson();
std::string_view enJson();
}  // namespace frame::locales
