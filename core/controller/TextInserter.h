#pragma once

#include "controller/InsertionResult.h"
#include "platform/PasteShortcut.h"
#include "platform/TextInsertionPasteboard.h"

#include <cstdint>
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
class TextInserter {
public:
    using PasteboardProvider = std::function<std::shared_ptr<TextInsertionPasteboard>()>;
    using PasteAction = std::function<void(std::uint16_t keyCode)>;
    using FocusedTextInputProvider = std::function<std::optional<bool>()>;
    using ScheduleRestore = std::function<void(double delaySeconds, std::function<void()> callback)>;
    using PasteShortcutProvider = std::function<PasteShortcut()>;
    using ShortcutPasteAction = std::function<void(std::uint16_t keyCode, PasteShortcut shortcut)>;
    // One entry per pasteboard item: its (type, data) pairs in the item's type order.
    using SavedPasteboard = std::vector<std::vector<std::pair<std::string, std::string>>>;

    // Every part left empty takes its default from the installed DesktopServices.
    struct Parts {
        std::optional<std::uint16_t> pasteKeyCode;
        PasteboardProvider pasteboardProvider;
        PasteAction pasteAction;
        FocusedTextInputProvider focusedTextInputProvider;
        double restoreDelay = 1.0;
        ScheduleRestore scheduleRestore;
        // Which shortcut pastes into the focused application.
        PasteShortcutProvider pasteShortcutProvider{};
        // Sends the chosen shortcut; when empty and `pasteAction` is given, that is used instead.
        ShortcutPasteAction shortcutPasteAction{};
        // Filled as well when the shortcut is Shift+Insert, and restored with the pasteboard.
        PasteboardProvider selectionPasteboardProvider{};
    };

    TextInserter();
    explicit TextInserter(Parts parts);

    // Main thread.
    InsertionResult insert(const std::string& text);

    std::uint16_t pasteKeyCode() const { return pasteKeyCode_; }
    double restoreDelay() const { return restoreDelay_; }

    // true: takes text; false: known not to; absent: cannot tell.
    static std::optional<bool> classifyFocusedElement(std::string_view role, bool isEditable);
    // The key that types `character` (UTF-8) with no modifier in the current layout.
    static std::optional<std::uint16_t> resolveKeyCode(std::string_view character);
    static std::optional<bool> hasFocusedTextInput();
    static SavedPasteboard savePasteboard(const TextInsertionPasteboard& pasteboard);
    static void restorePasteboard(TextInsertionPasteboard& pasteboard, const SavedPasteboard& items);

private:
    std::uint16_t pasteKeyCode_;
    PasteboardProvider pasteboardProvider_;
    ShortcutPasteAction pasteAction_;
    PasteShortcutProvider pasteShortcutProvider_;
    PasteboardProvider selectionPasteboardProvider_;
    FocusedTextInputProvider focusedTextInputProvider_;
    double restoreDelay_;
    ScheduleRestore scheduleRestore_;
};

}  // namespace parlo
