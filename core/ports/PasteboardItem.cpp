/*
 * Keeps an item's types as an ordered list of type and optional-data pairs, searched front to back
 * by exact type. Both setters look the type up first, so a type is listed at most once and keeps
 * the place it was first given. The getters copy out of that list in the same order. readableData
 * drops the types that hold no data.
 */
#include "ports/PasteboardItem.h"

#include <algorithm>

namespace parlo {

void PasteboardItem::setData(std::string data, const std::string& type) {
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const auto& entry) { return entry.first == type; });
    // Replacing keeps the position: with types text/plain then image/png, a new setData for
    // text/plain leaves it first.
    if (found != entries_.end()) found->second = std::move(data);
    else entries_.emplace_back(type, std::move(data));
}

void PasteboardItem::addTypeWithoutData(const std::string& type) {
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const auto& entry) { return entry.first == type; });
    // A type that had data loses it but stays listed in its place.
    if (found != entries_.end()) found->second.reset();
    else entries_.emplace_back(type, std::nullopt);
}

std::vector<std::string> PasteboardItem::types() const {
    std::vector<std::string> result;
    result.reserve(entries_.size());
    for (const auto& entry : entries_) result.push_back(entry.first);
    return result;
}

std::optional<std::string> PasteboardItem::dataForType(std::string_view type) const {
    for (const auto& entry : entries_)
        if (entry.first == type) return entry.second;
    return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> PasteboardItem::readableData() const {
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& [type, data] : entries_)
        if (data) result.emplace_back(type, *data);
    return result;
}

}  // namespace parlo
