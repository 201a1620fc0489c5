#pragma once

#include "ports/TextInsertionPasteboard.h"

#include <string>
#include <vector>

namespace parlo::test {

// A pasteboard in memory with several items per write, a change count, and switches for failures.
class FakePasteboard : public TextInsertionPasteboard {
public:
    std::optional<std::vector<PasteboardItem>> pasteboardItems() const override;
    std::int64_t changeCount() const override { return changeCount_; }
    std::int64_t clearContents() override;
    bool setString(const std::string& text, const std::string& type) override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;

    // Another application writing: the contents change and the count rises.
    void simulateExternalWrite(std::vector<PasteboardItem> items);
    const std::vector<PasteboardItem>& items() const { return items_; }
    // The plain string of the first item, if any.
    std::optional<std::string> string() const;

    bool unreadable = false;       // pasteboardItems() answers absent
    bool refuseWrites = false;     // setString and writeItems fail and change nothing
    std::vector<std::string> log;  // "clear", "setString", "writeItems" in call order

private:
    std::vector<PasteboardItem> items_;
    std::int64_t changeCount_ = 0;
};

}  // namespace parlo::test
