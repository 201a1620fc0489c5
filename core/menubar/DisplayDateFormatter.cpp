/*
 * Formats recording dates with an ICU medium-date, short-time formatter that the constructor
 * creates once. format converts the time point to milliseconds for ICU. When no formatter could be
 * created, it falls back to strftime text in local time instead.
 */
#include "menubar/DisplayDateFormatter.h"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <ctime>

namespace parlo {

// Empty strings select ICU's default locale and leave the formatter's own time zone in place.
DisplayDateFormatter::DisplayDateFormatter() : DisplayDateFormatter({}, {}) {}

DisplayDateFormatter::DisplayDateFormatter(const std::string& locale, const std::string& timeZone) {
    const icu::Locale where = locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
    // ICU can return null here; formatter_ then stays empty and format takes the fallback.
    formatter_.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort, where));
    // adoptTimeZone takes ownership of the zone it is given.
    if (formatter_ && !timeZone.empty())
        formatter_->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
}

DisplayDateFormatter::~DisplayDateFormatter() = default;

std::string DisplayDateFormatter::format(std::chrono::system_clock::time_point date) const {
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    if (!formatter_) {
        // Only whole minutes are shown, so dropping the milliseconds does no harm.
        const std::time_t seconds = millis / 1000;
        std::tm local{};
        // The fallback uses the process's local zone; any time zone passed to the constructor is
        // not applied here.
        localtime_r(&seconds, &local);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
        return text;
    }
    icu::UnicodeString text;
    // UDate counts milliseconds since the epoch as a double.
    formatter_->format(static_cast<UDate>(millis), text);
    std::string utf8;
    return text.toUTF8String(utf8);
}

}  // namespace parlo
