#pragma once

#include "controller/InsertionResult.h"
#include "ports/DesktopServices.h"
#include "ports/PasteShortcut.h"
#include "ports/PasteboardOwnership.h"
#include "ports/TextInsertionPasteboard.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace parlo {

// Puts dictated text where the text cursor is: onto the pasteboard, one paste keystroke, and the
// previous pasteboard contents back a moment later unless someone wrote to it meanwhile. When the
// focused element is known not to take text, the text is only left on the pasteboard. Where the
// paste key is Shift+Insert, the primary selection carries the text too and is restored alike.
//
// Insertions run one at a time in the order they were asked for. The keystroke waits until the
// desktop serves the new pasteboard, and while the caller says a key is held (a held hotkey's grab
// would take the keystroke; asked again just before it); the screen lock is asked before the
// pasteboard is touched and again just before the keystroke. Texts waiting together go out as one paste, in order. A paste that
// finds the pasteboard still holding an earlier paste's text takes over that paste's saved
// contents, so the pasteboard the user had comes back after the last of a quick series.
class TextInserter {
public:
    using PasteboardProvider = std::function<std::shared_ptr<TextInsertionPasteboard>()>;
    // Sends the chosen shortcut; `keyCode` is the key that types "v".
    using PasteAction = std::function<void(std::uint16_t keyCode, PasteShortcut shortcut)>;
    // The same, false when no keystroke could be sent (the text then stays on the pasteboard).
    using PasteSender = std::function<bool(std::uint16_t keyCode, PasteShortcut shortcut)>;
    using FocusedTextInputProvider = std::function<std::optional<bool>()>;
    using FocusedWindowProvider = std::function<std::optional<std::string>()>;
    using ScheduleRestore = std::function<void(double delaySeconds, std::function<void()> callback)>;
    using PasteShortcutProvider = std::function<PasteShortcut()>;
    using Completion = std::function<void(InsertionResult)>;
    // One entry per pasteboard item: its (type, data) pairs in the item's type order.
    using SavedPasteboard = std::vector<std::vector<std::pair<std::string, std::string>>>;

    // Every part left empty takes its default from the DesktopServices the inserter is built with.
    struct Parts {
        std::optional<std::uint16_t> pasteKeyCode;
        PasteboardProvider pasteboardProvider;
        PasteAction pasteAction;
        FocusedTextInputProvider focusedTextInputProvider;
        // Which window has the focus (FocusQuery::focusedWindow).
        FocusedWindowProvider focusedWindowProvider{};
        double restoreDelay = 1.0;
        ScheduleRestore scheduleRestore;
        // Which shortcut pastes into the focused application.
        PasteShortcutProvider pasteShortcutProvider{};
        // Filled as well when the shortcut is Shift+Insert, and restored with the pasteboard.
        PasteboardProvider selectionPasteboardProvider{};
        // Null: the services' one, and without that the pasteboard counts as served.
        std::shared_ptr<PasteboardOwnership> ownership{};
    };

    // Asked for each insertion when its turn comes; empty: never.
    struct Guards {
        // While a key is held the paste waits; `whenKeyUp` gets the continuation then and runs it
        // once, on the main thread, when the key is let go. Both or neither.
        std::function<bool()> keyHeld;
        std::function<void(std::function<void()>)> whenKeyUp;
        std::function<bool()> sessionLocked;  // no paste and no pasteboard change: sessionLocked
        // Hotkey presses so far: a paste the application never asked for, with a press since the
        // keystroke or the key still down, goes again after the release. Needs `whenKeyUp`.
        std::function<std::uint64_t()> keyPresses;
    };
    // After a keystroke the next text waits this long before it replaces the pasteboard, so the
    // application has fetched the text the keystroke was for.
    static constexpr double pasteSettleSeconds = 0.3;

    // A member of `services` that is missing makes its default part behave as a failing platform call.
    explicit TextInserter(const DesktopServices& services);
    TextInserter(const DesktopServices& services, Parts parts);

    // Main thread. `done` runs on the main thread once the text is pasted, left on the pasteboard
    // or refused; with every part answering at once that is before insert returns.
    void insert(const std::string& text, Completion done, Guards guards = {});

    // Main thread. Which window has the focus now; none: cannot tell.
    std::optional<std::string> focusedWindow() const;

    std::uint16_t pasteKeyCode() const { return state_->pasteKeyCode; }
    double restoreDelay() const { return state_->restoreDelay; }

    // true: takes text; false: known not to; absent: cannot tell.
    static std::optional<bool> classifyFocusedElement(std::string_view role, bool isEditable);
    // The key that types `character` (UTF-8) with no modifier in the current layout.
    static std::optional<std::uint16_t> resolveKeyCode(const std::shared_ptr<KeyboardLayout>& layout,
                                                       std::string_view character);
    static std::optional<bool> hasFocusedTextInput(const std::shared_ptr<FocusQuery>& query);
    static SavedPasteboard savePasteboard(const TextInsertionPasteboard& pasteboard);
    static void restorePasteboard(TextInsertionPasteboard& pasteboard, const SavedPasteboard& items);

private:
    struct Pending {
        std::string text;
        Completion done;
        Guards guards;
        bool waited = false;  // queued behind another paste or a held key
    };
    // What a paste put on a pasteboard and what it replaced, until its restore runs.
    struct Written {
        std::shared_ptr<TextInsertionPasteboard> pasteboard;
        std::int64_t token = 0;
        SavedPasteboard saved;
    };
    // Shared with the callbacks, so a queue outlives an inserter replaced meanwhile.
    struct State {
        std::uint16_t pasteKeyCode = 0;
        PasteboardProvider pasteboardProvider;
        PasteSender pasteAction;
        PasteShortcutProvider pasteShortcutProvider;
        PasteboardProvider selectionPasteboardProvider;
        FocusedTextInputProvider focusedTextInputProvider;
        FocusedWindowProvider focusedWindowProvider;
        double restoreDelay = 1.0;
        ScheduleRestore scheduleRestore;
        std::shared_ptr<PasteboardOwnership> ownership;
        std::deque<Pending> queue;
        bool busy = false;      // an insertion waits for the desktop or a key, or a paste settles
        bool settling = false;  // the pause after a keystroke
        // The restore the latest paste left; the next paste takes over its saved contents.
        std::vector<Written> armed;
        std::uint64_t restoreGeneration = 0;
    };
    static void pump(const std::shared_ptr<State>& state);
    static void start(const std::shared_ptr<State>& state, Pending pending);
    // Writes `text` to `pasteboard`, keeping what it replaced (or what an armed restore keeps).
    static std::optional<Written> write(State& state, const std::shared_ptr<TextInsertionPasteboard>& pasteboard,
                                        const std::string& text);
    static void putBack(const std::vector<Written>& written);
    static void paste(const std::shared_ptr<State>& state, Pending pending, PasteShortcut shortcut,
                      std::vector<Written> written);

    std::shared_ptr<State> state_;
};

}  // namespace parlo
