/*
 * Creates and keeps the settings, welcome and custom words windows, each held through a QPointer,
 * so a window that has been deleted reads as null and is built again on the next show. Each window
 * gets callbacks built by weakCallback from weak_from_this(), and models whose apply goes through
 * applyConfig. The hooks the owner sets (applyConfig, setShortcutPaused, welcomeClosed and others)
 * start as no-ops and are read when called, so replacing them later takes effect. Closing the
 * settings or welcome window reaches windowWillClose, which resumes the shortcut and, for the
 * welcome, deletes it and reports welcomeClosed.
 */
#include "QtWindowCoordinator.h"

#include "CustomWordsWindow.h"
#include "SettingsWindow.h"
#include "WelcomeWindow.h"
#include "ports/WeakCallback.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

namespace parlo::app {

std::shared_ptr<QtWindowCoordinator> QtWindowCoordinator::create(Services services) {
    // The Private tag lets make_shared reach the public constructor while nothing outside can, so
    // every coordinator lives in a shared_ptr and weak_from_this works.
    return std::make_shared<QtWindowCoordinator>(Private{}, std::move(services));
}

QtWindowCoordinator::QtWindowCoordinator(Private, Services services) : services_(std::move(services)) {
    // A hook the owner never sets then does nothing when called.
    applyConfig = [](const Config&) {};
    setShortcutPaused = [](bool) {};
    permissionsReady = [] {};
    welcomeClosed = [] {};
    canCheckForUpdates = [] { return false; };
    checkForUpdates = [] {};
}

QtWindowCoordinator::~QtWindowCoordinator() {
    // The windows are made without a parent, so the coordinator deletes them; data() is null for a
    // window already gone, and deleting null does nothing.
    delete welcomeWindow_.data();
    delete settingsWindow_.data();
    delete customWordsWindow_.data();
}

void QtWindowCoordinator::bringToFront(QWidget* window) {
    // Centred on the screen the user works on (the pointer's), the first time. Before its first
    // showing a window has no size of its own yet: lay it out first, or every window lands where a
    // default-sized one would be centred.
    if (!window->isVisible() && !window->property("placed").toBool()) {
        const QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
        // With no screen under the pointer the primary one is used; with no screen at all the
        // window is shown unplaced but still marked.
        if (!screen) screen = QGuiApplication::primaryScreen();
        if (screen) {
            window->ensurePolished();
            if (QLayout* layout = window->layout()) layout->activate();
            // A window that chose its first size keeps it.
            if (!window->testAttribute(Qt::WA_Resized)) window->adjustSize();
            QRect placed(QPoint(), window->size());
            // For a 420 by 374 window on an available area of 1920 by 1040 at the origin, the
            // centre is (959, 519), so the top left lands at (750, 333).
            placed.moveCenter(screen->availableGeometry().center());
            window->move(placed.topLeft());
        }
        window->setProperty("placed", true);
    }
    window->show();
    window->raise();
    window->activateWindow();
}

MainMenuBar::Actions QtWindowCoordinator::menuActions() {
    // Settings in any window's menu opens the one settings window; quit passes through as given,
    // so an empty one falls back inside MainMenuBar.
    return {weakCallback(weak_from_this(), [](QtWindowCoordinator& self) { self.showSettings(); }),
            services_.quit};
}

std::shared_ptr<SettingsModel> QtWindowCoordinator::makeSettingsModel() {
    SettingsModel::Operations operations = services_.settings;
    // Each model gets its own copy of the operations with apply routed through applyConfig at call
    // time.
    operations.apply = weakCallback(weak_from_this(), [](QtWindowCoordinator& self, const Config& config) {
        if (self.applyConfig) self.applyConfig(config);
    });
    return SettingsModel::create(std::move(operations));
}

void QtWindowCoordinator::windowWillClose(bool welcome) {
    // Resumed on every close, recording or not, so a window closed mid-recording does not leave
    // the shortcut paused.
    if (setShortcutPaused) setShortcutPaused(false);
    if (!welcome) return;
    // deleteLater, because this runs from inside the window's own close handling; clearing the
    // pointer makes the next showWelcome build a fresh window.
    if (welcomeWindow_) welcomeWindow_->deleteLater();
    welcomeWindow_ = nullptr;
    if (welcomeClosed) welcomeClosed();
}

void QtWindowCoordinator::showSettings() {
    if (settingsWindow_) {
        // A returning window first has its model re-read, so it shows the present state.
        settingsModel_->refresh();
        bringToFront(settingsWindow_);
        return;
    }
    settingsModel_ = makeSettingsModel();
    const std::weak_ptr<QtWindowCoordinator> weak = weak_from_this();
    SettingsWindow::Callbacks callbacks;
    callbacks.onRecordingChange = weakCallback(weak, [](QtWindowCoordinator& self, bool recording) {
        if (self.setShortcutPaused) self.setShortcutPaused(recording);
    });
    callbacks.openCustomWords = weakCallback(weak, [](QtWindowCoordinator& self) { self.showCustomWords(); });
    // Asked once: the window keeps the answer while it exists.
    if (canCheckForUpdates && canCheckForUpdates())
        callbacks.checkForUpdates = weakCallback(weak, [](QtWindowCoordinator& self) {
            if (self.checkForUpdates) self.checkForUpdates();
        });
    callbacks.onClose = weakCallback(weak, [](QtWindowCoordinator& self) { self.windowWillClose(false); });
    callbacks.menu = menuActions();
    callbacks.keys = services_.keyVocabulary;
    callbacks.desktopHotkey = services_.desktopHotkey;
    settingsWindow_ = new SettingsWindow(settingsModel_, std::move(callbacks));
    bringToFront(settingsWindow_);
}

void QtWindowCoordinator::showWelcome() {
    if (welcomeWindow_) {
        bringToFront(welcomeWindow_);
        return;
    }
    const std::weak_ptr<QtWindowCoordinator> weak = weak_from_this();
    WelcomeModel::Dependencies dependencies;
    dependencies.settings = makeSettingsModel();
    dependencies.permissions = services_.welcomePermissions;
    dependencies.permissionsReady = weakCallback(weak, [](QtWindowCoordinator& self) {
        if (self.permissionsReady) self.permissionsReady();
    });
    dependencies.finished = weakCallback(weak, [](QtWindowCoordinator& self) {
        // Closing goes through the window's onClose, so finishing also resumes the shortcut and
        // reports welcomeClosed.
        if (self.welcomeWindow_) self.welcomeWindow_->close();
    });
    dependencies.defaults = services_.userDefaults;
    dependencies.mainQueue = services_.mainQueue;
    dependencies.compositorBinding = services_.compositorBinding;
    dependencies.pttCalled = services_.pttCalled;
    dependencies.firingKey = services_.firingKey;
    dependencies.customShortcut = services_.customShortcut;
    auto model = WelcomeModel::create(std::move(dependencies));

    WelcomeWindow::Callbacks callbacks;
    callbacks.onRecordingChange = weakCallback(weak, [](QtWindowCoordinator& self, bool recording) {
        if (self.setShortcutPaused) self.setShortcutPaused(recording);
    });
    callbacks.onClose = weakCallback(weak, [](QtWindowCoordinator& self) { self.windowWillClose(true); });
    callbacks.menu = menuActions();
    callbacks.keys = services_.keyVocabulary;
    callbacks.desktopHotkey = services_.desktopHotkey;
    welcomeWindow_ = new WelcomeWindow(std::move(model), std::move(callbacks));
    bringToFront(welcomeWindow_);
}

void QtWindowCoordinator::desktopHotkeyChanged() {
    // Only windows that exist are told; one built later reads the answer when it renders.
    if (settingsWindow_) settingsWindow_->desktopHotkeyChanged();
    if (welcomeWindow_) welcomeWindow_->desktopHotkeyChanged();
}

void QtWindowCoordinator::showCustomWords() {
    // Built once; closing only hides it, so the next call shows the same window with its rows.
    if (!customWordsWindow_) {
        CustomWordsList::Operations operations = services_.customWords;
        operations.apply = weakCallback(weak_from_this(), [](QtWindowCoordinator& self, const Config& config) {
            if (self.applyConfig) self.applyConfig(config);
        });
        customWordsWindow_ = new CustomWordsWindow(std::move(operations), menuActions());
    }
    bringToFront(customWordsWindow_);
}

}  // namespace parlo::app
