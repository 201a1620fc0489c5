/*
 * Maps each accuracy level to its row in one fixed table, indexed by the enum's value, from which
 * the raw name, title, download size and model names are read. Lookup by raw name scans allCases
 * in order.
 */
#include "config/AccuracyLevel.h"

namespace parlo {

namespace {

struct LevelRow {
    std::string_view rawValue;
    std::string_view title;
    std::string_view downloadSize;
    std::string_view englishModel;
    std::string_view multilingualModel;
};

// Rows must stay in enum order, since row() indexes by value: balanced is 1, so it reads the
// second row.
constexpr std::array<LevelRow, 3> kRows{{
    {"fast", "Fast", "142 MB", "base.en", "base"},
    {"balanced", "Balanced", "466 MB", "small.en", "small"},
    {"mostAccurate", "Most accurate", "547 MB", "large-v3-turbo-q5_0", "large-v3-turbo-q5_0"},
}};

const LevelRow& row(AccuracyLevel level) { return kRows[level.value()]; }

}  // namespace

const std::array<AccuracyLevel, 3>& AccuracyLevel::allCases() {
    static const std::array<AccuracyLevel, 3> cases{fast, balanced, mostAccurate};
    return cases;
}

std::optional<AccuracyLevel> AccuracyLevel::fromRawValue(std::string_view rawValue) {
    for (AccuracyLevel level : allCases())
        if (row(level).rawValue == rawValue) return level;
    return std::nullopt;
}

AccuracyLevel AccuracyLevel::fromModelSize(std::string_view modelSize) {
    // Prefix matches: "base.en" gives fast, "small" gives balanced, and "large-v3" or any unknown
    // text gives most accurate.
    if (modelSize.starts_with("tiny") || modelSize.starts_with("base")) return fast;
    if (modelSize.starts_with("small")) return balanced;
    return mostAccurate;
}

std::string_view AccuracyLevel::rawValue() const { return row(*this).rawValue; }
std::string_view AccuracyLevel::title() const { return row(*this).title; }
std::string_view AccuracyLevel::downloadSize() const { return row(*this).downloadSize; }

std::string_view AccuracyLevel::model(std::string_view languageCode) const {
    // "en-US" is not "en", so it gets the multilingual model.
    return languageCode == "en" ? row(*this).englishModel : row(*this).multilingualModel;
}

}  // namespace parlo
