/*
 * Loads the phrases the engine invents from near-silence and checks a transcript against them.
 * Each line is trimmed, blanks and comments are skipped, and a trailing ellipsis turns it into a
 * prefix; both kinds are stored folded, and isPhantom folds the transcript the same way, so case,
 * punctuation and spacing may differ. A listed match is still let through when one of the user's
 * custom dictionary words appears in it.
 */
#include "speech/PhantomPhrases.h"

#include "identity/InstalledResources.h"
#include "text/UnicodeText.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

namespace parlo {

namespace {

// Whole-word match on folded text: padding both sides with spaces makes "you" match "thank you"
// but not "young". Empty words never match.
bool containsWords(const std::string& folded, const std::string& words) {
    return !words.empty() && (" " + folded + " ").find(" " + words + " ") != std::string::npos;
}

}  // namespace

PhantomPhrases::PhantomPhrases(std::string_view list) {
    std::istringstream lines{std::string(list)};
    for (std::string line; std::getline(lines, line);) {
        line = UnicodeText::trimmed(line);
        if (line.empty() || line.starts_with('#')) continue;
        bool beginning = false;
        for (std::string_view ellipsis : {"…", "..."}) {
            // The size check keeps a line that is only an ellipsis as a whole phrase; it folds to
            // empty and then matches texts made only of punctuation or symbols.
            if (line.size() > ellipsis.size() && line.ends_with(ellipsis)) {
                line.resize(line.size() - ellipsis.size());
                beginning = true;
                break;
            }
        }
        std::string folded = fold(line);
        if (beginning && folded.empty()) continue;  // it would begin every text
        (beginning ? beginnings_ : whole_).push_back(std::move(folded));
    }
}

PhantomPhrases PhantomPhrases::installed() {
    const auto file = InstalledResources::phantomPhrases();
    // A missing path and an unreadable or non-UTF-8 file both give the empty list.
    return file ? read(*file).value_or(PhantomPhrases{}) : PhantomPhrases{};
}

std::optional<PhantomPhrases> PhantomPhrases::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // Any invalid UTF-8 anywhere refuses the whole list.
    if (in.bad() || !UnicodeText::isValidUTF8(bytes)) return std::nullopt;
    return PhantomPhrases(bytes);
}

std::string PhantomPhrases::fold(std::string_view text) {
    const std::string lower = UnicodeText::foldedForComparison(text);
    std::string out;
    bool gap = false;
    const auto length = static_cast<std::int32_t>(lower.size());
    // Walks code points: each letter or digit is copied as its bytes from the folded text;
    // anything else, a malformed sequence (c < 0) among them, only marks a gap, which becomes one
    // space before the next kept character and never at either end. Example: " Thank  you." gives
    // "thank you".
    for (std::int32_t i = 0; i < length;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(lower.data(), i, length, c);
        if (c < 0 || !u_isalnum(c)) {
            gap = true;
            continue;
        }
        if (gap && !out.empty()) out += ' ';
        gap = false;
        out.append(lower, static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
    }
    return out;
}

bool PhantomPhrases::isPhantom(std::string_view text, const std::vector<DictionaryEntry>& customWords) const {
    // Blank text is never reported as a phantom here.
    if (UnicodeText::trimmed(text).empty()) return false;
    const std::string folded = fold(text);
    const bool listed =
        std::find(whole_.begin(), whole_.end(), folded) != whole_.end() ||
        std::any_of(beginnings_.begin(), beginnings_.end(), [&](const std::string& beginning) {
            // A prefix matches only up to a word boundary: "thanks for watching" matches the
            // beginning "thanks for", while "thanks form" does not.
            return folded == beginning || folded.starts_with(beginning + " ");
        });
    if (!listed) return false;
    // Both sides of each dictionary entry are folded and searched as whole words; a single hit
    // clears the text.
    return std::none_of(customWords.begin(), customWords.end(), [&](const DictionaryEntry& entry) {
        return containsWords(folded, fold(entry.to)) || containsWords(folded, fold(entry.from));
    });
}

}  // namespace parlo
