/*
 * Keeps the window's rows in memory. After each edit or removal it writes the deduplicated
 * complete rows through updateConfig, then hands a fresh load of the file to apply. Missing
 * operations default to Config::load and Config::update.
 */
#include "text/UnicodeText.h"
#include "windows/CustomWordsList.h"

#include "keys/KeyCodes.h"

#include <algorithm>
#include <set>

namespace parlo {

namespace {

// Only ASCII space and tab are trimmed; an all-blank cell becomes empty, which storedEntries then
// skips.
std::string trimmedOfSpacesAndTabs(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

}  // namespace

CustomWordsList::CustomWordsList(Operations operations) : ops_(std::move(operations)) {
    if (!ops_.loadConfig) ops_.loadConfig = [] { return Config::load(); };
    if (!ops_.updateConfig) ops_.updateConfig = [](const std::function<void(Config&)>& change) {
        Config::update(change);
    };
    entries_ = ops_.loadConfig().customDictionary.value_or(std::vector<DictionaryEntry>{});
}

void CustomWordsList::setValue(std::size_t row, Column column, const std::string& text) {
    if (row >= entries_.size()) return;
    if (column == Column::from) entries_[row].from = UnicodeText::lowercased(trimmedOfSpacesAndTabs(text));
    else entries_[row].to = trimmedOfSpacesAndTabs(text);
    saveEntries();
}

std::size_t CustomWordsList::addEntry() {
    entries_.push_back({});
    return entries_.size() - 1;
}

void CustomWordsList::removeEntries(std::vector<std::size_t> rows) {
    if (rows.empty()) return;
    // Sorted, deduplicated and erased from the highest index down, so an erasure never shifts a
    // row still to be removed; {2,0,2} erases row 2, then row 0.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        if (*row < entries_.size()) entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(*row));
    saveEntries();
}

std::vector<DictionaryEntry> CustomWordsList::storedEntries(const std::vector<DictionaryEntry>& rows) {
    // Walking backwards keeps the last row of each heard text, at that row's place.
    std::vector<DictionaryEntry> kept;
    std::set<std::string> seen;
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        if (row->from.empty() || row->to.empty()) continue;
        // Rows (a→x), (b→y), (a→z) walked backwards keep a→z and b→y and skip a→x; reversed, they
        // give b→y, a→z.
        if (seen.insert(row->from).second) kept.push_back(*row);
    }
    std::reverse(kept.begin(), kept.end());
    return kept;
}

void CustomWordsList::saveEntries() {
    const std::vector<DictionaryEntry> kept = storedEntries(entries_);
    try {
        ops_.updateConfig([&kept](Config& config) {
            config.customDictionary = kept.empty() ? std::nullopt : std::optional(kept);
        });
    } catch (const std::exception&) {
        // Silent: the rows stay in the window and the file keeps what it had.
    }
    // apply gets a fresh load, so after a failed save it sees what the file still holds, not the
    // window's rows.
    if (ops_.apply) ops_.apply(ops_.loadConfig());
}

}  // namespace parlo
