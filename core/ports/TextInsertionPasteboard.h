#pragma once

#include "ports/PasteboardItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlo {

// The pasteboard as text insertion reaches it, so the inserter can be driven without the desktop.
class TextInsertionPasteboard {
public:
    // The type of plain UTF-8 text.
    static constexpr const char* stringType = "text/plain";

    virtual ~TextInsertionPasteboard() = default;

    // Absent when the pasteboard cannot be read.
    virtual std::optional<std::vector<PasteboardItem>> pasteboardItems() const = 0;
    // Rises on every change by any client, this process included.
    virtual std::int64_t changeCount() const = 0;
    // Returns the new change count.
    virtual std::int64_t clearContents() = 0;
    virtual bool setString(const std::string& text, const std::string& type) = 0;
    virtual bool writeItems(const std::vector<PasteboardItem>& items) = 0;
};

}  // namespace parlo
