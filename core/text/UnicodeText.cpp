/*
 * Implements the UTF-8 helpers on ICU. Trimming and validation walk the bytes, decoding code
 * points with U8_NEXT and U8_PREV. Lowercasing and NFC go through ICU's CaseMap and Normalizer2
 * into a std::string sink. Pure ASCII input takes a plain byte loop instead, and any ICU failure
 * returns the input unchanged rather than throwing.
 */
#include "text/UnicodeText.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>

namespace parlo {

namespace {

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Decodes the code point at i, advancing i; ill-formed bytes decode as a negative value.
UChar32 nextCodePoint(std::string_view text, int32_t& i) {
    UChar32 c;
    U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
    return c;
}

// Without the code points at either end that keep matches; ill-formed bytes end the run.
template <typename Predicate>
std::string trimmedWhile(std::string_view text, Predicate drops) {
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    while (start < length) {
        int32_t next = start;
        const UChar32 c = nextCodePoint(text, next);
        // A negative c is ill-formed UTF-8, so trimming stops there and the bad byte and
        // everything after it stay.
        if (c < 0 || !drops(static_cast<char32_t>(c))) break;
        start = next;
    }
    int32_t end = length;
    // The back scan stops at start, and U8_PREV is bounded by start too, so the two ends never
    // cross and all-dropped text comes out empty.
    while (end > start) {
        int32_t previous = end;
        UChar32 c;
        U8_PREV(text.data(), start, previous, c);
        if (c < 0 || !drops(static_cast<char32_t>(c))) break;
        end = previous;
    }
    return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

}  // namespace

bool UnicodeText::isBlank(char32_t c) {
    // Tab plus the Zs category (space, no-break space, ideographic space); line ends are not Zs,
    // so they never count as blanks.
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

bool UnicodeText::isOtherWhiteSpace(char32_t c) {
    return u_isUWhiteSpace(static_cast<UChar32>(c));
}

std::string UnicodeText::trimmed(std::string_view text) {
    return trimmedWhile(text, isWhiteSpace);
}

std::string UnicodeText::trimmedBlanks(std::string_view text) {
    return trimmedWhile(text, isBlank);
}

std::size_t UnicodeText::prefixLength(std::string_view text, std::size_t maxBytes) {
    // "aé" is 3 bytes (é is C3 A9); with maxBytes 2, text[2] is the continuation byte A9, so end
    // backs up to 1 and the result is 1.
    if (text.size() <= maxBytes) return text.size();
    std::size_t end = maxBytes;
    // Back over continuation bytes to the start of the character that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return end;
}

bool UnicodeText::isValidUTF8(std::string_view bytes) {
    const auto length = static_cast<int32_t>(bytes.size());
    int32_t i = 0;
    while (i < length) {
        // ASCII bytes skip decoding; U8_NEXT returns a negative value for any ill-formed sequence,
        // including one cut short at the end.
        if (static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]) < 0x80) {
            ++i;
            continue;
        }
        if (nextCodePoint(bytes, i) < 0) return false;
    }
    return true;
}

std::string UnicodeText::lowercased(std::string_view text) {
    if (isAscii(text)) return asciiLowercased(text);
    return fullLowercased(text);
}

std::string UnicodeText::asciiLowercased(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return result;
}

std::string UnicodeText::fullLowercased(std::string_view text) {
    std::string result;
    icu::StringByteSink<std::string> sink(&result, static_cast<int32_t>(text.size()));
    UErrorCode status = U_ZERO_ERROR;
    // The root locale ("") gives the default mapping, without Turkish or Lithuanian tailoring.
    icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())),
                              sink, nullptr, status);
    // On failure the caller gets the original text back rather than a partial result.
    if (U_FAILURE(status)) return std::string(text);
    return result;
}

std::string UnicodeText::canonical(std::string_view text) {
    // ASCII is already in NFC, so it is returned as is.
    if (isAscii(text)) return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::string(text);
    std::string result;
    icu::StringByteSink<std::string> sink(&result, static_cast<int32_t>(text.size()));
    nfc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                       status);
    if (U_FAILURE(status)) return std::string(text);
    return result;
}

std::string UnicodeText::foldedForComparison(std::string_view text) {
    // Lowercase ASCII as we go and hand over to the full mappings at the first other byte.
    std::string result(text);
    for (char& c : result) {
        // At the first non-ASCII byte the partly lowered copy is dropped, and the whole original
        // goes through full lowercasing and then NFC; "ÉCOLE" becomes "école".
        if (static_cast<unsigned char>(c) >= 0x80) return canonical(fullLowercased(text));
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return result;
}

}  // namespace parlo
