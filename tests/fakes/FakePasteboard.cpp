/*
 * Models the pasteboard as a vector of items plus a change count. Each call that changes contents
 * raises the count, and clearContents returns the new value. Refused writes are still logged but
 * change neither the items nor the count.
 */
#include "fakes/FakePasteboard.h"

namespace parlo::test {

std::optional<std::vector<PasteboardItem>> FakePasteboard::pasteboardItems() const {
    if (unreadable) return std::nullopt;
    return items_;
}

std::int64_t FakePasteboard::clearContents() {
    log.push_back("clear");
    items_.clear();
    return ++changeCount_;
}

bool FakePasteboard::setString(const std::string& text, const std::string& type) {
    log.push_back("setString");
    if (refuseWrites) return false;
    // setString writes into the first item, making one if the board is empty, so it never adds a
    // second item.
    if (items_.empty()) items_.emplace_back();
    items_.front().setData(text, type);
    ++changeCount_;
    return true;
}

bool FakePasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    log.push_back("writeItems");
    if (refuseWrites) return false;
    // Items already on the board stay in front of the new ones, and a single write raises the
    // count by one however many items it adds.
    items_.insert(items_.end(), items.begin(), items.end());
    ++changeCount_;
    return true;
}

void FakePasteboard::simulateExternalWrite(std::vector<PasteboardItem> items) {
    items_ = std::move(items);
    ++changeCount_;
}

std::optional<std::string> FakePasteboard::string() const {
    if (items_.empty()) return std::nullopt;
    return items_.front().dataForType(stringType);
}

}  // namespace parlo::test
