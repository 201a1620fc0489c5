#include "speech/DictionaryPostProcessor.h"

#include "text/UnicodeText.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>

namespace parlo {

namespace {

bool isTrailingPunctuation(char c) {
    return c == '.' || c == ',' || c == '!' || c == '?' || c == ';' || c == ':';
}

// Splitting at every single space: doubled, leading or trailing spaces give empty words.
std::vector<std::string_view> splitWords(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t start = 0;
    while (true) {
        const std::size_t space = text.find(' ', start);
        if (space == std::string_view::npos) {
            words.push_back(text.substr(start));
            return words;
        }
        words.push_back(text.substr(start, space - start));
        start = space + 1;
    }
}

// The marks are ASCII, so a byte never mistakes part of a longer UTF-8 sequence for one.
std::size_t wordLength(std::string_view word) {
    std::size_t end = word.size();
    while (end > 0 && isTrailingPunctuation(word[end - 1])) --end;
    return end;
}

struct Token {
    std::size_t start;
    std::size_t end;
    std::size_t wordEnd;  // end without the trailing punctuation
};

// Maximal runs of non-white-space characters, by byte position.
std::vector<Token> tokenize(std::string_view text) {
    std::vector<Token> tokens;
    tokens.reserve(text.size() / 4 + 1);
    const auto length = static_cast<int32_t>(text.size());
    int32_t i = 0;
    std::size_t tokenStart = 0;
    bool inToken = false;
    while (i < length) {
        const int32_t at = i;
        bool space;
        if (const auto byte = static_cast<unsigned char>(text[static_cast<std::size_t>(i)]); byte < 0x80) {
            space = UnicodeText::isWhiteSpace(byte);
            ++i;
        } else {
            UChar32 c;
            U8_NEXT(text.data(), i, length, c);
            space = c >= 0 && UnicodeText::isWhiteSpace(static_cast<char32_t>(c));
        }
        if (space && inToken) {
            tokens.push_back({tokenStart, static_cast<std::size_t>(at), 0});
            inToken = false;
        } else if (!space && !inToken) {
            tokenStart = static_cast<std::size_t>(at);
            inToken = true;
        }
    }
    if (inToken) tokens.push_back({tokenStart, text.size(), 0});
    for (auto& token : tokens)
        token.wordEnd = token.start + wordLength(text.substr(token.start, token.end - token.start));
    return tokens;
}

struct Candidate {
    const DictionaryEntry* entry;
    std::vector<std::string> words;  // lowercased, canonical
};

// Phrases by their first word (lowercased, canonical), longest phrases first, otherwise in
// dictionary order. Holds its own copy of the dictionary, which the candidates point into.
struct CandidateTable {
    std::vector<DictionaryEntry> dictionary;
    std::unordered_map<std::string, std::vector<Candidate>> byFirstWord;

    explicit CandidateTable(const std::vector<DictionaryEntry>& entries) : dictionary(entries) {
        byFirstWord.reserve(dictionary.size());
        for (const auto& entry : dictionary) {
            // Nothing heard can be replaced by it: an empty word would match punctuation alone.
            if (UnicodeText::trimmed(entry.from).empty()) continue;
            const std::string lowered = UnicodeText::lowercased(entry.from);
            std::vector<std::string> words;
            for (std::string_view word : splitWords(lowered)) words.push_back(UnicodeText::canonical(word));
            std::string key = words.front();
            byFirstWord[std::move(key)].push_back({&entry, std::move(words)});
        }
        for (auto& [key, list] : byFirstWord)
            if (list.size() > 1)
                std::stable_sort(list.begin(), list.end(),
                                 [](const Candidate& a, const Candidate& b) { return a.words.size() > b.words.size(); });
    }
};

// Building the table costs more than a whole walk over a long transcript, and the dictionary
// rarely changes between dictations, so the last one is kept. Transcriptions may run at the same
// time; each holds its own reference.
std::shared_ptr<const CandidateTable> candidateTable(const std::vector<DictionaryEntry>& dictionary) {
    static std::mutex mutex;
    static std::shared_ptr<const CandidateTable> last;
    std::shared_ptr<const CandidateTable> cached;
    {
        std::lock_guard lock(mutex);
        cached = last;
    }
    if (cached && cached->dictionary == dictionary) return cached;
    auto table = std::make_shared<const CandidateTable>(dictionary);
    std::lock_guard lock(mutex);
    last = table;
    return table;
}

}  // namespace

std::pair<std::string, std::string> DictionaryPostProcessor::stripPunctuation(std::string_view word) {
    const std::size_t end = wordLength(word);
    return {std::string(word.substr(0, end)), std::string(word.substr(end))};
}

std::string DictionaryPostProcessor::buildPrompt(const std::vector<DictionaryEntry>& dictionary) {
    if (dictionary.empty()) return {};
    // Canonical forms decide both equality and order; UTF-8 byte order is scalar-value order.
    std::set<std::string> seen;
    std::vector<std::pair<std::string, const std::string*>> targets;
    for (const auto& entry : dictionary) {
        std::string key = UnicodeText::canonical(entry.to);
        if (seen.insert(key).second) targets.emplace_back(std::move(key), &entry.to);
    }
    std::sort(targets.begin(), targets.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string prompt = "Vocabulary: ";
    for (std::size_t i = 0; i < targets.size(); ++i) {
        if (i > 0) prompt += ", ";
        prompt += *targets[i].second;
    }
    prompt += '.';
    return prompt;
}

std::string DictionaryPostProcessor::process(std::string_view text, const std::vector<DictionaryEntry>& dictionary) {
    if (dictionary.empty() || text.empty()) return std::string(text);
    std::vector<Token> tokens = tokenize(text);
    if (tokens.empty()) return std::string(text);

    const std::shared_ptr<const CandidateTable> candidates = candidateTable(dictionary);
    const auto& table = candidates->byFirstWord;

    // Token i + k of a phrase: the last one without its trailing punctuation, the others whole.
    auto folded = [&](const Token& token, bool stripped) {
        return UnicodeText::foldedForComparison(
            text.substr(token.start, (stripped ? token.wordEnd : token.end) - token.start));
    };

    std::string output;
    output.reserve(text.size());
    std::size_t copyFrom = 0;
    std::size_t i = 0;
    while (i < tokens.size()) {
        const std::string key = folded(tokens[i], true);
        const auto found = table.find(key);
        if (found == table.end()) {
            ++i;
            continue;
        }
        const Candidate* match = nullptr;
        for (const auto& candidate : found->second) {
            const std::size_t n = candidate.words.size();
            if (tokens.size() - i < n) continue;
            bool equal = true;
            for (std::size_t k = 0; k < n && equal; ++k) {
                const Token& token = tokens[i + k];
                // Without trailing marks the whole token folds to the key already at hand.
                const bool sameAsKey = k == 0 && (n == 1 || token.wordEnd == token.end);
                equal = candidate.words[k] == (sameAsKey ? key : folded(token, k + 1 == n));
            }
            if (equal) {
                match = &candidate;
                break;
            }
        }
        if (!match) {
            ++i;
            continue;
        }
        const Token& last = tokens[i + match->words.size() - 1];
        output.append(text.substr(copyFrom, tokens[i].start - copyFrom));
        output += match->entry->to;
        output.append(text.substr(last.wordEnd, last.end - last.wordEnd));
        copyFrom = last.end;
        i += match->words.size();
    }
    output.append(text.substr(copyFrom));
    return output;
}

}  // namespace parlo
