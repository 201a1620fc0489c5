#pragma once

#include <string>
#include <string_view>

namespace parlo {

// Spoken punctuation: turns words such as "comma" or "new paragraph" into the marks they name and
// repairs the spacing around the marks. Pure; safe to call from any thread.
class TextPostProcessor {
public:
    static std::string process(std::string_view text);

    // The two routes process() chooses between. Regular expressions handle any text; plain ASCII
    // text, which is most dictation, takes a direct scan with the same results at a fraction of
    // the cost.
    static std::string processWithRegularExpressions(std::string_view text);
    static std::string processAscii(std::string_view text);
};

}  // namespace parlo
