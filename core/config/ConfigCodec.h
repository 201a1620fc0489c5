#pragma once

#include "config/Config.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace parlo {

// The JSON form of Config: the lenient reading rules and the pretty-printed writing rules.
class ConfigCodec {
public:
    // Decodes the reading rules only; an aliased modelSize stays as written.
    // Throws ConfigDecodeError.
    static Config decode(std::string_view bytes);

    // Pretty-printed, members in declaration order, optional members only when present, "hotkey"
    // mirroring the first hotkey. Throws std::system_error (EILSEQ) for text that is not UTF-8.
    static std::string encode(const Config& config);

    // A real configuration nests four levels; anything far deeper is refused before parsing, so a
    // hostile file cannot exhaust the stack.
    static constexpr std::size_t maxNesting = 64;
};

}  // namespace parlo
