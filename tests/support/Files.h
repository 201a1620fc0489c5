#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace parlo::test {

// Whole-file reads and writes for fixtures; a missing file reads as empty.
inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Creates the missing parent folders first.
inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace parlo::test
