#include "speech/TextPostProcessor.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <memory>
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

bool isWordAt(std::string_view text, std::size_t at, std::string_view word) {
    if (text.size() - at < word.size()) return false;
    for (std::size_t k = 0; k < word.size(); ++k)
        if (lower(text[at + k]) != word[k]) return false;
    const std::size_t end = at + word.size();
    return end == text.size() || !isWordChar(text[end]);
}

struct Spelling {
    std::string_view word;
    std::string replacement;
};

// The spellings of all rows by first letter, each list in table order.
const std::array<std::vector<Spelling>, 26>& spellingsByLetter() {
    static const std::array<std::vector<Spelling>, 26> table = [] {
        std::array<std::vector<Spelling>, 26> byLetter;
        for (const auto& row : replacements()) {
            std::string replacement;
            icu::UnicodeString(row.replacement).toUTF8String(replacement);
            for (std::string_view word : row.words) byLetter[word[0] - 'a'].push_back({word, replacement});
        }
        return byLetter;
    }();
    return table;
}

// All rows in one walk over the words. This equals applying them one after another because no
// two rows can match overlapping text except "semi colon" and "colon", where the earlier row also
// wins here, and a replacement (marks and white space only) can neither create a new match nor
// change a neighbour's word boundary.
std::string replaceSpokenWords(std::string_view text) {
    const auto& byLetter = spellingsByLetter();
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (!isWordChar(text[i])) {
            ++i;
            continue;
        }
        const char first = lower(text[i]);
        if (first >= 'a' && first <= 'z') {
            const auto& spellings = byLetter[first - 'a'];
            const auto hit = std::find_if(spellings.begin(), spellings.end(),
                                          [&](const Spelling& s) { return isWordAt(text, i, s.word); });
            if (hit != spellings.end()) {
                out.append(text, copied, i - copied);
                out += hit->replacement;
                i += hit->word.size();
                copied = i;
                continue;
            }
        }
        while (i < text.size() && isWordChar(text[i])) ++i;
    }
    out.append(text, copied);
    return out;
}

bool isMark(char c) {
    return c == '.' || c == ',' || c == '?' || c == '!' || c == ':' || c == ';';
}

// \s+([.,?!:;]) -> $1: every run of white space right before a mark goes.
std::string removeSpaceBeforeMarks(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t mark = 0; mark < text.size(); ++mark) {
        if (!isMark(text[mark])) continue;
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
    for (std::size_t mark = 0; mark + 1 < text.size(); ++mark) {
        if (isMark(text[mark]) && isWordChar(text[mark + 1])) {
            out.append(text, copied, mark + 1 - copied);
            out += ' ';
            copied = mark + 1;
        }
    }
    out.append(text, copied);
    return out;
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
    return spaceAfterMarks(removeSpaceBeforeMarks(replaceSpokenWords(text)));
}

}  // namespace parlo
