#pragma once

#include "DesktopHotkeyControl.h"
#include "MainMenuBar.h"
#include "ShortcutRecorderButton.h"
#include "windows/SettingsModel.h"

#include <QWidget>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace parlo::app {

// The settings window: three sections whose every control shows a property of the model and
// writes through its setter. 500 wide, as tall as its content. Main thread only.
class SettingsWindow : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(bool recording)> onRecordingChange;
        std::function<void()> openCustomWords;
        std::function<void()> checkForUpdates;  // none: no "Check Now" button
        std::function<void()> onClose;
        MainMenuBar::Actions menu;
        std::shared_ptr<const KeyVocabulary> keys;  // for the shortcut recorder
        DesktopHotkey desktopHotkey;  // where the desktop assigns the key; empty: Parlo records it
    };

    SettingsWindow(std::shared_ptr<SettingsModel> model, Callbacks callbacks, QWidget* parent = nullptr);
    ~SettingsWindow() override;

    SettingsModel& model() const { return *model_; }
    // The desktop's answer on the key changed.
    void desktopHotkeyChanged() { render(); }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void render();

    std::shared_ptr<SettingsModel> model_;
    Callbacks callbacks_;
    std::unique_ptr<ObservableObject::Subscription> subscription_;

    ShortcutRecorderButton* recorder_ = nullptr;
    QLabel* shortcutProblem_ = nullptr;
    QLabel* route_ = nullptr;
    DesktopHotkeyControl* desktopHotkey_ = nullptr;  // in the recorder's place where the desktop assigns the key
    QComboBox* whenPressed_ = nullptr;
    QComboBox* microphone_ = nullptr;
    QComboBox* language_ = nullptr;
    QComboBox* accuracy_ = nullptr;
    QLabel* downloadProblem_ = nullptr;
    QWidget* download_ = nullptr;
    QProgressBar* downloadBar_ = nullptr;
    QLabel* downloadText_ = nullptr;
    QLabel* accuracyNote_ = nullptr;
    QCheckBox* reduceNoise_ = nullptr;
    QCheckBox* phantomFilter_ = nullptr;
    QPushButton* customWords_ = nullptr;
    QCheckBox* sounds_ = nullptr;
    QCheckBox* startAtLogin_ = nullptr;
    QLabel* loginProblem_ = nullptr;
    QPushButton* checkNow_ = nullptr;
};

}  // namespace parlo::app
