#pragma once

#include <string>

namespace parlo {

// One replacement of the user's custom words: what the engine hears and what the user wants typed.
struct DictionaryEntry {
    std::string from;
    std::string to;

    friend bool operator==(const DictionaryEntry&, const DictionaryEntry&) = default;
};

}  // namespace parlo
