#pragma once

#include "config/DictionaryEntry.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace parlo {

// The phrases the speech engine is known to answer silence, breath or a very short take with,
// from the list that comes with Parlo. One phrase a line, compared folded (see fold()); a line
// ending in "…" or "..." also matches every text that begins with it; "#" starts a comment line.
// Plain value; any thread.
class PhantomPhrases {
public:
    PhantomPhrases() = default;
    explicit PhantomPhrases(std::string_view list);

    // The installed list; empty (nothing matches) when the file is missing or unreadable.
    static PhantomPhrases installed();
    static std::optional<PhantomPhrases> read(const std::filesystem::path& file);

    // Lower case, every run of characters that are neither letters nor digits as one space, none
    // at either end: "Thank you!" and " thank  you." fold alike, and "…" or "♪" to nothing.
    static std::string fold(std::string_view text);

    // The whole text is one of the phrases and holds none of the user's custom words: a phrase the
    // user taught Parlo is one they say.
    bool isPhantom(std::string_view text, const std::vector<DictionaryEntry>& customWords) const;
    bool empty() const { return whole_.empty() && beginnings_.empty(); }

private:
    std::vector<std::string> whole_;       // folded
    std::vector<std::string> beginnings_;  // folded, from the lines ending in an ellipsis
};

}  // namespace parlo
