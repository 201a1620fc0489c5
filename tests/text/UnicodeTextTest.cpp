#include "text/UnicodeText.h"

#include <unicode/regex.h>

#include <gtest/gtest.h>

#include <memory>

namespace parlo {
namespace {

// Token splitting, trimming and white-space runs must all mean what \s means to the regular
// expressions used elsewhere.
TEST(UnicodeText, WhiteSpaceIsTheRegularExpressionClass) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> pattern(icu::RegexPattern::compile(u"\\s", 0, status));
    ASSERT_TRUE(U_SUCCESS(status));
    for (UChar32 c = 0; c < 0x3100; ++c) {
        if (c >= 0xD800 && c < 0xE000) continue;
        const icu::UnicodeString one(c);
        std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(one, status));
        ASSERT_EQ(UnicodeText::isWhiteSpace(static_cast<char32_t>(c)), bool(matcher->matches(status)))
            << std::hex << c;
    }
}

TEST(UnicodeText, TrimValidateLowercaseCanonical) {
    EXPECT_EQ(UnicodeText::trimmed("\u3000\t a b \n\u2029"), "a b");
    EXPECT_EQ(UnicodeText::trimmed(" \r\n "), "");
    // Blanks are spaces and tabs only: a line end is kept, an ill-formed byte stops the trim.
    EXPECT_EQ(UnicodeText::trimmedBlanks("\u3000\t a\n\u00A0"), "a\n");
    EXPECT_EQ(UnicodeText::trimmedBlanks(" \xff "), "\xff");
    EXPECT_TRUE(UnicodeText::isValidUTF8("plain \u00E9\U0001F600"));
    EXPECT_FALSE(UnicodeText::isValidUTF8("caf\xC3"));
    EXPECT_FALSE(UnicodeText::isValidUTF8("\xED\xA0\x80"));  // an encoded surrogate
    EXPECT_FALSE(UnicodeText::isValidUTF8("\xC0\xAF"));      // an overlong form
    // Default mapping, not the Turkish one; "ß" has no single-letter lowercase change.
    EXPECT_EQ(UnicodeText::lowercased("I\u0130\u00C9 STRA\u00DFE"), "ii\u0307\u00E9 stra\u00DFe");
    EXPECT_EQ(UnicodeText::canonical("e\u0301"), "\u00E9");
    EXPECT_EQ(UnicodeText::foldedForComparison("E\u0301COLE"), "\u00E9cole");
}

}  // namespace
}  // namespace parlo
