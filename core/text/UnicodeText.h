#pragma once

#include <string>
#include <string_view>

namespace parlo {

// The Unicode text operations the configuration, the speech passes and the commands share. Text is
// UTF-8 throughout; every operation is a pure function, safe from any thread.
class UnicodeText {
public:
    // White space in the sense of the regular-expression class \s, line ends included.
    static bool isWhiteSpace(char32_t c) {
        if (c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
        return isOtherWhiteSpace(c);
    }
    // A space or a tab: the horizontal separators a typed key name may carry, not line ends.
    static bool isBlank(char32_t c);
    // Without white space and line ends at either end.
    static std::string trimmed(std::string_view text);
    // Without blanks at either end; stops at the first byte that is not UTF-8.
    static std::string trimmedBlanks(std::string_view text);
    static bool isValidUTF8(std::string_view bytes);
    // The longest start of `text` of at most `maxBytes` bytes that ends between two characters.
    static std::size_t prefixLength(std::string_view text, std::size_t maxBytes);
    // The Unicode default lowercase mapping, the same in every locale.
    static std::string lowercased(std::string_view text);
    // A form in which canonically equivalent texts are byte-for-byte equal (NFC).
    static std::string canonical(std::string_view text);
    // lowercased then canonical, skipping the work for plain ASCII.
    static std::string foldedForComparison(std::string_view text);

private:
    static bool isOtherWhiteSpace(char32_t c);
    static std::string asciiLowercased(std::string_view text);
    static std::string fullLowercased(std::string_view text);
};

}  // namespace parlo
