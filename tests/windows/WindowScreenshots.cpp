// Renders the settings window, each welcome step and the custom words window into PNG files, for
// the README: parlo_window_screenshots <folder>. Runs in a temporary home with sample settings.
#include "CustomWordsWindow.h"
#include "SettingsWindow.h"
#include "WelcomeWindow.h"
#include "fakes/ManualMainQueue.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QPixmap>

#include <cstdio>

using namespace parlo;
using namespace parlo::app;

namespace {

// Login item that only remembers its value and starts on, so the settings picture shows start at
// login checked.
class AlwaysLoginItem : public LoginItemControlling {
public:
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool value) override { enabled = value; }
    bool enabled = true;
};

// Shows the window and processes events so Qt lays it out, then grabs it into a pixmap and writes
// the PNG. It hides the window afterwards so the next picture shows only its own window. Returns
// false and prints the path when the file cannot be written.
bool save(QWidget& window, const QString& file) {

    window.show();
    QApplication::processEvents();
    const bool saved = window.grab().save(file);
    if (!saved) std::fprintf(stderr, "could not write %s\n", qPrintable(file));
    window.hide();
    return saved;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    // Exactly one argument, the output folder, is expected; otherwise it prints the usage and
    // exits with code 2.
    if (argc != 2) {
        std::fprintf(stderr, "usage: parlo_window_screenshots <folder>\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    test::TempHome home;
    // A sample hotkey and two custom words, so the windows are drawn with content rather than
    // empty.
    Config::update([](Config& config) {
        config.hotkeys = {HotkeyConfig{62, {}}};
        config.customDictionary = std::vector<DictionaryEntry>{{"parlo", "Parlo"}, {"jay son", "JSON"}};
    });
    auto queue = std::make_shared<test::ManualMainQueue>();
    SettingsModel::Operations operations;
    operations.listMicrophones = [] {
        return std::vector<MicrophoneChoice>{{1, "usb", "USB Microphone"}, {2, "builtin", "Built-in Audio"}};
    };
    operations.loginItem = std::make_shared<AlwaysLoginItem>();
    // Only base.en counts as present, so the model choices mix present and absent models.
    operations.modelIsOnThisMac = [](const std::string& name) { return name == "base.en"; };
    auto settings = SettingsModel::create(operations);

    bool ok = true;
    SettingsWindow settingsWindow(settings, {});
    ok &= save(settingsWindow, folder + "/settings.png");

    WelcomeModel::Dependencies deps;
    deps.settings = settings;
    // The microphone starts unasked and accessibility off, so the intro leads to the microphone
    // step. The request then grants at once.
    deps.permissions.microphoneState = [] { return WelcomeModel::MicrophoneState::notAsked; };
    deps.permissions.requestMicrophone = [](std::function<void(bool)> done) { done(true); };
    deps.permissions.accessibilityState = [] { return false; };
    deps.permissions.openAccessibilitySettings = [] {};
    deps.permissions.openMicrophoneSettings = [] {};
    deps.mainQueue = queue;
    auto welcome = WelcomeModel::create(deps);
    WelcomeWindow welcomeWindow(welcome, {});
    ok &= save(welcomeWindow, folder + "/welcome-1-intro.png");
    welcome->advance(WelcomeModel::Step::intro);
    ok &= save(welcomeWindow, folder + "/welcome-2-microphone.png");
    welcome->advance(WelcomeModel::Step::microphone);
    welcome->allowAccessibility();
    ok &= save(welcomeWindow, folder + "/welcome-3-accessibility.png");
    welcome->advance(WelcomeModel::Step::accessibility);
    ok &= save(welcomeWindow, folder + "/welcome-4-shortcut.png");
    welcome->advance(WelcomeModel::Step::shortcut);
    welcome->setTryText("Hello world");
    ok &= save(welcomeWindow, folder + "/welcome-5-try-it.png");
    // The box is emptied before the help is shown, so the help picture has no text in it.
    welcome->setTryText("");
    welcome->showHelp();
    ok &= save(welcomeWindow, folder + "/welcome-6-help.png");

    CustomWordsWindow words({}, {});
    ok &= save(words, folder + "/custom-words.png");
    // Exit code 1 when any of the pictures could not be saved.
    return ok ? 0 : 1;
}
