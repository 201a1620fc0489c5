#pragma once

#include <filesystem>
#include <string_view>

namespace parlo {

// Whole-file replacement that never leaves a truncated file behind: the new bytes go to a temporary
// file beside the target, reach the disk, and are renamed over it.
class AtomicFile {
public:
    // Follows symbolic links (relative ones included), so the link stays and its target gets the
    // bytes. An existing target keeps its permission bits; a new one is created 0600. An existing
    // target the user may not write is refused as an in-place write would be.
    // Throws std::system_error whose what() names the file and the reason.
    static void write(const std::filesystem::path& file, std::string_view bytes);

    // The final file a path names after following every link; the path itself when it is no link.
    // A dangling link yields the missing file it points to. Throws std::system_error on link loops.
    static std::filesystem::path resolveLinks(const std::filesystem::path& file);
};

}  // namespace parlo
