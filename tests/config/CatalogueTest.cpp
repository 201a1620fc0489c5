/*
 * Checks, in process, the model and language catalogues Config exposes and how AccuracyLevel maps
 * between levels and model names. Every lookup tested is exact: wrong case, unknown names and the
 * empty string never match a catalogue entry.
 */
#include "config/AccuracyLevel.h"
#include "config/Config.h"

#include <gtest/gtest.h>

#include <set>

namespace parlo {
namespace {

TEST(Catalogue, ModelsAndLanguagesAreUniqueAndComplete) {
    const auto& models = Config::supportedModels();
    EXPECT_EQ(models.size(), 16u);
    EXPECT_EQ(std::set(models.begin(), models.end()).size(), models.size());
    EXPECT_EQ(models.front(), "tiny.en");
    EXPECT_EQ(models.back(), "large-v3");

    const auto& languages = Config::supportedLanguages();
    // The 100 language codes are unique. French sits at index 7 and Sundanese closes the list.
    EXPECT_EQ(languages.size(), 100u);
    std::set<std::string> codes;
    for (const auto& option : languages) codes.insert(option.code);
    EXPECT_EQ(codes.size(), languages.size()) << "a language code appears twice";
    EXPECT_EQ(languages.front(), (LanguageOption{"auto", "Auto-Detect"}));
    EXPECT_EQ(languages[7], (LanguageOption{"fr", "French"}));
    EXPECT_EQ(languages.back(), (LanguageOption{"su", "Sundanese"}));
}

TEST(Catalogue, LanguageNamesByExactCode) {
    EXPECT_EQ(Config::languageName("haw"), "Hawaiian");
    EXPECT_EQ(Config::languageName("auto"), "Auto-Detect");
    EXPECT_EQ(Config::languageName("xx"), std::nullopt);
    EXPECT_EQ(Config::languageName("FR"), std::nullopt);
}

TEST(Catalogue, AliasesAndEnglishOnlyNames) {
    // Alias resolution is case-sensitive, and any name it does not know comes back unchanged.
    EXPECT_EQ(Config::resolveModelAlias("large"), "large-v3");
    EXPECT_EQ(Config::resolveModelAlias("Large"), "Large");
    EXPECT_EQ(Config::resolveModelAlias("no-such-model"), "no-such-model");

    // The quantised .en variants count as English-only. A plain "english" or an empty name does
    // not.
    const std::vector<std::pair<std::string, bool>> cases{
        {"base.en", true},  {"tiny.en-q5_1", true},    {"medium.en-q5_0", true}, {"base", false},
        {"large-v3-turbo", false}, {"english", false}, {"", false}};
    for (const auto& [name, english] : cases) EXPECT_EQ(Config::isEnglishOnlyModel(name), english) << name;
}

TEST(AccuracyLevel, FromModelSize) {
    // Names that are unknown, wrongly cased or empty all fall to mostAccurate.
    const std::vector<std::pair<std::string, AccuracyLevel>> cases{
        {"tiny", AccuracyLevel::fast},         {"base.en-q5_1", AccuracyLevel::fast},
        {"small.en", AccuracyLevel::balanced}, {"medium", AccuracyLevel::mostAccurate},
        {"large-v3", AccuracyLevel::mostAccurate}, {"", AccuracyLevel::mostAccurate},
        {"Tiny", AccuracyLevel::mostAccurate}};
    for (const auto& [model, level] : cases) EXPECT_EQ(AccuracyLevel::fromModelSize(model), level) << model;
}

TEST(AccuracyLevel, ModelForLanguageMapsBackToTheSameLevel) {
    EXPECT_EQ(AccuracyLevel(AccuracyLevel::fast).model("en"), "base.en");
    EXPECT_EQ(AccuracyLevel(AccuracyLevel::fast).model("auto"), "base");
    // "EN" gets the multilingual base, because the language code is compared exactly.
    EXPECT_EQ(AccuracyLevel(AccuracyLevel::fast).model("EN"), "base");
    EXPECT_EQ(AccuracyLevel(AccuracyLevel::mostAccurate).model("en"), "large-v3-turbo-q5_0");
    const auto& models = Config::supportedModels();
    // Each level and code must give a model that is in the catalogue and that maps back to the
    // same level.
    for (AccuracyLevel level : AccuracyLevel::allCases()) {
        for (const char* code : {"en", "fr", "auto", "EN"}) {
            const auto model = std::string(level.model(code));
            EXPECT_EQ(AccuracyLevel::fromModelSize(model), level) << model;
            EXPECT_NE(std::find(models.begin(), models.end(), model), models.end()) << model << " is not in the catalogue";
        }
    }
}

TEST(AccuracyLevel, RawValuesAreExactCaseNames) {
    for (AccuracyLevel level : AccuracyLevel::allCases()) {
        // rawValue round-trips through fromRawValue, and id is the same string. Parsing is
        // case-sensitive, as the refused "Fast" and "mostaccurate" show.
        EXPECT_EQ(AccuracyLevel::fromRawValue(level.rawValue()), level);
        EXPECT_EQ(level.id(), level.rawValue());
    }
    EXPECT_EQ(AccuracyLevel(AccuracyLevel::mostAccurate).rawValue(), "mostAccurate");
    EXPECT_EQ(AccuracyLevel(AccuracyLevel::mostAccurate).title(), "Most accurate");
    EXPECT_EQ(AccuracyLevel(AccuracyLevel::balanced).downloadSize(), "466 MB");
    EXPECT_EQ(AccuracyLevel::fromRawValue("Fast"), std::nullopt);
    EXPECT_EQ(AccuracyLevel::fromRawValue("mostaccurate"), std::nullopt);
    EXPECT_EQ(AccuracyLevel::fromRawValue(""), std::nullopt);
}

}  // namespace
}  // namespace parlo
