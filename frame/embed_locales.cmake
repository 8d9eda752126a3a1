# Writes the language tables into a C++ source as raw string literals.
file(READ "${SQ}" sq)
file(READ "${EN}" en)
file(WRITE "${OUT}" "// Generated from frame/locales at build time.\n#include \"frame/locales_data.hpp\"\nnamespace frame::locales {\n")
file(APPEND "${OUT}" "std::string_view sqJson() { static const char text[] = R\"VARNELL_TEXTS(${sq})VARNELL_TEXTS\"; return {text, sizeof(text) - 1}; }\n")
file(APPEND "${OUT}" "std::string_view enJson() { static const char text[] = R\"VARNELL_TEXTS(${en})VARNELL_TEXTS\"; return {text, sizeof(text) - 1}; }\n")
file(APPEND "${OUT}" "}  // namespace frame::locales\n")
