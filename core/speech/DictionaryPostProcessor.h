#pragma once

#include "config/DictionaryEntry.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parlo {

// The user's custom words: a vocabulary prompt for the engine before transcription, and the
// replacement of heard word sequences by the user's own spelling afterwards. Pure and stateless.
class DictionaryPostProcessor {
public:
    // "Vocabulary: a, b, c." over the distinct target words, or "" for an empty dictionary.
    static std::string buildPrompt(const std::vector<DictionaryEntry>& dictionary);
    // Entries whose `from` is empty or only white space are left out.
    static std::string process(std::string_view text, const std::vector<DictionaryEntry>& dictionary);
    // Splits the marks of ".,!?;:" that end a word from it, in their original order.
    static std::pair<std::string, std::string> stripPunctuation(std::string_view word);
};

}  // namespace parlo
