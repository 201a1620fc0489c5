#include "speech/TextPostProcessor.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

namespace parlo {

namespace {

struct Replacement {
    const char16_t* pattern;
    const char16_t* replacement;
    // The words the pattern matches, for the ASCII scan: lower case, each bounded like \b...\b.
    std::vector<std::string_view> words;
};

// Applied in this order, each on the result of the ones before. The [ck]a?r?ma row catches the
// engine's usual mishearings of "comma" ("karma", "kama", ...), not "comma" itself. "semi colon"
// goes before "colon": the other way round its second word turns into ":" first and the two words
// come out as "semi:".
const std::vector<Replacement>& replacements() {
    static const std::vector<Replacement> table{
        {u"\\bperiod\\b", u".", {"period"}},
        {u"\\bfull stop\\b", u".", {"full stop"}},
        {u"\\b[ck]a?r?ma\\b", u",", {"cma", "crma", "cama", "carma", "kma", "krma", "kama", "karma"}},
        {u"\\bcomma\\b", u",", {"comma"}},
        {u"\\bquestion mark\\b", u"?", {"question mark"}},
        {u"\\bexclamation mark\\b", u"!", {"exclamation mark"}},
        {u"\\bexclamation point\\b", u"!", {"exclamation point"}},
        {u"\\bsemi colon\\b", u";", {"semi colon"}},
        {u"\\bcolon\\b", u":", {"colon"}},
        {u"\\bsemicolon\\b", u";", {"semicolon"}},
        {u"\\bellipsis\\b", u"...", {"ellipsis"}},
        {u"\\bdash\\b", u" \u2014", {"dash"}},
        {u"\\bhyphen\\b", u"-", {"hyphen"}},
        {u"\\bopen quote\\b", u"\"", {"open quote"}},
        {u"\\bclose quote\\b", u"\"", {"close quote"}},
        {u"\\bopen paren\\b", u"(", {"open paren"}},
        {u"\\bclose paren\\b", u")", {"close paren"}},
        {u"\\bnew line\\b", u"\n", {"new line"}},
        {u"\\bnewline\\b", u"\n", {"newline"}},
        {u"\\bnew paragraph\\b", u"\n\n", {"new paragraph"}},
    };
    return table;
}

struct CompiledRule {
    std::unique_ptr<icu::RegexPattern> pattern;
    icu::UnicodeString replacement;
};

std::unique_ptr<icu::RegexPattern> compile(const char16_t* pattern, uint32_t flags) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(icu::UnicodeString(pattern), flags, status));
    if (U_FAILURE(status)) return nullptr;
    return compiled;
}

// Compiled once: a pattern object is immutable and may be shared between threads; each call makes
// its own matchers.
const std::vector<CompiledRule>& rules() {
    static const std::vector<CompiledRule> compiled = [] {
        std::vector<CompiledRule> list;
        for (const auto& row : replacements()) {
            auto pattern = compile(row.pattern, UREGEX_CASE_INSENSITIVE);
            if (pattern) list.push_back({std::move(pattern), icu::UnicodeString(row.replacement)});
        }
        list.push_back({compile(u"\\s+([.,?!:;])", 0), icu::UnicodeString(u"$1")});
        list.push_back({compile(u"([.,?!:;])(\\w)", 0), icu::UnicodeString(u"$1 $2")});
        return list;
    }();
    return compiled;
}

// --- the ASCII scan: \w, \s and case-insensitive comparison restricted to ASCII ---

bool isWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool isSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Replaces every whole-word occurrence of the words in text; lowered is text in lower case. Whole
// words of different spellings never overlap, so collecting the hits per spelling and copying the
// text between them in order gives what a left-to-right regular-expression scan gives.
bool replaceWords(std::string& text, std::string& lowered, const std::vector<std::string_view>& words,
                  std::string_view replacement) {
    std::vector<std::pair<std::size_t, std::size_t>> hits;
    for (std::string_view word : words) {
        std::size_t at = lowered.find(word);
        while (at != std::string::npos) {
            const std::size_t end = at + word.size();
            const bool bounded =
                (at == 0 || !isWordChar(lowered[at - 1])) && (end == lowered.size() || !isWordChar(lowered[end]));
            if (bounded) hits.emplace_back(at, end);
            at = lowered.find(word, bounded ? end : at + 1);
        }
    }
    if (hits.empty()) return false;
    std::sort(hits.begin(), hits.end());
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (const auto& [at, end] : hits) {
        out.append(text, copied, at - copied);
        out += replacement;
        copied = end;
    }
    out.append(text, copied);
    text = std::move(out);
    lowered = text;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(), lower);
    return true;
}

constexpr std::string_view marks = ".,?!:;";

// \s+([.,?!:;]) -> $1: every run of white space right before a mark goes.
std::string removeSpaceBeforeMarks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t mark = text.find_first_of(marks); mark != std::string::npos;
         mark = text.find_first_of(marks, mark + 1)) {
        std::size_t spaceStart = mark;
        while (spaceStart > copied && isSpace(text[spaceStart - 1])) --spaceStart;
        out.append(text, copied, spaceStart - copied);
        copied = mark;
    }
    out.append(text, copied);
    return out;
}

// ([.,?!:;])(\w) -> $1 $2: the word character after a mark is never itself a mark, so no mark is
// skipped by taking each one in turn.
std::string spaceAfterMarks(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t copied = 0;
    for (std::size_t mark = text.find_first_of(marks); mark != std::string::npos;
         mark = text.find_first_of(marks, mark + 1)) {
        if (mark + 1 < text.size() && isWordChar(text[mark + 1])) {
            out.append(text, copied, mark + 1 - copied);
            out += ' ';
            copied = mark + 1;
        }
    }
    out.append(text, copied);
    return out;
}

std::unordered_set<std::string_view> wordsOf(std::string_view text) {
    std::unordered_set<std::string_view> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isWordChar(text[i])) {
            ++i;
            continue;
        }
        const std::size_t start = i;
        while (i < text.size() && isWordChar(text[i])) ++i;
        words.insert(text.substr(start, i - start));
    }
    return words;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string TextPostProcessor::process(std::string_view text) {
    return isAscii(text) ? processAscii(text) : processWithRegularExpressions(text);
}

std::string TextPostProcessor::processWithRegularExpressions(std::string_view text) {
    icu::UnicodeString current =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    for (const auto& rule : rules()) {
        if (!rule.pattern) continue;
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::RegexMatcher> matcher(rule.pattern->matcher(current, status));
        if (U_FAILURE(status)) continue;
        icu::UnicodeString next = matcher->replaceAll(rule.replacement, status);
        if (U_SUCCESS(status)) current = std::move(next);
    }
    std::string result;
    current.toUTF8String(result);
    return result;
}

std::string TextPostProcessor::processAscii(std::string_view text) {
    std::string current(text);
    std::string lowered(text.size(), ' ');
    std::transform(text.begin(), text.end(), lowered.begin(), lower);
    // Replacements turn whole words into marks and white space and never join two words, so a rule
    // whose first word is not among the original words cannot match at any later stage either.
    const std::string originalLowered = lowered;
    const std::unordered_set<std::string_view> present = wordsOf(originalLowered);
    for (const auto& row : replacements()) {
        if (std::none_of(row.words.begin(), row.words.end(), [&](std::string_view word) {
                return present.contains(word.substr(0, word.find(' ')));
            }))
            continue;
        std::string replacement;
        icu::UnicodeString(row.replacement).toUTF8String(replacement);
        replaceWords(current, lowered, row.words, replacement);
    }
    return spaceAfterMarks(removeSpaceBeforeMarks(current));
}

}  // namespace parlo
