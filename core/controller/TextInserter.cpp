#include "controller/TextInserter.h"

#include "text/PhaseTrace.h"
#include "text/UnicodeText.h"

#include <array>

namespace parlo {

namespace {

std::uint16_t defaultPasteKeyCode(const DesktopServices& services) {
    if (auto code = TextInserter::resolveKeyCode(services.keyboardLayout, "v")) return *code;
    if (services.keyboardLayout) return services.keyboardLayout->fallbackPasteKeyCode();
    return 9;  // the V key of the standard layout, in the platform's own numbering
}

const char* keyName(PasteShortcut shortcut) {
    switch (shortcut) {
    case PasteShortcut::controlV: return "Control+V";
    case PasteShortcut::controlShiftV: return "Control+Shift+V";
    case PasteShortcut::shiftInsert: return "Shift+Insert";
    }
    return "";
}

// "focus check for foot: <what was seen>; <verdict>"
std::string focusCheckLine(const FocusReport& report, std::optional<bool> takesText) {
    std::string line = "focus check";
    if (!report.application.empty()) line += " for " + report.application;
    line += ": ";
    if (report.kind == FocusReport::Kind::element)
        line += report.role + (report.isEditable ? ", editable" : "");
    else if (!report.reason.empty())
        line += report.reason;
    else
        line += report.kind == FocusReport::Kind::noApplication ? "no application in front" : "no accessible focus known";
    if (takesText == std::nullopt) return line + "; cannot tell, so paste";
    return line + (*takesText ? "; takes text, so paste" : "; takes no text, so copy only");
}

}  // namespace

TextInserter::TextInserter(const DesktopServices& services) : TextInserter(services, Parts{}) {}

TextInserter::TextInserter(const DesktopServices& services, Parts parts) : state_(std::make_shared<State>()) {
    State& state = *state_;
    state.pasteKeyCode = parts.pasteKeyCode ? *parts.pasteKeyCode : defaultPasteKeyCode(services);

    state.pasteboardProvider = parts.pasteboardProvider
        ? std::move(parts.pasteboardProvider)
        : PasteboardProvider([pasteboard = services.generalPasteboard] { return pasteboard; });

    state.pasteAction = parts.pasteAction
        ? PasteSender([action = std::move(parts.pasteAction)](std::uint16_t keyCode, PasteShortcut shortcut) {
              action(keyCode, shortcut);
              return true;
          })
        : PasteSender([sender = services.keystrokeSender](std::uint16_t keyCode, PasteShortcut shortcut) {
              return sender && sender->sendPasteShortcut(keyCode, shortcut);
          });

    state.pasteShortcutProvider = parts.pasteShortcutProvider
        ? std::move(parts.pasteShortcutProvider)
        : PasteShortcutProvider([sender = services.keystrokeSender] {
              return sender ? sender->pasteShortcutForFocus() : PasteShortcut::controlV;
          });

    state.selectionPasteboardProvider = parts.selectionPasteboardProvider
        ? std::move(parts.selectionPasteboardProvider)
        : PasteboardProvider([selection = services.selectionPasteboard] { return selection; });

    state.focusedTextInputProvider = parts.focusedTextInputProvider
        ? std::move(parts.focusedTextInputProvider)
        : FocusedTextInputProvider([query = services.focusQuery] { return hasFocusedTextInput(query); });
    state.focusedWindowProvider = parts.focusedWindowProvider
        ? std::move(parts.focusedWindowProvider)
        : FocusedWindowProvider([query = services.focusQuery] {
              return query ? query->focusedWindow() : std::nullopt;
          });

    state.restoreDelay = parts.restoreDelay;

    state.scheduleRestore = parts.scheduleRestore
        ? std::move(parts.scheduleRestore)
        : ScheduleRestore([queue = services.mainQueue](double delay, std::function<void()> callback) {
              if (queue) queue->asyncAfter(MainQueue::Duration(delay), std::move(callback));
          });
    state.ownership = parts.ownership ? std::move(parts.ownership) : services.pasteboardOwnership;
}

std::optional<std::string> TextInserter::focusedWindow() const { return state_->focusedWindowProvider(); }

void TextInserter::insert(const std::string& text, Completion done, Guards guards) {
    // The pause after a keystroke is no waiting: a text arriving then is an insertion of its own.
    const bool waits = (state_->busy && !state_->settling) || !state_->queue.empty();
    state_->queue.push_back({text, std::move(done), std::move(guards), waits});
    pump(state_);
}

void TextInserter::pump(const std::shared_ptr<State>& state) {
    while (!state->busy && !state->queue.empty()) {
        Pending& front = state->queue.front();
        if (front.guards.keyHeld && front.guards.whenKeyUp && front.guards.keyHeld()) {
            front.waited = true;
            state->busy = true;
            front.guards.whenKeyUp([state] {
                state->busy = false;
                pump(state);
            });
            return;
        }
        Pending pending = std::move(front);
        state->queue.pop_front();
        // Texts that waited together are one paste: between two keystrokes the second text could
        // replace the first before its application has fetched it.
        while (pending.waited && !state->queue.empty() && state->queue.front().waited) {
            Pending next = std::move(state->queue.front());
            state->queue.pop_front();
            pending.text += next.text;
            pending.done = [first = std::move(pending.done), second = std::move(next.done)](InsertionResult result) {
                if (first) first(result);
                if (second) second(result);
            };
        }
        start(state, std::move(pending));
    }
}

std::optional<TextInserter::Written> TextInserter::write(State& state,
                                                         const std::shared_ptr<TextInsertionPasteboard>& pasteboard,
                                                         const std::string& text) {
    Written written{pasteboard, 0, {}};
    bool inherited = false;
    // Still holding an earlier dictation whose restore has not run: what the user had is the
    // contents that restore keeps, never that dictation.
    for (const Written& armed : state.armed) {
        if (armed.pasteboard == pasteboard && pasteboard->changeCount() == armed.token) {
            written.saved = armed.saved;
            inherited = true;
        }
    }
    if (!inherited) written.saved = savePasteboard(*pasteboard);
    // A paste after a failed write would type whatever the pasteboard held before, so then the
    // keystroke is withheld and the user's own contents are put back at once.
    pasteboard->clearContents();
    const bool ok = pasteboard->setString(text, TextInsertionPasteboard::stringType);
    written.token = pasteboard->changeCount();
    PhaseTrace::mark("clipboard owned");
    if (!ok) {
        restorePasteboard(*pasteboard, written.saved);
        return std::nullopt;
    }
    return written;
}

void TextInserter::putBack(const std::vector<Written>& written) {
    for (const Written& each : written)
        if (each.pasteboard->changeCount() == each.token) restorePasteboard(*each.pasteboard, each.saved);
}

void TextInserter::start(const std::shared_ptr<State>& state, Pending pending) {
    const auto finish = [&](InsertionResult result) {
        if (pending.done) pending.done(result);
    };
    if (pending.guards.sessionLocked && pending.guards.sessionLocked()) return finish(InsertionResult::sessionLocked);
    PhaseTrace::mark("screen lock asked before the clipboard");
    const std::shared_ptr<TextInsertionPasteboard> pasteboard = state->pasteboardProvider();
    if (!pasteboard) return finish(InsertionResult::failed);
    const std::optional<bool> takesText = state->focusedTextInputProvider();
    PhaseTrace::mark("focused element asked");
    if (takesText == false) {
        pasteboard->clearContents();
        const bool written = pasteboard->setString(pending.text, TextInsertionPasteboard::stringType);
        return finish(written ? InsertionResult::copiedToClipboard : InsertionResult::failed);
    }

    std::optional<Written> clipboard = write(*state, pasteboard, pending.text);
    if (!clipboard) return finish(InsertionResult::failed);
    std::vector<Written> written{std::move(*clipboard)};

    // Shift+Insert pastes the primary selection in the terminals that use it, so it carries the
    // text too. Should it refuse the text, the key would paste an older selection: no keystroke.
    const PasteShortcut shortcut = state->pasteShortcutProvider();
    PhaseTrace::mark(std::string("paste key: ") + keyName(shortcut));
    if (shortcut == PasteShortcut::shiftInsert) {
        const std::shared_ptr<TextInsertionPasteboard> selection = state->selectionPasteboardProvider();
        std::optional<Written> selected;
        if (selection) selected = write(*state, selection, pending.text);
        if (!selected) return finish(InsertionResult::copiedToClipboard);
        written.push_back(std::move(*selected));
    }
    // This paste's own restore replaces any armed one, which it has taken over or which would
    // find the pasteboard changed anyway.
    state->armed.clear();
    ++state->restoreGeneration;

    if (!state->ownership) return paste(state, std::move(pending), shortcut, std::move(written));
    state->busy = true;
    const std::string text = pending.text;
    state->ownership->whenServing(
        text, shortcut == PasteShortcut::shiftInsert,
        [state, pending = std::move(pending), shortcut, written = std::move(written)](bool serving) mutable {
            state->busy = false;
            PhaseTrace::mark("desktop serves the clipboard");
            if (serving) return paste(state, std::move(pending), shortcut, std::move(written));
            // The keystroke would paste whatever the desktop still hands out: none is sent.
            if (pending.done) pending.done(InsertionResult::failed);
            pump(state);
        });
}

void TextInserter::paste(const std::shared_ptr<State>& state, Pending pending, PasteShortcut shortcut,
                         std::vector<Written> written) {
    if (pending.guards.keyHeld && pending.guards.whenKeyUp && pending.guards.keyHeld()) {
        // A hotkey went down meanwhile: start over once it is up.
        putBack(written);
        pending.waited = true;
        state->queue.push_front(std::move(pending));
        return pump(state);
    }
    if (pending.guards.sessionLocked && pending.guards.sessionLocked()) {
        putBack(written);
        if (pending.done) pending.done(InsertionResult::sessionLocked);
        return pump(state);
    }
    PhaseTrace::mark("screen lock asked before the keystroke");
    const std::uint64_t pressesBefore = pending.guards.keyPresses ? pending.guards.keyPresses() : 0;
    if (!state->pasteAction(state->pasteKeyCode, shortcut)) {
        // No keys can be pressed for the user now (a desktop's consent missing or withdrawn): the
        // text stays on the pasteboard for a paste of their own, with nothing restored over it.
        if (pending.done) pending.done(InsertionResult::copiedToClipboard);
        return pump(state);
    }
    PhaseTrace::mark("paste keystroke sent");
    // Measured from the keystroke, however long the desktop took to serve the text.
    const std::uint64_t generation = ++state->restoreGeneration;
    state->armed = std::move(written);
    state->scheduleRestore(state->restoreDelay, [state, generation] {
        if (state->restoreGeneration != generation) return;
        putBack(state->armed);
        state->armed.clear();
    });
    state->busy = state->settling = true;
    // The next insertion waits for the pause and for the verdict on this keystroke, which may put
    // this text back at the head of the queue.
    auto gates = std::make_shared<int>(state->ownership ? 2 : 1);
    auto settled = [state, gates] {
        if (--*gates != 0) return;
        state->busy = state->settling = false;
        pump(state);
    };
    state->scheduleRestore(pasteSettleSeconds, settled);
    if (!state->ownership) {
        if (pending.done) pending.done(InsertionResult::pasted);
        return;
    }
    // The application now asks this process for the text: what the caller does next (the status
    // item, the menu) waits until it has its answer.
    state->ownership->whenFetched(pasteSettleSeconds, [state, pending = std::move(pending), pressesBefore,
                                                       settled](bool fetched) mutable {
        const Guards& guards = pending.guards;
        const bool pressed = guards.keyPresses && guards.keyPresses() != pressesBefore;
        const bool retry =
            !fetched && guards.whenKeyUp && (pressed || (guards.keyHeld && guards.keyHeld()));
        if (retry) {
            // A hotkey went down as the keystroke went out, and its grab took the keystroke: the
            // text goes again once the key is up, over the same saved contents.
            PhaseTrace::mark("paste not fetched while a hotkey was down: again after its release");
            ++state->restoreGeneration;
            pending.waited = true;
            state->queue.push_front(std::move(pending));
        } else if (pending.done) {
            pending.done(InsertionResult::pasted);
        }
        settled();
    });
}

std::optional<bool> TextInserter::classifyFocusedElement(std::string_view role, bool isEditable) {
    static constexpr std::array<std::string_view, 2> textRoles{"AXTextField", "AXTextArea"};
    // A combo box takes text only when it is editable, which the check above has seen.
    static constexpr std::array<std::string_view, 8> otherRoles{"AXButton", "AXCheckBox", "AXRadioButton",
                                                                "AXMenuItem", "AXComboBox", "AXList",
                                                                "AXSlider", "AXTabGroup"};
    if (isEditable) return true;
    for (auto name : textRoles)
        if (role == name) return true;
    for (auto name : otherRoles)
        if (role == name) return false;
    return std::nullopt;
}

std::optional<std::uint16_t> TextInserter::resolveKeyCode(const std::shared_ptr<KeyboardLayout>& layout,
                                                          std::string_view character) {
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

std::optional<bool> TextInserter::hasFocusedTextInput(const std::shared_ptr<FocusQuery>& query) {
    if (!query) return std::nullopt;
    const FocusReport report = query->focusedElement();
    std::optional<bool> takesText;
    if (report.kind == FocusReport::Kind::noApplication) takesText = false;
    if (report.kind == FocusReport::Kind::element) takesText = classifyFocusedElement(report.role, report.isEditable);
    if (PhaseTrace::enabled()) PhaseTrace::mark(focusCheckLine(report, takesText));
    return takesText;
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
