#pragma once

#include "DesktopHotkeyControl.h"
#include "MainMenuBar.h"
#include "ShortcutRecorderButton.h"
#include "windows/WelcomeModel.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;

namespace parlo::app {

// The first-run window: one page per step of the welcome model, the primary button at the bottom
// right (Return presses it), 520 by 360 under its menu bar. The try-it page holds a real text field
// where the first dictation lands. Main thread only.
class WelcomeWindow : public QDialog {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(bool recording)> onRecordingChange;
        std::function<void()> onClose;
        MainMenuBar::Actions menu;
        std::shared_ptr<const KeyVocabulary> keys;  // for the shortcut recorder
        DesktopHotkey desktopHotkey;                // where the desktop assigns the key; empty: Parlo records it
    };

    WelcomeWindow(std::shared_ptr<WelcomeModel> model, Callbacks callbacks, QWidget* parent = nullptr);
    ~WelcomeWindow() override;

    WelcomeModel& model() const { return *model_; }
    QPushButton* primaryButton() const { return primary_; }
    QPlainTextEdit* tryBox() const { return tryBox_; }
    // The shortcut step's button that copies the compositor's binding lines.
    QPushButton* copyBindingButton() const { return copyBinding_; }
    QPushButton* createShortcutButton() const { return createShortcut_; }
    // The desktop's answer on the key changed.
    void desktopHotkeyChanged() { render(); }

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    void render();
    void pressPrimary();

    std::shared_ptr<WelcomeModel> model_;
    Callbacks callbacks_;
    std::unique_ptr<ObservableObject::Subscription> subscription_;
    std::unique_ptr<ObservableObject::Subscription> settingsSubscription_;
    bool closed_ = false;

    QWidget* content_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QPushButton* primary_ = nullptr;
    QLabel* microphoneRefused_ = nullptr;
    QWidget* waiting_ = nullptr;
    QLabel* accessibilityMissing_ = nullptr;
    QLabel* shortcutSuggestion_ = nullptr;
    ShortcutRecorderButton* recorder_ = nullptr;
    DesktopHotkeyControl* desktopHotkey_ = nullptr;  // in the recorder's place where the desktop assigns the key
    QLabel* shortcutProblem_ = nullptr;
    QLabel* bindingLines_ = nullptr;  // where only the compositor's configuration binds the key
    QPushButton* copyBinding_ = nullptr;
    QLabel* bindingHeard_ = nullptr;
    QPushButton* createShortcut_ = nullptr;
    QLabel* tryInstruction_ = nullptr;
    QPlainTextEdit* tryBox_ = nullptr;
    QWidget* help_ = nullptr;
    QComboBox* helpMicrophone_ = nullptr;
    QLabel* livesNote_ = nullptr;
    QPushButton* nothingAppeared_ = nullptr;
};

}  // namespace parlo::app
