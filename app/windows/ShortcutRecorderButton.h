#pragma once

#include "keys/HotkeyConfig.h"
#include "keys/ShortcutRecorderState.h"
#include "ports/KeyVocabulary.h"

#include <QEvent>
#include <QKeyEvent>
#include <QPushButton>

#include <functional>
#include <memory>
#include <set>

namespace parlo::app {

// The button that records a new shortcut. A click starts recording: from then on every key event
// the application receives is taken here (so no other control reacts to it) until a shortcut is
// captured, Escape cancels, the button is clicked again or it leaves the screen. A modifier pressed
// and released on its own is a shortcut too. onRecordingChange hears exactly one true and one false
// per recording. `keys` names the keys of the toolkit's events; none: no key is taken. Main thread
// only.
class ShortcutRecorderButton : public QPushButton {
    Q_OBJECT
public:
    ShortcutRecorderButton(std::shared_ptr<const KeyVocabulary> keys,
                           std::function<void(const HotkeyConfig&)> onCapture,
                           std::function<void(bool recording)> onRecordingChange, QWidget* parent = nullptr);
    ~ShortcutRecorderButton() override;

    void setShortcutText(const QString& text);
    bool isRecording() const { return recording_; }
    void stop();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void toggle();
    void start();
    void render();
    void handleKey(QEvent::Type type, const QKeyEvent& event);
    void outcome(const ShortcutRecorderState::Outcome& outcome);

    std::shared_ptr<const KeyVocabulary> keys_;
    std::function<void(const HotkeyConfig&)> onCapture_;
    std::function<void(bool)> onRecordingChange_;
    QString text_;
    bool recording_ = false;
    bool monitoring_ = false;
    ShortcutRecorderState recorderState_;
    std::set<quint32> modifiersDown_;  // native key codes of modifier keys held while recording
};

}  // namespace parlo::app
