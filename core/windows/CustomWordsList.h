#pragma once

#include "config/Config.h"
#include "config/DictionaryEntry.h"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace parlo {

// The rows of the custom words window and the rule by which they are stored. Rows may hold empty
// cells and repeats while the user edits; the file gets, for each heard text, the last complete row
// with it, in row order. Every change is written to config.json at once and handed to the running
// application. Main thread only.
class CustomWordsList {
public:
    enum class Column { from, to };

    struct Operations {
        std::function<Config()> loadConfig;  // Config::load
        // Locked load-change-save, throws when saving failed. Config::update.
        std::function<void(const std::function<void(Config&)>&)> updateConfig;
        // Receives the file's content after each save (also after a failed one).
        std::function<void(const Config&)> apply;
    };

    // Reads the rows from the file, once: the window shows its own rows from then on.
    explicit CustomWordsList(Operations operations);

    const std::vector<DictionaryEntry>& entries() const { return entries_; }

    // An edited cell: the heard text is trimmed of spaces and tabs and lower-cased, the wanted
    // text only trimmed. Out-of-range rows are ignored. Saves.
    void setValue(std::size_t row, Column column, const std::string& text);
    // Appends an empty row and returns its index; nothing is saved until it is complete.
    std::size_t addEntry();
    // Removes the rows (any order, repeats allowed) and saves; no rows: nothing happens.
    void removeEntries(std::vector<std::size_t> rows);

    // The list the file gets for these rows; empty means the field is left out.
    static std::vector<DictionaryEntry> storedEntries(const std::vector<DictionaryEntry>& rows);

private:
    void saveEntries();

    Operations ops_;
    std::vector<DictionaryEntry> entries_;
};

}  // namespace parlo
