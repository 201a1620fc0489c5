#pragma once

#include <chrono>
#include <filesystem>

namespace parlo {

// A kept recording: its file and the time its name records.
struct Recording {
    std::filesystem::path url;
    std::chrono::system_clock::time_point date;

    friend bool operator==(const Recording&, const Recording&) = default;
};

}  // namespace parlo
