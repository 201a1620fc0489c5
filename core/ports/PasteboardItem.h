#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parlo {

// One item on the pasteboard: its types in the item's own order, each with its data when the
// owner could provide it. Data are raw bytes held in a std::string.
class PasteboardItem {
public:
    PasteboardItem() = default;

    // Adds the type (or replaces its data), keeping the position of a type already present.
    void setData(std::string data, const std::string& type);
    // Lists a type whose data could not be read.
    void addTypeWithoutData(const std::string& type);

    std::vector<std::string> types() const;
    std::optional<std::string> dataForType(std::string_view type) const;
    // The types whose data could be read, each with its data, in the item's order: what a
    // selection owner offers when it puts the item back.
    std::vector<std::pair<std::string, std::string>> readableData() const;

    friend bool operator==(const PasteboardItem&, const PasteboardItem&) = default;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> entries_;
};

}  // namespace parlo
