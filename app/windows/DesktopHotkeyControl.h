#pragma once

#include "DesktopHotkey.h"

#include <QWidget>

class QLabel;
class QPushButton;

namespace parlo::app {

// The shortcut recorder's stand-in where the desktop assigns the key: a button naming the key the
// desktop gave Parlo's push-to-talk (or saying it has none yet) that opens the desktop's shortcut
// settings, where to change the key when they cannot be opened, and why the configured hotkey
// cannot be the desktop's shortcut. Asks the desktop the first time it is shown, so a window opened
// before listening starts does not wait for it. Main thread.
class DesktopHotkeyControl : public QWidget {
    Q_OBJECT
public:
    explicit DesktopHotkeyControl(DesktopHotkey desktop, QWidget* parent = nullptr);

    // Shows what the desktop says now about `configured`; hidden, and false, where Parlo records
    // the key itself.
    bool render(const HotkeyConfig& configured);
    // The key as the desktop named it; empty where it named none.
    const std::string& key() const { return answer_.key; }
    DesktopHotkey::State state() const { return answer_.state; }
    QPushButton* button() const { return button_; }
    // What the welcome's shortcut step says in place of its suggestion.
    static QString explanation();

protected:
    void showEvent(QShowEvent* event) override;

private:
    DesktopHotkey desktop_;
    DesktopHotkey::Answer answer_;
    bool asked_ = false;
    HotkeyConfig configured_;  // as last rendered
    QPushButton* button_ = nullptr;
    QLabel* hint_ = nullptr;     // where to change the key, once the desktop's settings would not open
    QLabel* problem_ = nullptr;  // why the configured hotkey cannot be the desktop's shortcut
};

}  // namespace parlo::app
