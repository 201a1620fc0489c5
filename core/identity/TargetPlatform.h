#pragma once

namespace parlo {

// The desktop a build is made for. Key names, shortcut rules and the words that name the system
// follow it; this header is the one place that picks it.
enum class TargetPlatform { macOS, linuxDesktop };

#if defined(__APPLE__)
inline constexpr TargetPlatform buildPlatform = TargetPlatform::macOS;
#else
inline constexpr TargetPlatform buildPlatform = TargetPlatform::linuxDesktop;
#endif

}  // namespace parlo
