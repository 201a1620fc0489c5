#pragma once

#include <chrono>
#include <memory>
#include <string>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class DateFormat;
U_NAMESPACE_END

namespace parlo {

// Dates of the recordings in the menu: medium date and short time in the user's locale and time
// zone (from the environment, as ICU reads it), or in the ones given. One thread at a time.
class DisplayDateFormatter {
public:
    DisplayDateFormatter();
    // An ICU locale name ("de_DE") and time zone ("UTC"); empty means the user's.
    DisplayDateFormatter(const std::string& locale, const std::string& timeZone);
    ~DisplayDateFormatter();
    DisplayDateFormatter(const DisplayDateFormatter&) = delete;
    DisplayDateFormatter& operator=(const DisplayDateFormatter&) = delete;

    // UTF-8; an ISO-like fallback when ICU has no formatter for the locale.
    std::string format(std::chrono::system_clock::time_point date) const;

private:
    std::unique_ptr<icu::DateFormat> formatter_;
};

}  // namespace parlo
