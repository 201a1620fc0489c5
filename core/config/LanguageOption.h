/*
 * A language code with its display name, compared field by field.
 */
#pragma once

#include <string>

namespace parlo {

struct LanguageOption {
    std::string code;
    std::string name;

    friend bool operator==(const LanguageOption&, const LanguageOption&) = default;
};

}  // namespace parlo
