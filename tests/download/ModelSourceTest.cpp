/*
 * Checks the static ModelSource functions: where the model host address comes from, how model file
 * addresses are built, which model names are accepted and which addresses may be fetched.
 * ScopedEnvironment sets or unsets the two endpoint variables, and each guard restores the
 * variable when its scope ends.
 */
#include "support/ScopedEnvironment.h"

#include "speech/ModelSource.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

using test::ScopedEnvironment;

TEST(ModelSourceTest, EndpointComesFromOwnSettingThenMirrorSettingThenDefault) {
    struct Case {
        std::optional<std::string> own, mirror;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, "https://huggingface.co"},
        {"", "", "https://huggingface.co"},
        {std::nullopt, "https://mirror.example/", "https://mirror.example"},
        {"https://models.example//", "https://mirror.example", "https://models.example"},
        {"", "https://mirror.example", "https://mirror.example"},
    };
    for (const auto& c : cases) {
        // Both guards are rebuilt on each iteration, so a case never sees the values of the case
        // before it. std::nullopt unsets the variable.
        ScopedEnvironment own("PARLO_MODEL_ENDPOINT", c.own);
        ScopedEnvironment mirror("HF_ENDPOINT", c.mirror);
        EXPECT_EQ(ModelSource::endpoint(), c.expected) << c.own.value_or("<unset>") << " / "
                                                       << c.mirror.value_or("<unset>");
    }
}

TEST(ModelSourceTest, AddressesEndInTheRepositoryPathAndFileName) {
    ScopedEnvironment own("PARLO_MODEL_ENDPOINT", "https://host.example/");
    EXPECT_EQ(ModelSource::speechModelBaseAddress(),
              "https://host.example/ggerganov/whisper.cpp/resolve/main/");
    EXPECT_EQ(ModelSource::speechModelAddress("large-v3-turbo"),
              "https://host.example/ggerganov/whisper.cpp/resolve/main/ggml-large-v3-turbo.bin");
    EXPECT_EQ(ModelSource::vadModelAddress(),
              "https://host.example/ggml-org/whisper-vad/resolve/main/ggml-silero-v6.2.0.bin");
    // A name cannot move the rest of the address into a query or fragment.
    EXPECT_EQ(ModelSource::speechModelAddress("a?b#c d%"),
              "https://host.example/ggerganov/whisper.cpp/resolve/main/ggml-a%3Fb%23c%20d%25.bin");
}

// Names with spaces, non-ASCII letters or '?' pass. Empty names, a leading dot, any "..", either
// path separator and control characters such as tab, newline or DEL are refused.
TEST(ModelSourceTest, UnsafeModelNamesAreRefused) {
    for (const char* name : {"base.en", "large-v3-turbo", "tiny.en-q5_1", "a b", "modèle", "x?y"})
        EXPECT_TRUE(ModelSource::isSafeModelName(name)) << name;
    for (const char* name : {"", ".hidden", "..", "../base", "a/b", "a\\b", "a..b", "tab\there",
                             "line\nbreak", "del\x7f"})
        EXPECT_FALSE(ModelSource::isSafeModelName(name)) << name;
}

// https passes for any host. Plain http passes only for 127.x.x.x, localhost in any case and
// [::1], and the scheme is matched case-insensitively.
TEST(ModelSourceTest, PlainHttpOnlyToThisMachine) {
    for (const char* address : {"https://huggingface.co/x.bin", "https://10.0.0.1/x", "http://127.0.0.1:8080/x",
                                "http://127.3.4.5/x", "http://localhost:1/x", "http://LOCALHOST/x",
                                "http://[::1]:9/x", "HTTP://127.0.0.1/x"})
        EXPECT_TRUE(ModelSource::isAllowedAddress(address)) << address;
    // A loopback name used as the start of a longer host, as in "127.0.0.1.evil.example", is
    // refused, and so is 128.0.0.1.
    for (const char* address : {"http://huggingface.co/x.bin", "http://10.0.0.1/x", "http://127.0.0.1.evil.example/x",
                                "http://localhost.evil.example/x", "http://128.0.0.1/x", "ftp://127.0.0.1/x",
                                "file:///etc/passwd", "huggingface.co/x.bin", "", "https://", "not a url"})
        EXPECT_FALSE(ModelSource::isAllowedAddress(address)) << address;
}

}  // namespace
}  // namespace parlo
