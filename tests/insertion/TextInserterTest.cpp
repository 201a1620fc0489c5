/*
 * Exercises TextInserter, which puts a text on the pasteboard, decides from the focused element
 * whether to send a paste keystroke, and later writes the user's previous pasteboard items back.
 * Each fixture test builds an inserter from DesktopServices made of fakes that share one
 * ManualMainQueue, so the restore delay and the pause after a paste run only when a test calls
 * advance. Guards passed to insert let a test hold a key, lock the session or count key presses.
 * An optional ownership fake makes the keystroke wait until the test answers whether the desktop
 * serves the new text. Results arrive through a callback, so tests check both the reported result
 * and what the pasteboard, primary selection and keystroke sender saw.
 */
#include "controller/TextInserter.h"

#include "fakes/FakeFocusQuery.h"
#include "fakes/FakeKeyboardLayout.h"
#include "fakes/FakeKeystrokeSender.h"
#include "fakes/FakePasteboard.h"
#include "fakes/FakePasteboardOwnership.h"
#include "fakes/ManualMainQueue.h"
#include "ports/DesktopServices.h"
#include "support/CapturedDiagnostics.h"
#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

using test::FakePasteboard;

// Builds one item from type/data pairs in order; note that setData takes the data first and the
// type second. An empty list gives an item with no types at all.
PasteboardItem item(std::vector<std::pair<std::string, std::string>> pairs) {
    PasteboardItem result;
    for (auto& [type, data] : pairs) result.setData(data, type);
    return result;
}

// The result when the insertion finished within the call, as it does when every part answers at once.
std::optional<InsertionResult> insertText(TextInserter inserter, const std::string& text,
                                          TextInserter::Guards guards = {}) {
    // Shared with the callback so a result reported after this function returns still has
    // somewhere to land; in that case the copy returned below is nullopt.
    auto result = std::make_shared<std::optional<InsertionResult>>();
    inserter.insert(text, [result](InsertionResult r) { *result = r; }, std::move(guards));
    return *result;
}

// Every default part of the inserter backed by a fake, and the restore delay in virtual time.
class TextInserterTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Key 55 types "v", so the resolved paste key is 55 unless a test replaces the layout.
        layout->keys = {{7, "x"}, {55, "v"}, {56, "b"}};
        // An editable text field, which classifies as taking text, so the default path pastes
        // rather than only copying.
        focus->report = {FocusReport::Kind::element, "AXTextField", true};
    }
    // A restore still waiting in the queue holds the inserter's state, which holds the queue: run it.
    void TearDown() override { queue->advance(3600); }
    // Each call wraps the same shared fakes, so several inserters built in one test see one
    // pasteboard, one queue and one keystroke log; the second pasteboard is passed last and stands
    // for the primary selection.
    DesktopServices services() const { return {pasteboard, layout, keystrokes, focus, queue, selection}; }

    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    // Filled only when the paste shortcut is Shift+Insert, as
    // ShiftInsertFillsAndRestoresThePrimarySelection shows.
    std::shared_ptr<FakePasteboard> selection = std::make_shared<FakePasteboard>();
    std::shared_ptr<test::FakeKeyboardLayout> layout = std::make_shared<test::FakeKeyboardLayout>();
    std::shared_ptr<test::FakeKeystrokeSender> keystrokes = std::make_shared<test::FakeKeystrokeSender>();
    std::shared_ptr<test::FakeFocusQuery> focus = std::make_shared<test::FakeFocusQuery>();
    // Virtual clock in seconds: scheduled callbacks run only inside advance, and pendingCount
    // reports those not yet run.
    std::shared_ptr<test::ManualMainQueue> queue = std::make_shared<test::ManualMainQueue>();
};

