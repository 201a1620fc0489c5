#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace parlo {

// One input device as the microphone pickers offer it; `id` is its identity in the lists.
struct MicrophoneChoice {
    std::uint32_t id = 0;
    std::optional<std::string> uid;
    std::string name;

    friend bool operator==(const MicrophoneChoice&, const MicrophoneChoice&) = default;
};

}  // namespace parlo
