#pragma once

// The platform the account reports and names computers after: "os_family" of the diagnostics log
// and the suffix of the default computer name. One constant per platform family.

namespace ztaccount {

#if defined(Q_OS_WIN) || defined(_WIN32)
inline constexpr const char *kOsFamily = "windows";
inline constexpr const char *kOsDisplayName = "Windows";
#elif defined(Q_OS_MACOS) || defined(__APPLE__)
inline constexpr const char *kOsFamily = "macos";
inline constexpr const char *kOsDisplayName = "macOS";
#else
inline constexpr const char *kOsFamily = "linux";
inline constexpr const char *kOsDisplayName = "Linux";
#endif

} // namespace ztaccount
