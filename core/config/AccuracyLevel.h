#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace parlo {

// The three-step choice offered instead of raw model names.
class AccuracyLevel {
public:
    enum Value : std::uint8_t { fast, balanced, mostAccurate };

    constexpr AccuracyLevel(Value value) : value_(value) {}  // NOLINT(google-explicit-constructor)

    static const std::array<AccuracyLevel, 3>& allCases();
    // Exact, case-sensitive case name.
    static std::optional<AccuracyLevel> fromRawValue(std::string_view rawValue);
    // Never absent: anything that is not tiny, base or small counts as most accurate.
    static AccuracyLevel fromModelSize(std::string_view modelSize);

    constexpr Value value() const { return value_; }
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    std::string_view title() const;
    std::string_view downloadSize() const;
    // Only exactly "en" takes the English-only model.
    std::string_view model(std::string_view languageCode) const;

    friend constexpr bool operator==(AccuracyLevel, AccuracyLevel) = default;

private:
    Value value_;
};

}  // namespace parlo
