// The last step of a dictation: the finished text into the focused application.
#include "controller/AppDelegate.h"

#include "ports/WeakCallback.h"

namespace parlo {

namespace {

constexpr const char* clipboardFailureText =
    "The text could not be put on the clipboard. It is kept as the last dictation in the Parlo menu.";
constexpr const char* sessionLockedText =
    "The screen was locked, so the text was not pasted. It is kept as the last dictation in the Parlo menu.";

}  // namespace

bool AppDelegate::anyHotkeyHeld() const {
    for (const auto& manager : hotkeyManagers_)
        if (manager->isKeyHeld()) return true;
    return false;
}

void AppDelegate::insertTranscription(const std::string& text, bool lockedAtRelease) {
    if (text.empty()) {
        setState(StatusBarState::idle());
        buildMenu();
        return;
    }
    lastTranscription_ = text;
    TextInserter::Completion report = weakCallback(weak_from_this(), [](AppDelegate& self, InsertionResult result) {
        if (result == InsertionResult::failed) {
            // Saying "copied" here would lose the words without a trace.
            self.showTranscriptionError(clipboardFailureText);
        } else if (result == InsertionResult::sessionLocked) {
            self.showTranscriptionError(sessionLockedText);
        } else if (self.recordingLifecycle_.isRecording) {
            self.buildMenu();  // a paste that waited for the next take's key: its state stays
        } else if (result == InsertionResult::copiedToClipboard) {
            self.setState(StatusBarState::copiedToClipboard());
            self.buildMenu();
            self.returnToIdleAfterCopied();
        } else {
            self.setState(StatusBarState::idle());
            self.buildMenu();
        }
    });
    if (lockedAtRelease) return report(InsertionResult::sessionLocked);
    const auto inserter = this->inserter();
    if (!inserter) return report(InsertionResult::failed);
    const std::weak_ptr<AppDelegate> weak = weak_from_this();
    TextInserter::Guards guards;
    // The hotkey's grab would take the paste keystroke for this process.
    guards.keyHeld = [weak] {
        const auto self = weak.lock();
        return self && self->anyHotkeyHeld();
    };
    guards.sessionLocked = env_.sessionLocked;
    inserter->insert(text, report, std::move(guards));
}

}  // namespace parlo