TEST(TextInserterClassify, RolesAndEditableState) {
    struct Case {
        const char* role;
        bool editable;
        std::optional<bool> expected;
    };
    // Text fields and text areas take text whatever the flag; combo boxes, lists, buttons, check
    // boxes, radio buttons and menu items take none unless editable; a non-editable group cannot
    // be told. Role matching is case-sensitive, so "axbutton" and the empty role both give
    // nullopt.
    const Case cases[] = {
        {"AXTextField", false, true},    {"AXTextArea", false, true},
        {"AXComboBox", false, false},    {"AXComboBox", true, true},
        {"AXList", false, false},        {"AXGroup", true, true},
        {"AXButton", true, true},        {"AXButton", false, false},
        {"AXCheckBox", false, false},    {"AXRadioButton", false, false},
        {"AXMenuItem", false, false},    {"AXGroup", false, std::nullopt},
        {"axbutton", false, std::nullopt}, {"", false, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextInserter::classifyFocusedElement(c.role, c.editable), c.expected)
            << c.role << " editable=" << c.editable;
}

TEST_F(TextInserterTest, PastesAndRestoresEveryTypeOneSecondLater) {
    PasteboardItem rich = item({{"text/html", "<b>old</b>"}, {"text/plain", "old"}});
    // A type announced without data cannot be read back, so the restored item below holds only the
    // HTML and plain text.
    rich.addTypeWithoutData("image/png");
    pasteboard->simulateExternalWrite({rich});

    TextInserter inserter(services());
    // Key 55 comes from the layout set in SetUp.
    EXPECT_EQ(inserter.pasteKeyCode(), 55);
    EXPECT_EQ(insertText(inserter, "hello world"), InsertionResult::pasted);
    // Exactly one keystroke, carrying the resolved code.
    EXPECT_EQ(keystrokes->sent, std::vector<std::uint16_t>{55});
    EXPECT_EQ(pasteboard->string(), "hello world");

    // The restore delay is one second: at 0.999 s the dictated text is still there, and the
    // remaining 0.001 s triggers the restore.
    queue->advance(0.999);
    EXPECT_EQ(pasteboard->string(), "hello world");
    queue->advance(0.001);
    EXPECT_EQ(pasteboard->items(),
              std::vector<PasteboardItem>{item({{"text/html", "<b>old</b>"}, {"text/plain", "old"}})});
    // The pause scheduled alongside the restore has also run within that second, so the queue is
    // empty.
    EXPECT_EQ(queue->pendingCount(), 0u);
}

TEST_F(TextInserterTest, AKeystrokeTheDesktopWillNotSendLeavesTheTextOnThePasteboard) {
    pasteboard->simulateExternalWrite({item({{"text/plain", "old"}})});
    // The keystroke sender refuses, so the text is only copied and the inserter reports
    // copiedToClipboard.
    keystrokes->refuses = true;
    TextInserter inserter(services());
    EXPECT_EQ(insertText(inserter, "kept"), InsertionResult::copiedToClipboard);
    // Five seconds later no restore has overwritten the text, because none was queued for a paste
    // that never happened.
    queue->advance(5.0);
    EXPECT_EQ(pasteboard->string(), "kept") << "nothing restored over the text the user can still paste";
    keystrokes->refuses = false;
    // A refused keystroke does not stall later insertions on the same inserter.
    EXPECT_EQ(insertText(inserter, "next"), InsertionResult::pasted) << "the queue goes on";
}

TEST_F(TextInserterTest, EveryItemIsRestoredInOrder) {
    // Three items in a fixed order; the last has no types at all.
    const std::vector<PasteboardItem> before{item({{"public.url", "https://example.org"}}),
                                             item({{"text/plain", "second"}}), item({})};
    pasteboard->simulateExternalWrite(before);
    // The inserter is a temporary, yet the restore still runs on the next advance: the queued
    // callback keeps what it needs alive.
    insertText(TextInserter(services()), "x");
    queue->advance(1.0);
    // The item with no readable data comes back as an empty item, keeping the positions.
    EXPECT_EQ(pasteboard->items(), before);
}

TEST_F(TextInserterTest, FocusDecidesBetweenPasteAndCopy) {
    struct Case {
        FocusReport report;
        InsertionResult expected;
    };
    // The button and the missing application copy only. The non-editable group classifies as
    // nullopt, and an undetermined focus also pastes, so not knowing leads to a paste.
    const Case cases[] = {
        {{FocusReport::Kind::element, "AXButton", false}, InsertionResult::copiedToClipboard},
        {{FocusReport::Kind::noApplication, "", false}, InsertionResult::copiedToClipboard},
        {{FocusReport::Kind::element, "AXGroup", false}, InsertionResult::pasted},
        {{FocusReport::Kind::undetermined, "", false}, InsertionResult::pasted},
    };
    for (const Case& c : cases) {
        pasteboard->simulateExternalWrite({item({{"text/plain", "before"}})});
        // The keystroke log is shared across cases, so it is emptied to count only this case's
        // keystrokes.
        keystrokes->sent.clear();
        focus->report = c.report;
        const bool pastes = c.expected == InsertionResult::pasted;

        EXPECT_EQ(insertText(TextInserter(services()), "dictated"), c.expected) << c.report.role;
        EXPECT_EQ(keystrokes->sent.size(), pastes ? 1u : 0u) << c.report.role;
        EXPECT_EQ(pasteboard->string(), "dictated");
        // One second lets any restore queued by this case run before the next case writes new
        // contents.
        queue->advance(1.0);
        // Without a paste the dictation stays for good and the previous contents are gone.
        EXPECT_EQ(pasteboard->string(), pastes ? "before" : "dictated") << c.report.role;
    }
}

TEST_F(TextInserterTest, EmptyPasteboardIsEmptyAgainAfterTheDelay) {
    insertText(TextInserter(services()), "hello");
    // Drops the writes made during insertion, so only the restore's operations are checked.
    pasteboard->log.clear();
    queue->advance(1.0);
    EXPECT_TRUE(pasteboard->items().empty());
    // With nothing saved before the paste, the restore is a single clear rather than a write of
    // zero items.
    EXPECT_EQ(pasteboard->log, std::vector<std::string>{"clear"});
}

TEST_F(TextInserterTest, WriteByAnotherApplicationWithinTheSecondIsKept) {
    pasteboard->simulateExternalWrite({item({{"text/plain", "before"}})});
    insertText(TextInserter(services()), "dictated");
    queue->advance(0.5);
    // Half a second after the paste, another application writes; the restore due at one second
    // must leave this alone.
    pasteboard->simulateExternalWrite({item({{"text/plain", "copied by the user"}})});
    queue->advance(1.0);
    EXPECT_EQ(pasteboard->string(), "copied by the user");
}

// Quick dictations in a row: each later paste finds the earlier text on the pasteboard and must not
// take it for the user's own contents.
TEST_F(TextInserterTest, AQuickSeriesOfDictationsRestoresWhatTheUserHad) {
    // The explicit length of 7 keeps the bytes after the embedded zero byte, which constructing
    // from a plain C string would cut off.
    const std::vector<PasteboardItem> before{
        item({{"text/html", "<i>mine</i>"}, {"text/plain", "mine"}, {"image/png", std::string("\x89PNG\0\r\n", 7)}})};
    // Each gap is shorter than the one-second delay, so every new text arrives while the previous
    // restore is still pending.
    for (const double gap : {0.3, 0.5, 0.999}) {
        pasteboard->simulateExternalWrite(before);
        keystrokes->sent.clear();
        TextInserter inserter(services());
        for (const char* text : {"first", "second", "third"}) {
            // The same inserter object is reused, so later texts see the earlier dictated text on
            // the pasteboard.
            EXPECT_EQ(insertText(inserter, text), InsertionResult::pasted) << gap;
            EXPECT_EQ(pasteboard->string(), text) << gap;
            queue->advance(gap);
        }
        // After the last text, one more second lets the final restore run.
        queue->advance(1.0);
        // The contents saved before the first dictation come back, not any of the dictated texts.
        EXPECT_EQ(pasteboard->items(), before) << gap;
        // One keystroke per text.
        EXPECT_EQ(keystrokes->sent.size(), 3u) << gap;
        EXPECT_EQ(queue->pendingCount(), 0u) << gap;
    }
}

TEST_F(TextInserterTest, FailedWriteSendsNoKeystrokeAndKeepsThePreviousContents) {
    pasteboard->simulateExternalWrite({item({{"text/plain", "before"}})});
    // The write of the dictated text fails, so no paste and no copy can happen.
    pasteboard->refuseWrites = true;
    EXPECT_EQ(insertText(TextInserter(services()), "dictated"), InsertionResult::failed) << "nothing was copied either";
    EXPECT_TRUE(keystrokes->sent.empty());
    // Writes are allowed again only after the insertion, so the write-back recorded below was made
    // during the call.
    pasteboard->refuseWrites = false;
    // The contents are written back at once rather than after the delay.
    EXPECT_EQ(queue->pendingCount(), 0u);
    EXPECT_EQ(pasteboard->log.back(), "writeItems");
}

// Shift+Insert pastes the primary selection in some terminals, so it carries the text as well and
// gets its own contents back, unless the user selected something meanwhile.
TEST_F(TextInserterTest, ShiftInsertFillsAndRestoresThePrimarySelection) {
    // selectionDuring and selectionAfter are the primary selection's text right after insert and
    // after the one-second restore; nullopt means it holds no text.
    struct Case {
        const char* name;
        PasteShortcut shortcut;
        bool refuseSelection;
        bool userSelectsMeanwhile;
        InsertionResult result;
        std::optional<std::string> selectionDuring;
        std::optional<std::string> selectionAfter;
    };
    const Case cases[] = {
        {"control+V leaves the selection alone", PasteShortcut::controlV, false, false,
         InsertionResult::pasted, "selected", "selected"},
        {"control+shift+V too", PasteShortcut::controlShiftV, false, false, InsertionResult::pasted,
         "selected", "selected"},
        {"shift+insert", PasteShortcut::shiftInsert, false, false, InsertionResult::pasted, "dictated",
         "selected"},
        {"a new selection within the second stays", PasteShortcut::shiftInsert, false, true,
         InsertionResult::pasted, "dictated", "selected by the user"},
        // This selection refuses every write, its old contents included.
        {"a refused selection sends no keystroke", PasteShortcut::shiftInsert, true, false,
         InsertionResult::copiedToClipboard, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        pasteboard->simulateExternalWrite({item({{"text/plain", "copied"}})});
        selection->simulateExternalWrite({item({{"text/plain", "selected"}})});
        // Refusing selection writes makes a Shift+Insert paste impossible, since the terminal
        // would read the selection.
        selection->refuseWrites = c.refuseSelection;
        keystrokes->shortcut = c.shortcut;
        // The shortcut log is shared across cases, so it is emptied to see only this case's
        // shortcut.
        keystrokes->shortcuts.clear();

        EXPECT_EQ(insertText(TextInserter(services()), "dictated"), c.result) << c.name;
        const bool pasted = c.result == InsertionResult::pasted;
        EXPECT_EQ(keystrokes->shortcuts, pasted ? std::vector<PasteShortcut>{c.shortcut} : std::vector<PasteShortcut>{})
            << c.name;
        EXPECT_EQ(selection->string(), c.selectionDuring) << c.name;
        // Another application takes the selection before the restore is due.
        if (c.userSelectsMeanwhile) selection->simulateExternalWrite({item({{"text/plain", "selected by the user"}})});
        queue->advance(1.0);
        EXPECT_EQ(selection->string(), c.selectionAfter) << c.name;
        // Without a paste the dictation waits on the clipboard.
        EXPECT_EQ(pasteboard->string(), pasted ? "copied" : "dictated") << c.name;
    }
}

TEST_F(TextInserterTest, InjectedPartsReplaceTheDefaults) {
    auto own = std::make_shared<FakePasteboard>();
    std::vector<std::pair<double, std::function<void()>>> scheduled;
    std::vector<std::uint16_t> pasted;
    // Every injected option bypasses a fake: the text goes to own instead of the services'
    // pasteboard, pasteAction replaces the keystroke sender, a focus answer of nullopt means
    // cannot tell and so pastes without a focus query, and scheduleRestore replaces the queue.
    TextInserter inserter(services(), {.pasteKeyCode = 40,
                           .pasteboardProvider = [&] { return own; },
                           .pasteAction = [&](std::uint16_t code, PasteShortcut) { pasted.push_back(code); },
                           .focusedTextInputProvider = [] { return std::optional<bool>(); },
                           .restoreDelay = 0.25,
                           .scheduleRestore = [&](double delay, std::function<void()> callback) {
                               scheduled.emplace_back(delay, std::move(callback));
                           }});
    EXPECT_EQ(insertText(inserter, "text"), InsertionResult::pasted);
    EXPECT_EQ(pasted, std::vector<std::uint16_t>{40});
    ASSERT_EQ(scheduled.size(), 2u);  // the restore, and the pause before a next text
    EXPECT_EQ(scheduled[0].first, 0.25);
    // The second scheduled call is the pause after the paste, with the inserter's public settle
    // constant as its delay.
    EXPECT_EQ(scheduled[1].first, TextInserter::pasteSettleSeconds);
    EXPECT_EQ(focus->queries, 0);
    // The services' pasteboard was never written.
    EXPECT_TRUE(pasteboard->items().empty());
    // Runs the restore by hand: own was empty before the paste, so it ends empty again.
    scheduled[0].second();
    EXPECT_TRUE(own->items().empty());
}

TEST_F(TextInserterTest, PasteKeyFollowsTheLayout) {
    struct Case {
        std::map<std::uint16_t, std::string> keys;
        bool readable;
        std::optional<std::uint16_t> resolved;
        std::uint16_t pasteKeyCode;
    };
    // The fourth and fifth rows show the fallback: no key yields "v", or the layout cannot be
    // read, so resolveKeyCode gives nullopt and pasteKeyCode falls back to 9.
    const Case cases[] = {
        {{{55, "v"}}, true, 55, 55},
        {{{20, "V"}, {55, "v"}}, true, 20, 20},  // lower-cased before comparing; lowest code wins
        {{{55, "ü"}, {60, "v"}}, true, 60, 60},
        {{{55, "ж"}}, true, std::nullopt, 9},    // no key types "v": the standard V key
        {{{55, "v"}}, false, std::nullopt, 9},   // layout unreadable
    };
    for (const Case& c : cases) {
        layout->keys = c.keys;
        layout->readable = c.readable;
        // resolveKeyCode is static and reads only the layout, so it is checked apart from the
        // inserter.
        EXPECT_EQ(TextInserter::resolveKeyCode(layout, "v"), c.resolved);
        // A fresh inserter per case, since the paste key is chosen from the layout when the
        // inserter is built.
        EXPECT_EQ(TextInserter(services()).pasteKeyCode(), c.pasteKeyCode);
    }
}

// A dictation that finishes while a hotkey is down waits for the key: its grab would take the
// keystroke. Texts queued meanwhile go out in order, and the pasteboard the user had comes back
// after the last.
TEST_F(TextInserterTest, TextsWaitForTheHeldKeyAndPasteInOrder) {
    pasteboard->simulateExternalWrite({item({{"text/plain", "before"}})});
    bool held = true;
    std::vector<std::optional<std::string>> pastedTexts;
    std::vector<InsertionResult> results;
    // Records what the pasteboard holds at the moment of each keystroke, in place of the keystroke
    // sender.
    TextInserter inserter(services(), {.pasteAction = [&](std::uint16_t, PasteShortcut) {
        pastedTexts.push_back(pasteboard->string());
    }});
    std::vector<std::function<void()>> waiting;
    // keyHeld is polled by the inserter; whenKeyUp hands over a resume callback that the test
    // calls itself once the key is released.
    const TextInserter::Guards guards{.keyHeld = [&] { return held; },
                                      .whenKeyUp = [&](std::function<void()> resume) { waiting.push_back(resume); },
                                      .sessionLocked = {}};
    const auto record = [&](InsertionResult result) { results.push_back(result); };
    inserter.insert("first ", record, guards);
    queue->advance(0.3);
    // The second text is queued behind the first while both wait for the key.
    inserter.insert("second", record, guards);
    // Two seconds pass with the key down, well past any restore or settle delay.
    queue->advance(2.0);
    EXPECT_TRUE(pastedTexts.empty());
    EXPECT_EQ(pasteboard->string(), "before") << "nothing is touched while the key is down";

    held = false;
    ASSERT_EQ(waiting.size(), 1u) << "one wait for the queue, not one per text or per tick";
    // Releases the key by running the single stored resume.
    waiting.front()();
    // One keystroke for both: a second keystroke right after the first could paste the second
    // text twice, the first application not having fetched its text yet.
    EXPECT_EQ(pastedTexts, (std::vector<std::optional<std::string>>{"first second"}));
    // Each queued text gets its own callback, and both report pasted.
    EXPECT_EQ(results, (std::vector<InsertionResult>{InsertionResult::pasted, InsertionResult::pasted}));
    queue->advance(1.0);
    EXPECT_EQ(pasteboard->string(), "before");
    EXPECT_EQ(queue->pendingCount(), 0u);
}

// The keystroke waits until the desktop serves the new text; the restore second counts from the
// keystroke. A key pressed during the wait puts the user's contents back until it is let go; an
// answer that never comes sends no keystroke and leaves the text for a manual paste.
TEST_F(TextInserterTest, KeystrokeWaitsUntilTheDesktopServesTheText) {
    auto ownership = std::make_shared<test::FakePasteboardOwnership>();
    pasteboard->simulateExternalWrite({item({{"text/plain", "before"}})});
    keystrokes->shortcut = PasteShortcut::shiftInsert;
    bool held = false;
    std::vector<InsertionResult> results;
    // With an ownership service the keystroke waits for its answer; Shift+Insert is chosen so the
    // selection is filled too.
    TextInserter inserter(services(), {.ownership = ownership});
    std::vector<std::function<void()>> waiting;
    const TextInserter::Guards guards{.keyHeld = [&] { return held; },
                                      .whenKeyUp = [&](std::function<void()> resume) { waiting.push_back(resume); },
                                      .sessionLocked = {}};
    const auto record = [&](InsertionResult result) { results.push_back(result); };

    inserter.insert("served", record, guards);
    ASSERT_EQ(ownership->asked.size(), 1u);
    EXPECT_EQ(ownership->asked[0], (std::pair<std::string, bool>{"served", true}));
    // The selection already carries the text while the desktop is still being asked.
    EXPECT_EQ(selection->string(), "served");
    queue->advance(0.5);
    EXPECT_TRUE(keystrokes->sent.empty());
    // The positive answer sends the keystroke at once.
    ownership->answer(true);
    EXPECT_EQ(keystrokes->sent.size(), 1u);
    // Half a second has passed since the insert, yet the text stays 0.999 s after the answer: the
    // restore second counts from the keystroke, not from the insert.
    queue->advance(0.999);
    EXPECT_EQ(pasteboard->string(), "served");
    queue->advance(0.001);
    EXPECT_EQ(pasteboard->string(), "before");

    inserter.insert("pressed meanwhile", record, guards);
    // The key goes down after the question was asked but before the answer.
    held = true;
    ownership->answer(true);
    EXPECT_EQ(keystrokes->sent.size(), 1u);
    // The keystroke is held back and the user's contents are put back while the key is down.
    EXPECT_EQ(pasteboard->string(), "before");
    held = false;
    ASSERT_EQ(waiting.size(), 1u);
    waiting.front()();
    ASSERT_EQ(ownership->pending.size(), 1u) << "asked again once the key is up";
    ownership->answer(true);
    // After the release the text is written again, asked about again, and pasted with the second
    // keystroke.
    EXPECT_EQ(keystrokes->sent.size(), 2u);
    queue->advance(1.0);

    inserter.insert("never served", record, guards);
    inserter.insert("next in line", record, guards);
    // The second text waits until the first is settled; only one question is outstanding.
    EXPECT_EQ(ownership->pending.size(), 1u) << "one insertion at a time";
    // A negative answer sends no keystroke and reports failed; the next text is then asked about.
    ownership->answer(false);
    EXPECT_EQ(keystrokes->sent.size(), 2u);
    ownership->answer(true);
    EXPECT_EQ(keystrokes->sent.size(), 3u);
    EXPECT_EQ(results, (std::vector<InsertionResult>{InsertionResult::pasted, InsertionResult::pasted,
                                                     InsertionResult::failed, InsertionResult::pasted}));
}

// A hotkey press the desktop had, but this process had not yet seen, when the keystroke went out:
// its grab took the keystroke and nobody fetched the text. The text goes again once the key is
// up, and only then counts as pasted; a fetch, or no press at all, means no second keystroke.
TEST_F(TextInserterTest, AnUnfetchedPasteWithAHotkeyPressGoesAgainAfterTheRelease) {
    struct Case {
        const char* name;
        bool fetched;
        bool pressDuringTheKeystroke;
        bool stillHeld;
        std::size_t keystrokes;
    };
    const Case cases[] = {
        {"fetched despite a press", true, true, true, 1},
        {"not fetched, no press", false, false, false, 1},
        {"not fetched, press already over", false, true, false, 2},
        {"not fetched, key still down", false, true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard->simulateExternalWrite({item({{"text/plain", "before"}, {"text/html", "<b>before</b>"}})});
        auto ownership = std::make_shared<test::FakePasteboardOwnership>();
        // Fetch checks wait for answerFetch instead of resolving on their own.
        ownership->holdsFetches = true;
        std::uint64_t presses = 0;
        bool held = false;
        std::vector<std::function<void()>> waiting;
        std::vector<std::optional<std::string>> pastedTexts;
        // On the first keystroke only, optionally counts a key press and sets whether the key is
        // still down, as if the desktop had delivered a hotkey press during the paste.
        TextInserter inserter(services(), {.pasteAction = [&](std::uint16_t, PasteShortcut) {
                                               pastedTexts.push_back(pasteboard->string());
                                               if (c.pressDuringTheKeystroke && pastedTexts.size() == 1) {
                                                   ++presses;
                                                   held = c.stillHeld;
                                               }
                                           },
                                           .ownership = ownership});
        const TextInserter::Guards guards{.keyHeld = [&] { return held; },
                                          .whenKeyUp = [&](std::function<void()> resume) { waiting.push_back(resume); },
                                          .sessionLocked = {},
                                          .keyPresses = [&] { return presses; }};
        std::vector<InsertionResult> results;
        inserter.insert("dictated", [&](InsertionResult r) { results.push_back(r); }, guards);
        // Answering ownership sends the first keystroke and starts a fetch check.
        ownership->answer(true);
        ASSERT_EQ(ownership->fetches.size(), 1u);
        // The settle pause runs before the fetch answer is given.
        queue->advance(TextInserter::pasteSettleSeconds);
        ownership->answerFetch(c.fetched);
        // One keystroke when the text was fetched or no press happened; otherwise the text goes
        // again.
        if (c.keystrokes == 1) {
            EXPECT_EQ(results, std::vector<InsertionResult>{InsertionResult::pasted});
            EXPECT_TRUE(waiting.empty());
        } else {
            EXPECT_TRUE(results.empty()) << "not reported as pasted while nothing was fetched";
            // With the key still down the repeat waits for the release; with the press already
            // over it is asked about again at once.
            if (c.stillHeld) {
                ASSERT_EQ(waiting.size(), 1u);
                EXPECT_EQ(pastedTexts.size(), 1u) << "nothing goes while the key is down";
                held = false;
                waiting.front()();
            }
            ASSERT_EQ(ownership->pending.size(), 1u);
            ownership->answer(true);
            // The repeated keystroke starts a fresh fetch check, which here reports the text as
            // fetched.
            ASSERT_EQ(ownership->fetches.size(), 1u);
            ownership->answerFetch(true);
            EXPECT_EQ(results, std::vector<InsertionResult>{InsertionResult::pasted});
        }
        // Every keystroke, first or repeated, found the dictated text on the pasteboard.
        EXPECT_EQ(pastedTexts, std::vector<std::optional<std::string>>(c.keystrokes, "dictated"));
        queue->advance(1.0);
        EXPECT_EQ(pasteboard->items(),
                  std::vector<PasteboardItem>{item({{"text/plain", "before"}, {"text/html", "<b>before</b>"}})})
            << "the user's contents come back after the last keystroke";
        EXPECT_EQ(queue->pendingCount(), 0u);
    }
}

// A locked screen gets neither the keystroke nor a changed pasteboard, whether it was locked when
// the text arrived or locked while the desktop was being asked.
TEST_F(TextInserterTest, LockedSessionGetsNoKeystrokeAndAnUnchangedPasteboard) {
    // One ownership fake serves both iterations; each iteration answers its own question.
    auto ownership = std::make_shared<test::FakePasteboardOwnership>();
    for (bool lockDuringTheWait : {false, true}) {
        pasteboard->simulateExternalWrite({item({{"text/plain", "before"}})});
        pasteboard->log.clear();
        // Locked from the start in the first iteration; unlocked until after the question in the
        // second.
        bool locked = !lockDuringTheWait;
        std::optional<InsertionResult> result;
        TextInserter(services(), {.ownership = ownership})
            .insert("secret words", [&](InsertionResult r) { result = r; },
                    {.sessionLocked = [&] { return locked; }});
        if (lockDuringTheWait) {
            // The lock comes while the desktop is being asked, before its positive answer.
            locked = true;
            ownership->answer(true);
        } else {
            // Locked at arrival, the pasteboard was not even written.
            EXPECT_TRUE(pasteboard->log.empty());
        }
        EXPECT_EQ(result, InsertionResult::sessionLocked) << lockDuringTheWait;
        EXPECT_TRUE(keystrokes->sent.empty()) << lockDuringTheWait;
        // Whether written or not, the user's contents are on the pasteboard when the result is
        // reported, and still after the restore second.
        EXPECT_EQ(pasteboard->string(), "before") << lockDuringTheWait;
        queue->advance(1.0);
        EXPECT_EQ(pasteboard->string(), "before") << lockDuringTheWait;
    }
}

// The trace says what the focus check saw, for which application, what it decided, and the paste
// key chosen.
TEST_F(TextInserterTest, TheTraceNamesTheFocusChecksVerdictAndThePasteKey) {
    // Trace lines are enabled for this test through the environment and printed to standard
    // output.
    const test::ScopedEnvironment trace("PARLO_TRACE", "1");
    using Kind = FocusReport::Kind;
    struct Case {
        FocusReport report;
        PasteShortcut shortcut;
        // Only the start of each line is compared, so details appended after it do not matter.
        std::vector<std::string> lines;  // the start of each line, in order
    };
    const Case cases[] = {
        {{Kind::element, "AXTextArea", true, "kwrite", {}},
         PasteShortcut::controlV,
         {"Trace: focus check for kwrite: AXTextArea, editable; takes text, so paste", "Trace: paste key: Control+V"}},
        {{Kind::element, "AXButton", false, "", {}},
         PasteShortcut::controlV,
         {"Trace: focus check: AXButton; takes no text, so copy only"}},
        {{Kind::undetermined, {}, false, "foot", "the accessible focus was reported for another window"},
         PasteShortcut::controlShiftV,
         {"Trace: focus check for foot: the accessible focus was reported for another window; cannot tell, so paste",
          "Trace: paste key: Control+Shift+V"}},
        {{Kind::noApplication, {}, false, {}, {}},
         PasteShortcut::shiftInsert,
         {"Trace: focus check: no application in front; takes no text, so copy only"}},
    };
    for (const Case& c : cases) {
        focus->report = c.report;
        keystrokes->shortcut = c.shortcut;
        const test::CapturedDiagnostics captured;
        insertText(TextInserter(services()), "text");
        std::vector<std::string> lines;
        // rfind with position 0 tests only whether the line starts with the prefix; other trace
        // lines are ignored.
        for (const std::string& line : captured.standardOutput())
            if (line.rfind("Trace: focus check", 0) == 0 || line.rfind("Trace: paste key:", 0) == 0) lines.push_back(line);
        ASSERT_EQ(lines.size(), c.lines.size()) << testing::PrintToString(lines);
        for (std::size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind(c.lines[i], 0), 0u) << lines[i] << "\nexpected: " << c.lines[i];
        // Lets this case's restore run before the next case changes the focus.
        queue->advance(2.0);
    }
}

TEST(TextInserterWithoutDesktop, NoServicesMeansNoPasteAndNoCrash) {
    // Without services the focus and layout answers are nullopt, and insert reports failed before
    // returning.
    EXPECT_EQ(TextInserter::hasFocusedTextInput(nullptr), std::nullopt);
    EXPECT_EQ(TextInserter::resolveKeyCode(nullptr, "v"), std::nullopt);
    EXPECT_EQ(insertText(TextInserter(DesktopServices{}), "text"), InsertionResult::failed);
}

}  // namespace
}  // namespace parlo
