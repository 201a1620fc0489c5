#pragma once

#include <string_view>

namespace parlo {

// The release this build belongs to. Written to the version marker, so it must change with every
// release that users receive.
struct Dorvik {
    static constexpr std::string_view version = "0.1.0";
};

}  // namespace parlo
