/*
 * Turns a push button into a shortcut recorder. A click calls toggle, and start installs the
 * button as an event filter on the whole application. While recording, eventFilter sends each key
 * press and release to handleKey. handleKey turns native key codes into the vocabulary's codes and
 * passes modifier changes or key-downs to ShortcutRecorderState. Each Outcome either keeps
 * recording or ends it through stop. A captured hotkey reaches onCapture only after stop, so the
 * recording is already over when the caller reacts.
 */
#include "ShortcutRecorderButton.h"

#include "keys/KeyCodes.h"

#include <QApplication>
#include <QKeyEvent>

namespace parlo::app {

ShortcutRecorderButton::ShortcutRecorderButton(std::shared_ptr<const KeyVocabulary> keys,
                                               std::function<void(const HotkeyConfig&)> onCapture,
                                               std::function<void(bool)> onRecordingChange, QWidget* parent)
    : QPushButton(parent),
      keys_(std::move(keys)),
      onCapture_(std::move(onCapture)),
      onRecordingChange_(std::move(onRecordingChange)) {
    setMinimumWidth(170);
    // Return and Space would start a recording that then takes Return as the shortcut.
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, &ShortcutRecorderButton::toggle);
    render();
}

ShortcutRecorderButton::~ShortcutRecorderButton() {
    // Removes the application-wide filter that start installed, in case the button is destroyed
    // mid-recording.
    if (monitoring_) qApp->removeEventFilter(this);
}

void ShortcutRecorderButton::setShortcutText(const QString& text) {
    text_ = text;
    render();
}

void ShortcutRecorderButton::render() {
    setText(recording_ ? QStringLiteral("Press your shortcut") : text_);
    setAccessibleName(recording_ ? QStringLiteral("Recording a new shortcut")
                                 : QStringLiteral("Shortcut, ") + text_ + QStringLiteral(". Click to change"));
}

void ShortcutRecorderButton::toggle() {
    if (recording_) stop();
    else start();
}

void ShortcutRecorderButton::start() {
    // Each recording starts from a fresh state with no modifiers held, so keys from an earlier
    // attempt cannot carry over.
    recorderState_ = ShortcutRecorderState{};
    modifiersDown_.clear();
    recording_ = true;
    render();
    if (onRecordingChange_) onRecordingChange_(true);
    qApp->installEventFilter(this);
    monitoring_ = true;
}

void ShortcutRecorderButton::stop() {
    if (monitoring_) {
        qApp->removeEventFilter(this);
        monitoring_ = false;
    }
    // The filter is removed even when not recording. This early return keeps onRecordingChange
    // from hearing a second false when stop runs again, as from hideEvent after outcome has
    // already stopped.
    if (!recording_) return;
    recording_ = false;
    render();
    if (onRecordingChange_) onRecordingChange_(false);
}

void ShortcutRecorderButton::hideEvent(QHideEvent* event) {
    // A hidden button must not go on taking every key the application receives.
    stop();
    QPushButton::hideEvent(event);
}

bool ShortcutRecorderButton::eventFilter(QObject* watched, QEvent* event) {
    if (!recording_) return QPushButton::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Claimed, so no menu shortcut (Ctrl+W, Ctrl+Q) fires while a shortcut is being recorded.
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        // The first delivery (to the window) is the one handled; the widget never sees it.
        handleKey(event->type(), *static_cast<QKeyEvent*>(event));
        return true;
    default:
        return QPushButton::eventFilter(watched, event);
    }
}

void ShortcutRecorderButton::handleKey(QEvent::Type type, const QKeyEvent& event) {
    if (event.isAutoRepeat() || !keys_) return;
    // The vocabulary turns the native virtual key and scan code into a key code and says whether
    // it is a modifier.
    const auto [code, isModifier] = keys_->key(event.nativeVirtualKey(), event.nativeScanCode());
    if (code == KeyCodes::capsLock) {
        // Counted once, when it goes down; the rules explain why it cannot be used.
        if (type == QEvent::KeyPress) outcome(recorderState_.modifierChanged(code, true));
        return;
    }
    if (isModifier) {
        // Modifiers are tracked by scan code, so left and right keys of one modifier count apart:
        // releasing left Shift while right Shift is held still reports a modifier down.
        if (type == QEvent::KeyPress) modifiersDown_.insert(event.nativeScanCode());
        else modifiersDown_.erase(event.nativeScanCode());
        outcome(recorderState_.modifierChanged(code, !modifiersDown_.empty()));
        return;
    }
    // Only presses of ordinary keys count; their releases are taken but ignored.
    if (type != QEvent::KeyPress) return;
    std::vector<std::string> modifiers;
    const Qt::KeyboardModifiers held = event.modifiers();
    // Names come from the event's modifier flags, always in the order ctrl, option, shift, cmd;
    // Ctrl+Shift+K gives {"ctrl", "shift"}.
    if (held & Qt::ControlModifier) modifiers.emplace_back("ctrl");
    if (held & Qt::AltModifier) modifiers.emplace_back("option");
    if (held & Qt::ShiftModifier) modifiers.emplace_back("shift");
    if (held & Qt::MetaModifier) modifiers.emplace_back("cmd");
    outcome(recorderState_.keyDown(code, modifiers));
}

void ShortcutRecorderButton::outcome(const ShortcutRecorderState::Outcome& result) {
    using Kind = ShortcutRecorderState::Outcome::Kind;
    if (result.kind == Kind::stillRecording) return;
    stop();
    // A cancel, or a capture without a hotkey, ends the recording but calls nothing.
    if (result.kind == Kind::captured && result.hotkey && onCapture_) onCapture_(*result.hotkey);
}

}  // namespace parlo::app
