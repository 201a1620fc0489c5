#pragma once

#include "CustomWordsWindow.h"
#include "MainMenuBar.h"
#include "SettingsWindow.h"
#include "WelcomeWindow.h"
#include "ports/MainQueue.h"
#include "ports/UserDefaults.h"
#include "windows/CustomWordsList.h"
#include "windows/SettingsModel.h"
#include "windows/WelcomeModel.h"
#include "windows/WindowCoordinator.h"

#include <QPointer>

#include <memory>

namespace parlo::app {

// The windows of the running application in Qt Widgets: one settings window kept for the life of
// the process and refreshed each time it comes back, a welcome window built afresh each time, one
// custom words window. Every close resumes the hotkey (a recording may have been interrupted); the
// welcome's close is reported once. Windows are brought to the front on the current desktop.
// Main thread only; the callbacks handed to windows hold the coordinator weakly.
class QtWindowCoordinator : public WindowCoordinator, public std::enable_shared_from_this<QtWindowCoordinator> {
public:
    struct Services {
        std::shared_ptr<MainQueue> mainQueue;                   // required
        SettingsModel::Operations settings;                     // apply is filled in here
        WelcomeModel::Permissions welcomePermissions;           // required
        std::shared_ptr<UserDefaults> userDefaults;             // where "welcomeCompleted" goes
        CustomWordsList::Operations customWords;                // apply is filled in here
        std::function<void()> quit;                             // none: QCoreApplication::quit
        std::shared_ptr<const KeyVocabulary> keyVocabulary;     // the recorders' key names
        DesktopHotkey desktopHotkey;  // where the desktop assigns the key; empty: the windows record it
        // What the welcome says of the key on this session (see WelcomeModel::Dependencies).
        std::optional<CompositorBinding> compositorBinding;
        std::function<bool()> pttCalled;
        std::function<FiringKey(const std::string& configured)> firingKey;
        CustomShortcut customShortcut;
    };

    static std::shared_ptr<QtWindowCoordinator> create(Services services);
    ~QtWindowCoordinator() override;

    void showWelcome() override;
    void showSettings() override;
    // The menus live in each window's own menu bar; nothing global to install.
    void installMainMenu() override {}
    void showCustomWords();
    // The desktop's answer on the key changed: the open windows show the new one.
    void desktopHotkeyChanged();

    SettingsWindow* settingsWindow() const { return settingsWindow_; }
    WelcomeWindow* welcomeWindow() const { return welcomeWindow_; }
    CustomWordsWindow* customWordsWindow() const { return customWordsWindow_; }

private:
    struct Private {};

public:
    QtWindowCoordinator(Private, Services services);

private:
    std::shared_ptr<SettingsModel> makeSettingsModel();
    MainMenuBar::Actions menuActions();
    void windowWillClose(bool welcome);
    static void bringToFront(QWidget* window);

    Services services_;
    QPointer<SettingsWindow> settingsWindow_;
    std::shared_ptr<SettingsModel> settingsModel_;
    QPointer<WelcomeWindow> welcomeWindow_;
    QPointer<CustomWordsWindow> customWordsWindow_;
};

}  // namespace parlo::app
