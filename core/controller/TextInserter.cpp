#include "controller/TextInserter.h"

#include "platform/DesktopServices.h"
#include "text/PhaseTrace.h"
#include "text/UnicodeText.h"

#include <array>

namespace parlo {

namespace {

std::uint16_t defaultPasteKeyCode(const DesktopServices& services) {
    if (auto code = TextInserter::resolveKeyCode("v")) return *code;
    if (services.keyboardLayout) return services.keyboardLayout->fallbackPasteKeyCode();
    return 9;  // the V key of the standard layout, in the platform's own numbering
}

}  // namespace

TextInserter::TextInserter() : TextInserter(Parts{}) {}

TextInserter::TextInserter(Parts parts) {
    const DesktopServices services = DesktopServices::current();
    pasteKeyCode_ = parts.pasteKeyCode ? *parts.pasteKeyCode : defaultPasteKeyCode(services);

    pasteboardProvider_ = parts.pasteboardProvider
        ? std::move(parts.pasteboardProvider)
        : PasteboardProvider([pasteboard = services.generalPasteboard] { return pasteboard; });

    if (parts.shortcutPasteAction) {
        pasteAction_ = std::move(parts.shortcutPasteAction);
    } else if (parts.pasteAction) {
        pasteAction_ = [action = std::move(parts.pasteAction)](std::uint16_t keyCode, PasteShortcut) {
            action(keyCode);
        };
    } else {
        pasteAction_ = [sender = services.keystrokeSender](std::uint16_t keyCode, PasteShortcut shortcut) {
            if (sender) sender->sendPasteShortcut(keyCode, shortcut);
        };
    }

    pasteShortcutProvider_ = parts.pasteShortcutProvider
        ? std::move(parts.pasteShortcutProvider)
        : PasteShortcutProvider([sender = services.keystrokeSender] {
              return sender ? sender->pasteShortcutForFocus() : PasteShortcut::controlV;
          });

    selectionPasteboardProvider_ = parts.selectionPasteboardProvider
        ? std::move(parts.selectionPasteboardProvider)
        : PasteboardProvider([selection = services.selectionPasteboard] { return selection; });

    focusedTextInputProvider_ = parts.focusedTextInputProvider
        ? std::move(parts.focusedTextInputProvider)
        : FocusedTextInputProvider([] { return hasFocusedTextInput(); });

    restoreDelay_ = parts.restoreDelay;

    scheduleRestore_ = parts.scheduleRestore
        ? std::move(parts.scheduleRestore)
        : ScheduleRestore([queue = services.mainQueue](double delay, std::function<void()> callback) {
              if (queue) queue->asyncAfter(MainQueue::Duration(delay), std::move(callback));
          });
}

InsertionResult TextInserter::insert(const std::string& text) {
    std::shared_ptr<TextInsertionPasteboard> pasteboard = pasteboardProvider_();
    const std::optional<bool> focus = focusedTextInputProvider_();
    const bool willPaste = focus != false;

    SavedPasteboard saved;
    if (willPaste && pasteboard) saved = savePasteboard(*pasteboard);

    // A paste after a failed write would type whatever the pasteboard held before, so then the
    // keystroke is withheld and the user's own contents are put back at once.
    if (!pasteboard) return InsertionResult::failed;
    pasteboard->clearContents();
    const bool written = pasteboard->setString(text, TextInsertionPasteboard::stringType);
    const std::int64_t token = pasteboard->changeCount();
    PhaseTrace::mark("clipboard owned");
    if (!written) {
        if (willPaste) restorePasteboard(*pasteboard, saved);
        return InsertionResult::failed;
    }

    if (!willPaste) return InsertionResult::copiedToClipboard;

    // Shift+Insert pastes the primary selection in the terminals that use it, so it carries the
    // text too. Should it refuse the text, the key would paste an older selection: no keystroke.
    const PasteShortcut shortcut = pasteShortcutProvider_();
    std::shared_ptr<TextInsertionPasteboard> selection;
    SavedPasteboard savedSelection;
    std::int64_t selectionToken = 0;
    if (shortcut == PasteShortcut::shiftInsert) {
        selection = selectionPasteboardProvider_();
        if (!selection) return InsertionResult::copiedToClipboard;
        savedSelection = savePasteboard(*selection);
        selection->clearContents();
        const bool selected = selection->setString(text, TextInsertionPasteboard::stringType);
        selectionToken = selection->changeCount();
        if (!selected) {
            restorePasteboard(*selection, savedSelection);
            return InsertionResult::copiedToClipboard;
        }
    }

    pasteAction_(pasteKeyCode_, shortcut);
    PhaseTrace::mark("paste keystroke sent");
    scheduleRestore_(restoreDelay_, [pasteboard, token, saved = std::move(saved), selection, selectionToken,
                                     savedSelection = std::move(savedSelection)] {
        if (pasteboard->changeCount() == token) restorePasteboard(*pasteboard, saved);
        if (selection && selection->changeCount() == selectionToken) restorePasteboard(*selection, savedSelection);
    });
    return InsertionResult::pasted;
}

std::optional<bool> TextInserter::classifyFocusedElement(std::string_view role, bool isEditable) {
    static constexpr std::array<std::string_view, 3> textRoles{"AXTextField", "AXTextArea",
                                                               "AXComboBox"};
    static constexpr std::array<std::string_view, 4> otherRoles{"AXButton", "AXCheckBox",
                                                                "AXRadioButton", "AXMenuItem"};
    if (isEditable) return true;
    for (auto name : textRoles)
        if (role == name) return true;
    for (auto name : otherRoles)
        if (role == name) return false;
    return std::nullopt;
}

std::optional<std::uint16_t> TextInserter::resolveKeyCode(std::string_view character) {
    const auto layout = DesktopServices::current().keyboardLayout;
    if (!layout) return std::nullopt;
    const auto range = layout->keyCodes();
    if (!range) return std::nullopt;
    const std::string wanted = UnicodeText::lowercased(character);
    for (std::uint32_t code = range->first; code <= range->last; ++code) {
        const auto produced = layout->textForKey(static_cast<std::uint16_t>(code));
        if (produced && UnicodeText::lowercased(*produced) == wanted) return static_cast<std::uint16_t>(code);
    }
    return std::nullopt;
}

std::optional<bool> TextInserter::hasFocusedTextInput() {
    const auto query = DesktopServices::current().focusQuery;
    if (!query) return std::nullopt;
    const FocusReport report = query->focusedElement();
    switch (report.kind) {
    case FocusReport::Kind::noApplication:
        return false;
    case FocusReport::Kind::undetermined:
        return std::nullopt;
    case FocusReport::Kind::element:
        return classifyFocusedElement(report.role, report.isEditable);
    }
    return std::nullopt;
}

TextInserter::SavedPasteboard TextInserter::savePasteboard(const TextInsertionPasteboard& pasteboard) {
    SavedPasteboard saved;
    const auto items = pasteboard.pasteboardItems();
    if (!items) return saved;
    for (const PasteboardItem& item : *items) {
        std::vector<std::pair<std::string, std::string>> pairs;
        for (const std::string& type : item.types())
            if (auto data = item.dataForType(type)) pairs.emplace_back(type, std::move(*data));
        saved.push_back(std::move(pairs));
    }
    return saved;
}

void TextInserter::restorePasteboard(TextInsertionPasteboard& pasteboard, const SavedPasteboard& items) {
    pasteboard.clearContents();
    if (items.empty()) return;
    std::vector<PasteboardItem> rebuilt;
    rebuilt.reserve(items.size());
    for (const auto& pairs : items) {
        PasteboardItem item;
        for (const auto& [type, data] : pairs) item.setData(data, type);
        rebuilt.push_back(std::move(item));
    }
    pasteboard.writeItems(rebuilt);
}

}  // namespace parlo
