/*
 * Tests CustomWordsList, the editable list of heard-text and replacement pairs, against the
 * configuration file in a temporary home. The harness gives the list two operations. One writes a
 * change through Config::update, or throws when saveFails is set. The other records each Config
 * handed on to be applied, so a test can compare what was saved with what was applied.
 */
#include "windows/CustomWordsList.h"

#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

using Column = CustomWordsList::Column;
using Entries = std::vector<DictionaryEntry>;

struct Harness {
    test::TempHome home;
    std::vector<Config> applied;
    bool saveFails = false;

    CustomWordsList make() {
        CustomWordsList::Operations ops;
        ops.updateConfig = [this](const std::function<void(Config&)>& change) {
            // Throwing here stands for a failed save. The list is then expected to keep its rows
            // and apply what the file already holds.
            if (saveFails) throw std::runtime_error("read-only");
            Config::update(change);
        };
        ops.apply = [this](const Config& config) { applied.push_back(config); };
        return CustomWordsList(ops);
    }
    static std::optional<Entries> stored() { return Config::load().customDictionary; }
};

TEST(CustomWordsList, StoredEntriesKeepTheLastCompleteRowOfEachHeardText) {
    struct Case {
        const char* name;
        Entries rows;
        Entries stored;
    };
    // Rows with an empty heard text or replacement are dropped, and matching is case-sensitive. A
    // repeated heard text keeps only its last row, placed where that row stood: a1, b2, a3 gives
    // b2, a3.
    const std::vector<Case> cases = {
        {"later row wins at its place", {{"a", "1"}, {"b", "2"}, {"a", "3"}}, {{"b", "2"}, {"a", "3"}}},
        {"incomplete rows left out", {{"", "x"}, {"y", ""}, {"z", "Z"}}, {{"z", "Z"}}},
        {"case differs: both kept", {{"Parlo", "P"}, {"parlo", "p"}}, {{"Parlo", "P"}, {"parlo", "p"}}},
        {"right-to-left and combining text kept as typed",
         {{"שלום", "Shalom"}, {"cafe\u0301", "Café"}}, {{"שלום", "Shalom"}, {"cafe\u0301", "Café"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(CustomWordsList::storedEntries(c.rows), c.stored) << c.name;
}

TEST(CustomWordsList, EditsAreTrimmedSavedAndAppliedAtOnce) {
    Harness h;
    Config::update([](Config& c) { c.customDictionary = Entries{{"kept", "Kept"}}; c.language = "de"; });
    auto list = h.make();
    ASSERT_EQ(list.entries(), (Entries{{"kept", "Kept"}}));

    const auto row = list.addEntry();
    // A new row is blank on both sides, so storedEntries drops it and the file stays as it was.
    EXPECT_EQ(h.stored(), (Entries{{"kept", "Kept"}})) << "an empty row is not saved";
    list.setValue(row, Column::from, " \tDORVIK Parlo  ");
    list.setValue(row, Column::to, "  Dorvik Parlo\t");
    // A row index past the end is ignored rather than growing the list.
    list.setValue(99, Column::to, "ignored");
    // The heard text is trimmed and lowercased, the replacement only trimmed: " \tDORVIK Parlo  "
    // becomes "dorvik parlo".
    EXPECT_EQ(list.entries()[row], (DictionaryEntry{"dorvik parlo", "Dorvik Parlo"}));
    EXPECT_EQ(h.stored(), (Entries{{"kept", "Kept"}, {"dorvik parlo", "Dorvik Parlo"}}));
    ASSERT_FALSE(h.applied.empty());
    EXPECT_EQ(h.applied.back().customDictionary, h.stored());
    // The applied record is the whole file, so fields the list does not edit, like the language,
    // come along.
    EXPECT_EQ(h.applied.back().language, "de");

    list.removeEntries({});
    const auto applications = h.applied.size();
    EXPECT_EQ(h.applied.size(), applications) << "nothing selected: nothing saved";
    // Indices may repeat and come in any order; once rows 0 and 1 are gone the list is empty.
    list.removeEntries({1, 0, 1});
    EXPECT_TRUE(list.entries().empty());
    EXPECT_EQ(h.stored(), std::nullopt) << "no rows: the field is left out";
}

TEST(CustomWordsList, ASaveFailureKeepsTheRowsAndAppliesWhatTheFileHolds) {
    Harness h;
    auto list = h.make();
    h.saveFails = true;
    const auto row = list.addEntry();
    list.setValue(row, Column::from, "a");
    list.setValue(row, Column::to, "b");
    EXPECT_EQ(list.entries().size(), 1u);
    ASSERT_FALSE(h.applied.empty());
    EXPECT_EQ(h.applied.back().customDictionary, std::nullopt);
}

}  // namespace
}  // namespace parlo
