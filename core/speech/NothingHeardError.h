#pragma once

#include <stdexcept>
#include <string>

namespace parlo {

// A take that gives nothing to paste: it held no speech, or little speech that the engine turned
// into a phrase it is known to invent. what() is the text the user sees.
class NothingHeardError : public std::runtime_error {
public:
    static NothingHeardError noSpeech();
    static NothingHeardError phantomPhrase(const std::string& text);

private:
    explicit NothingHeardError(const std::string& description) : std::runtime_error(description) {}
};

}  // namespace parlo
