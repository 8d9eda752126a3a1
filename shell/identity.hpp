// The identity compiled into the terminal's executable.
#pragma once

namespace shell::identity {

inline constexpr const char* kProductName = "Varnell";
inline constexpr const char* kVersion = "0.2.0";
// Names the per-user data directory that holds the settings file and the cookie jar.
inline constexpr const char* kIdentifier = "com.varnell.desktop";
inline constexpr const char* kPackageName = "varnell-desktop";
inline constexpr const char* kDescription = "Varnell — desktop kiosk shell";

}  // namespace shell::identity
