// The windows on Qt's offscreen platform: every control reaches its setter, each welcome step
// shows its button, the custom words table saves, the coordinator keeps one settings window and
// resumes the hotkey on every close.
#include "QtWindowCoordinator.h"
#include "DesktopShortcutRoute.h"
#include "fakes/FakePermissionServices.h"
#include "fakes/ManualMainQueue.h"
#include "identity/PlatformTerms.h"
#include "keys/KeyCodes.h"
#include "menubar/PanelAppearance.h"
#include "support/DesktopPump.h"
#include "support/PrivateBus.h"
#include "wayland/StandInShortcutsPortal.h"
#include "wayland/portal/GlobalShortcutsKeyMonitor.h"
#include "wayland/WaylandPermissionServices.h"
#include "wayland/WaylandRouteReport.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QScreen>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "support/ScopedEnvironment.h"

#include <gtest/gtest.h>

#include <set>

namespace parlo::app {
namespace {

// Login item kept in memory and off at first. Tests read enabled to see whether a checkbox or
// finishing turned it on.
class MemoryLoginItem : public LoginItemControlling {
public:
    bool isEnabled() const override { return enabled; }
    void setEnabled(bool value) override { enabled = value; }
    bool enabled = false;
};

// Finds the first child of the given type whose text matches exactly. Only buttons and labels are
// compared, so any other Widget type yields nullptr.
template <class Widget>
Widget* find(QWidget& window, const QString& text) {
    for (Widget* widget : window.findChildren<Widget*>()) {
        if constexpr (std::is_base_of_v<QAbstractButton, Widget>) {
            if (widget->text() == text) return widget;
        } else if constexpr (std::is_same_v<Widget, QLabel>) {
            if (widget->text() == text) return widget;
        }
    }
    return nullptr;
}

// First combo box that contains the item, so a combo can be picked by one of its choices.
QComboBox* comboWith(QWidget& window, const QString& itemText) {
    for (QComboBox* combo : window.findChildren<QComboBox*>())
        if (combo->findText(itemText) >= 0) return combo;
    return nullptr;
}

// setCurrentIndex alone does not emit activated, Qt's signal for a choice the user made, so it is
// emitted by hand.
void choose(QComboBox* combo, const QString& text) {
    ASSERT_NE(combo, nullptr) << text.toStdString();
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);  // what a user's pick sends
}

// Every text and button the window shows has the room it needs: nothing clipped or pushed out.
void expectEverythingFits(QWidget& window) {
    // Pending layout is finished first so the sizes checked are final.
    QApplication::processEvents();
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        // Only labels and push buttons that are visible within this window are checked.
        if (!widget->isVisibleTo(&window) || !(qobject_cast<QLabel*>(widget) || qobject_cast<QPushButton*>(widget)))
            continue;
        // The rectangle is in window coordinates, so nested widgets are compared against the
        // window's own rectangle.
        const QRect at(widget->mapTo(&window, QPoint(0, 0)), widget->size());
        const std::string what = widget->metaObject()->className() + std::string(" ") +
                                 (qobject_cast<QLabel*>(widget) ? qobject_cast<QLabel*>(widget)->text()
                                                                : qobject_cast<QPushButton*>(widget)->text())
                                     .toStdString();
        EXPECT_TRUE(window.rect().contains(at)) << what << " lies outside the window";
        // Wrapping labels report a height for width. Their height must cover the wrapped text at
        // the current width, while any other widget must reach its minimum size hint.
        if (widget->hasHeightForWidth())
            EXPECT_GE(widget->height(), widget->heightForWidth(widget->width())) << what << " is cut off";
        else
            EXPECT_GE(widget->height(), widget->minimumSizeHint().height()) << what << " is squeezed";
    }
}

// Builds a coordinator over fakes. The microphone always reads refused, and accessibility follows
// the field. The coordinator's outgoing callbacks are recorded into applied and events in order.
struct Harness {
    test::TempHome home;
    std::shared_ptr<test::ManualMainQueue> queue = std::make_shared<test::ManualMainQueue>();
    std::shared_ptr<MemoryLoginItem> login = std::make_shared<MemoryLoginItem>();
    std::shared_ptr<DownloadStatusCenter> center = std::make_shared<DownloadStatusCenter>();
    std::vector<Config> applied;
    std::vector<std::string> events;
    bool accessibility = true;

    // The optional arguments set the hotkey route and the missing-accessibility text. extra
    // receives the filled Services last, so a test can replace any of them.
    std::shared_ptr<QtWindowCoordinator> coordinator(std::function<RouteStatus()> hotkeyRoute = {},
                                                     std::function<std::string()> accessibilityMissing = {},
                                                     const std::function<void(QtWindowCoordinator::Services&)>& extra = {}) {
        QtWindowCoordinator::Services services;
        services.mainQueue = queue;
        services.settings.listMicrophones = [] {
            // A device without a UID is listed too.
            return std::vector<MicrophoneChoice>{{3, "usb", "USB Mic"}, {4, std::nullopt, "Line In"}};
        };
        services.settings.loginItem = login;
        services.settings.downloadStatus = center;
        services.settings.modelIsOnThisMac = [](const std::string&) { return true; };
        services.settings.hotkeyRoute = std::move(hotkeyRoute);
        services.welcomePermissions.accessibilityMissing = std::move(accessibilityMissing);
        services.welcomePermissions.microphoneState = [] { return WelcomeModel::MicrophoneState::refused; };
        services.welcomePermissions.requestMicrophone = [](std::function<void(bool)> done) { done(false); };
        services.welcomePermissions.accessibilityState = [this] { return accessibility; };
        services.welcomePermissions.openAccessibilitySettings = [] {};
        services.welcomePermissions.openMicrophoneSettings = [] {};
        if (extra) extra(services);
        auto windows = QtWindowCoordinator::create(services);
        // Every configuration the windows apply is kept, in order, for comparison with the file.
        windows->applyConfig = [this](const Config& config) { applied.push_back(config); };
        windows->setShortcutPaused = [this](bool paused) { events.push_back(paused ? "paused" : "resumed"); };
        windows->permissionsReady = [this] { events.push_back("ready"); };
        windows->welcomeClosed = [this] { events.push_back("welcomeClosed"); };
        return windows;
    }
};

TEST(SettingsWindowView, EveryControlWritesThroughItsSetter) {
    Harness h;
    auto windows = h.coordinator();
    windows->showSettings();
    SettingsWindow& window = *windows->settingsWindow();
    EXPECT_EQ(window.width(), 500);
    EXPECT_EQ(window.windowTitle(), "Parlo Settings");
    EXPECT_EQ(find<QPushButton>(window, "Check Now"), nullptr) << "no update framework: no button";
    ASSERT_NE(find<QLabel>(window, "Version 0.1.0"), nullptr);

    // Each choice writes the file at once, and Config::load reads it back.
    choose(comboWith(window, "Hold to talk"), "Press once to start, again to stop");
    EXPECT_EQ(Config::load().toggleMode, true);
    choose(comboWith(window, "USB Mic"), "USB Mic");
    EXPECT_EQ(Config::load().audioInputDeviceUID, "usb");
    // The first item means the system's default device, which clears the device id.
    choose(comboWith(window, "USB Mic"), "Same as this computer");
    EXPECT_EQ(Config::load().audioInputDeviceID, std::nullopt);
    choose(comboWith(window, "Work it out for me"), "German");
    choose(comboWith(window, "Most accurate"), "Balanced");
    EXPECT_EQ(Config::load().modelSize, "small");
    EXPECT_EQ(Config::load().language, "de");
    find<QCheckBox>(window, "Play a sound when listening starts and stops")->click();
    EXPECT_EQ(Config::load().soundFeedback, true);
    find<QCheckBox>(window, "Reduce background noise (slower)")->click();
    EXPECT_EQ(Config::load().voiceProcessing, true);
    find<QCheckBox>(window, "Start Parlo when I log in")->click();
    EXPECT_TRUE(h.login->enabled);
    // Seven changes: toggle mode, the device twice, language, model, sound and noise. The login
    // checkbox goes to the login item, not to applied.
    ASSERT_EQ(h.applied.size(), 7u) << "every configuration change reaches the application";
    EXPECT_EQ(h.applied.back(), Config::load());

    // A download beyond 100 % shows a full bar; a problem replaces it.
    h.center->post(DownloadStatus::progress("Downloading the speech model… 150%", 150));
    const auto* bar = window.findChild<QProgressBar*>();
    EXPECT_TRUE(bar->isVisibleTo(&window));
    // A progress of 150 is clamped to the bar's maximum of 100.
    EXPECT_EQ(bar->value(), 100);
    h.center->post(DownloadStatus::failed("No network"));
    EXPECT_FALSE(bar->isVisibleTo(&window));
    EXPECT_TRUE(find<QLabel>(window, "No network")->isVisibleTo(&window));

    // Opening again shows the same window with what the file holds now.
    Config::update([](Config& c) { c.soundFeedback = false; });
    windows->showSettings();
    // The same window object, refreshed from the file, so the sound box now reads unchecked.
    EXPECT_EQ(windows->settingsWindow(), &window);
    EXPECT_FALSE(find<QCheckBox>(window, "Play a sound when listening starts and stops")->isChecked());
    QTest::mouseClick(find<QPushButton>(window, "Custom Words…"), Qt::LeftButton);
    ASSERT_NE(windows->customWordsWindow(), nullptr);
    EXPECT_TRUE(windows->customWordsWindow()->isVisible());
}

TEST(SettingsWindowView, UpdateButtonOnlyWithAFrameworkAndClosingWhileRecordingResumes) {
    Harness h;
    auto windows = h.coordinator();
    int checks = 0;
    // Check Now exists only when canCheckForUpdates says yes.
    windows->canCheckForUpdates = [] { return true; };
    windows->checkForUpdates = [&] { ++checks; };
    windows->showSettings();
    SettingsWindow& window = *windows->settingsWindow();
    QTest::mouseClick(find<QPushButton>(window, "Check Now"), Qt::LeftButton);
    EXPECT_EQ(checks, 1);

    auto* recorder = window.findChild<ShortcutRecorderButton*>();
    // Starting a recording pauses the hotkey, which is the first recorded event.
    QTest::mouseClick(recorder, Qt::LeftButton);
    EXPECT_EQ(recorder->text(), "Press your shortcut");
    EXPECT_EQ(recorder->accessibleName(), "Recording a new shortcut");
    // Closing while recording ends the recording.
    window.close();
    EXPECT_FALSE(recorder->isRecording());
    EXPECT_EQ(h.events, (std::vector<std::string>{"paused", "resumed", "resumed"}))
        << "the recorder stops once; the close resumes again";
    // After the close, the accessible name describes the shortcut again rather than the recording.
    EXPECT_TRUE(recorder->accessibleName().startsWith("Shortcut, "));
}

// That the shortcut reaches Parlo, in a user's words, under it in Settings, or what is missing for
// it; what is missing, on the welcome's step.
TEST(SettingsWindowView, TheShortcutsRouteOrWhatIsMissingForOne) {
    Harness h;
    // A named route with no problem makes the label say the shortcut is heard everywhere.
    RouteStatus route{"evdev (1 keyboard)", ""};
    std::string missing = "add yourself to the input group";
    auto windows = h.coordinator([&] { return route; }, [&] { return missing; });
    windows->showSettings();
    SettingsWindow& window = *windows->settingsWindow();
    QLabel* shown = find<QLabel>(window, "Parlo hears this shortcut in every application.");
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisibleTo(&window));
    // An empty route with a problem turns the same label into the problem sentence, with a full
    // stop added.
    route = {"", "add yourself to the input group, or bind parlo ptt in your compositor"};
    // Calling showSettings again refreshes the label on the window that is already open.
    windows->showSettings();
    EXPECT_EQ(shown->text(), "Nothing can pass this shortcut to Parlo here: add yourself to the input group, or bind "
                             "parlo ptt in your compositor.");
    expectEverythingFits(window);

    h.accessibility = false;
    windows->showWelcome();
    QWidget* welcome = windows->welcomeWindow();
    ASSERT_NE(welcome, nullptr);
    // The welcome wraps the missing text as a "What is missing:" sentence with a full stop.
    EXPECT_NE(find<QLabel>(*welcome, "What is missing: add yourself to the input group."), nullptr);
}

TEST(SettingsWindowView, WhereTheDesktopAssignsTheKeyTheButtonOpensItsSettingsOrSaysWhere) {
    // Runs once where the desktop opens its settings and once where it cannot.
    for (const bool desktopCanOpen : {true, false}) {
        Harness h;
        int opened = 0;
        auto windows = h.coordinator({}, {}, [&](QtWindowCoordinator::Services& extra) {
            extra.desktopHotkey.answer = [] {
                return DesktopHotkey::Answer{DesktopHotkey::State::assigned, "Ctrl+Alt+P"};
            };
            extra.desktopHotkey.configure = [&] {
                ++opened;
                return desktopCanOpen;
            };
        });
        windows->showSettings();
        SettingsWindow& window = *windows->settingsWindow();
        EXPECT_FALSE(window.findChild<ShortcutRecorderButton*>()->isVisible()) << "a recorded key would change nothing";
        // The button shows the desktop's key followed by a change hint.
        QTest::mouseClick(find<QPushButton>(window, "Ctrl+Alt+P (change…)"), Qt::LeftButton);
        EXPECT_EQ(opened, 1);
        // The explanation is shown only when opening the desktop's settings failed.
        EXPECT_EQ(find<QLabel>(window, "Your desktop assigns this key: change it in its keyboard shortcut settings, "
                                       "where Parlo's push-to-talk shortcut is listed.")
                      ->isVisible(),
                  !desktopCanOpen);
        window.close();
    }
}

TEST(WelcomeWindowView, EachStepShowsItsButtonAndFinishingClosesOnce) {
    Harness h;
    // With accessibility off and the microphone refused by the harness, the welcome cannot pass
    // the first permission step.
    h.accessibility = false;
    auto windows = h.coordinator();
    windows->showWelcome();
    QPointer<WelcomeWindow> window = windows->welcomeWindow();
    QPushButton* primary = window->primaryButton();
    EXPECT_EQ(primary->text(), "Get Started");
    // Get Started with a refused microphone stops on that step, and its button now offers to show
    // what to do.
    primary->click();
    EXPECT_EQ(primary->text(), "Show What to Do") << "the microphone was refused";
    h.accessibility = true;
    // Granting accessibility does not leave the microphone step, since the microphone is still
    // refused.
    windows->welcomeWindow()->model().checkPermissions();  // as the poll does
    EXPECT_EQ(window->model().step(), WelcomeModel::Step::microphone);
    EXPECT_EQ(primary->text(), "Show What to Do");

    // The next window starts afresh; this one is now given permission and steps on.
    window->model().advance(WelcomeModel::Step::microphone);
    EXPECT_EQ(primary->text(), "Continue");
    EXPECT_EQ(h.events, (std::vector<std::string>{"ready"}));
    // Continue goes to try-it, whose Done stays disabled until the box holds real text.
    primary->click();
    EXPECT_EQ(primary->text(), "Done");
    EXPECT_FALSE(primary->isEnabled());
    QPushButton* nothing = find<QPushButton>(*window, "Nothing appeared?");
    ASSERT_NE(nothing, nullptr);
    // Spaces alone keep Done disabled, while the help button stays visible.
    QTest::keyClicks(window->tryBox(), "   ");
    EXPECT_FALSE(primary->isEnabled());
    EXPECT_TRUE(nothing->isVisibleTo(window));
    nothing->click();
    expectEverythingFits(*window);
    // The help is read in full: body text in the window's text colour, not a dimmed side note.
    QLabel* help = find<QLabel>(*window, QString::fromStdString(PlatformTerms::current().hotkeyTakenHelp));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(help->isVisibleTo(window));
    // The contrast must be at least 4.5, the WCAG minimum for body text.
    const QColor text = help->palette().color(help->foregroundRole()), ground = window->palette().color(QPalette::Window);
    EXPECT_GE(PanelAppearance::contrast({text.red(), text.green(), text.blue()}, {ground.red(), ground.green(), ground.blue()}),
              4.5);
    EXPECT_GE(help->font().pointSizeF(), window->font().pointSizeF());
    // The same when the window was hidden meanwhile (the README's pictures showed the help cut).
    window->hide();
    window->show();
    expectEverythingFits(*window);
    QTest::keyClicks(window->tryBox(), "Hello");
    EXPECT_TRUE(primary->isEnabled());
    EXPECT_TRUE(find<QPushButton>(*window, "Finish without trying")->isVisibleTo(window)) << "help stays";

    // Done closes the window. Posted deletions are flushed so the QPointer can be seen to go null.
    primary->click();
    QApplication::processEvents();
    QTest::qWait(0);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull()) << "the welcome window is gone";
    EXPECT_EQ(windows->welcomeWindow(), nullptr);
    // Finishing resumes the hotkey once and reports the close once, after the earlier ready.
    EXPECT_EQ(h.events, (std::vector<std::string>{"ready", "resumed", "welcomeClosed"}));
    EXPECT_TRUE(h.login->enabled) << "finishing turns on start at login";
}

// Each window opens centred on the screen at its own size (not where a default-sized one would be
// centred); the welcome has one size and only a close button; the custom words window resizes but
// has no minimise button.
TEST(WindowFrames, EachOpensCentredWithTheButtonsItsKindHas) {
    Harness h;
    auto windows = h.coordinator();
    windows->showSettings();
    windows->showWelcome();
    windows->showCustomWords();
    QApplication::processEvents();
    // The centre of the screen's available area, the reference for every window.
    const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
    std::set<std::pair<int, int>> origins;
    for (QWidget* window : std::initializer_list<QWidget*>{windows->settingsWindow(), windows->welcomeWindow(),
                                                          windows->customWordsWindow()}) {
        SCOPED_TRACE(window->metaObject()->className());
        // Within the frame's border: the frame is not known before the first showing.
        const QRect frame = window->frameGeometry();
        // The frame's centre must lie within eight pixels of the screen's centre, counting both
        // axes together.
        EXPECT_LE((frame.center() - centre).manhattanLength(), 8)
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        origins.insert({frame.x(), frame.y()});
        // Only the settings window may keep a minimise button.
        if (window != windows->settingsWindow()) {
            EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint) << "no minimise button";
        }
    }
    EXPECT_EQ(origins.size(), 3u) << "windows of different sizes share an origin";

    WelcomeWindow& welcome = *windows->welcomeWindow();
    EXPECT_FALSE(welcome.windowFlags() & Qt::WindowMaximizeButtonHint);
    // Equal minimum and maximum sizes fix the welcome at one size.
    EXPECT_EQ(welcome.minimumSize(), welcome.maximumSize()) << "the welcome is not resizable";
    EXPECT_GE(welcome.width(), 520);
    EXPECT_GE(welcome.height(), 360);
    expectEverythingFits(welcome);
    CustomWordsWindow& words = *windows->customWordsWindow();
    EXPECT_NE(words.minimumSize(), words.maximumSize()) << "custom words stays resizable";
}

TEST(WelcomeWindowView, ARefusedShortcutShowsTheReasonAndKeepsTheOldOne) {
    Harness h;
    // A valid hotkey is stored first, so the recorder starts out showing it.
    Config::update([](Config& c) { c.hotkeys = {HotkeyConfig{96, {}}}; });
    auto windows = h.coordinator();
    windows->showWelcome();
    WelcomeWindow& window = *windows->welcomeWindow();
    window.model().advance(WelcomeModel::Step::accessibility);
    auto* recorder = window.findChild<ShortcutRecorderButton*>();
    const QString before = recorder->text();
    // A key code of zero is refused. The reason shows as a visible label, and the recorder keeps
    // the previous key.
    window.model().settings().setShortcut(HotkeyConfig{0, {}});
    ASSERT_TRUE(window.model().settings().shortcutProblem());
    QLabel* reason = find<QLabel>(window, QString::fromStdString(*window.model().settings().shortcutProblem()));
    ASSERT_NE(reason, nullptr);
    EXPECT_TRUE(reason->isVisibleTo(&window));
    EXPECT_EQ(recorder->text(), before);
}

// Where only the compositor's configuration binds the key (sway without a readable keyboard), the
// shortcut step shows the lines in place of the recorder, its Copy button puts them on the
// clipboard, and the step moves on by itself at the first `parlo ptt` call.
TEST(WelcomeWindowView, WhereTheCompositorBindsTheKeyTheStepShowsTheLinesToCopy) {
    Harness h;
    bool called = false;
    auto windows = h.coordinator({}, {}, [&](QtWindowCoordinator::Services& services) {
        // The compositor is named, so the step shows its configuration lines. called switches both
        // pttCalled and the firing key.
        services.compositorBinding = CompositorBinding::of("sway", nullptr);
        services.pttCalled = [&] { return called; };
        // Before any call there is no key, only the reason; after the call the key is F5.
        services.firingKey = [&](const std::string&) {
            return called ? FiringKey{"F5", ""} : FiringKey{"", "bind a key to parlo ptt (see parlo ptt --help)"};
        };
    });
    windows->showWelcome();
    WelcomeWindow& window = *windows->welcomeWindow();
    window.model().advance(WelcomeModel::Step::accessibility);
    ASSERT_EQ(window.model().step(), WelcomeModel::Step::shortcut);
    const QString lines = QStringLiteral("bindsym --no-repeat F5 exec parlo ptt press\n"
                                         "bindsym --release F5 exec parlo ptt release");
    for (const QString& text :
         {QStringLiteral("Your compositor runs Parlo's shortcut. Add these lines to ~/.config/sway/config, then run "
                         "swaymsg reload:"),
          lines,
          QStringLiteral("Press the key once it is bound: this window moves on when Parlo hears it.")}) {
        QLabel* label = find<QLabel>(window, text);
        ASSERT_NE(label, nullptr) << text.toStdString();
        EXPECT_TRUE(label->isVisibleTo(&window)) << text.toStdString();
    }
    EXPECT_EQ(find<QLabel>(window, QString::fromStdString(PlatformTerms::current().shortcutSuggestion)), nullptr)
        << "recording a key does nothing here";
    EXPECT_FALSE(window.findChild<ShortcutRecorderButton*>()->isVisibleTo(&window));
    expectEverythingFits(window);

    // The clipboard is cleared first, so the check proves the copy put the lines there.
    QGuiApplication::clipboard()->clear();
    ASSERT_TRUE(window.copyBindingButton()->isVisibleTo(&window));
    window.copyBindingButton()->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), lines);

    called = true;
    // One poll interval after the first call, the step moves to try-it, whose sentence now names
    // F5.
    h.queue->advance(WelcomeModel::pollInterval);
    EXPECT_EQ(window.model().step(), WelcomeModel::Step::tryIt);
    QLabel* instruction = find<QLabel>(window, QStringLiteral("Click in the box, hold F5, say a sentence, then let go."));
    ASSERT_NE(instruction, nullptr);
    EXPECT_TRUE(instruction->isVisibleTo(&window));
    window.close();
}

// GNOME without a shortcut portal: the step's button creates the desktop's shortcut in place of
// the recorder, and the step then says which key runs it.
TEST(WelcomeWindowView, WhereTheDesktopHasNoShortcutPortalTheButtonCreatesItsShortcut) {
    Harness h;
    int created = 0;
    auto windows = h.coordinator({}, {}, [&](QtWindowCoordinator::Services& services) {
        // The shortcut is always offered, and create reports F5 with no error.
        services.customShortcut.offered = [] { return true; };
        services.customShortcut.create = [&](const HotkeyConfig&) {
            ++created;
            return CustomShortcut::Outcome{"F5", ""};
        };
    });
    windows->showWelcome();
    WelcomeWindow& window = *windows->welcomeWindow();
    window.model().advance(WelcomeModel::Step::accessibility);
    ASSERT_EQ(window.model().step(), WelcomeModel::Step::shortcut);
    EXPECT_FALSE(window.findChild<ShortcutRecorderButton*>()->isVisibleTo(&window));
    QPushButton* button = window.createShortcutButton();
    ASSERT_TRUE(button->isVisibleTo(&window));
    EXPECT_EQ(button->text(), QStringLiteral("Create the Shortcut"));
    QLabel* offer = find<QLabel>(window, QString::fromStdString(window.model().customShortcutText()));
    ASSERT_NE(offer, nullptr);
    EXPECT_TRUE(offer->text().contains(QStringLiteral("the key starts a take and pressing it again ends it")));
    expectEverythingFits(window);

    button->click();
    EXPECT_EQ(created, 1);
    // The same offer label is rewritten in place with the outcome.
    EXPECT_TRUE(offer->text().startsWith(QStringLiteral("Done: press F5 to start a take"))) << offer->text().toStdString();
    window.close();
}

// On a desktop that asks its own consent for the paste keys (the RemoteDesktop portal), the
// Accessibility step says what the desktop's dialog will ask and why, says the desktop is still
// asking, and its button asks the desktop.
TEST(WelcomeWindowView, OnAPortalDesktopTheAccessibilityStepExplainsTheDesktopsDialogAndAsksForIt) {
    const test::ScopedEnvironment gnome("XDG_CURRENT_DESKTOP", "GNOME");  // the desktop whose dialog it describes
    Harness h;
    int asked = 0;
    // Route facts: a push-to-talk receiver is present, the clipboard goes through X, and the
    // desktop's consent for the paste keys is not yet given.
    WaylandRouteReport::Facts facts;
    facts.pttReceiver = true;
    facts.dataControl = "the X clipboard (XWayland)";
    facts.portalKeysAllowed = [] { return false; };  // the desktop's dialog is still up
    auto routes = std::make_shared<WaylandRouteReport>(std::move(facts));
    // The callback counts each time the desktop is asked for its consent.
    auto permissions = std::make_shared<WaylandPermissionServices>(std::make_shared<test::FakePermissionServices>(),
                                                                   routes, [&] { ++asked; });
    auto windows = h.coordinator({}, {}, [&](QtWindowCoordinator::Services& services) {
        // Permissions come from the Wayland services instead of the harness lambdas.
        services.welcomePermissions = WelcomeModel::Permissions::system(permissions);
    });
    windows->showWelcome();
    WelcomeWindow& window = *windows->welcomeWindow();
    window.primaryButton()->click();
    ASSERT_EQ(window.model().step(), WelcomeModel::Step::accessibility) << "the microphone was allowed already";

    const std::string explanation = permissions->accessibilityExplanation();
    QLabel* sentence = find<QLabel>(window, QString::fromStdString(explanation));
    ASSERT_NE(sentence, nullptr) << "the portal desktop's sentence, not the X11 one";
    EXPECT_TRUE(sentence->isVisibleTo(&window));
    // The explanation names the dialog's items and what the keys are needed for.
    for (const char* part : {"Remote desktop", "turn on \"Allow remote interaction\"", "paste", "remote desktop service"})
        EXPECT_NE(explanation.find(part), std::string::npos) << part;
    QLabel* missing = find<QLabel>(
        window, "What is missing: the desktop is still asking whether Parlo may press the paste keys: answer its dialog.");
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->isVisibleTo(&window));
    expectEverythingFits(window);

    EXPECT_EQ(window.primaryButton()->text(), "Ask the Desktop…") << "labelled for what it does";
    window.primaryButton()->click();
    EXPECT_EQ(asked, 1) << "the button asks the desktop for its consent";
    EXPECT_EQ(window.model().step(), WelcomeModel::Step::accessibility) << "until the desktop has answered";
}

// On a desktop that assigns the key (its shortcut portal, a stand-in on a bus of the test's own),
// the welcome's shortcut step asks the desktop once it shows, shows the key it gave in the
// recorder's place (and in the try-it step's instruction), and its button opens the desktop's
// shortcut settings where the portal can (version 2), else says where to change the key. A
// modifier on its own cannot be a desktop shortcut: the step says so and offers the other routes.
TEST(WelcomeWindowView, WhereTheDesktopAssignsTheKeyTheShortcutStepShowsItAndOpensTheDesktopsSettings) {
    struct Case {
        int version;
        const char* hotkey;
        QString button;
        bool opens;
        bool modifierOnly;
    };
    // Portal version 2 can open the desktop's settings; version 1 cannot. A lone modifier leaves
    // the desktop with no key.
    for (const Case& c : {Case{2, "ctrl+alt+p", "CTRL+ALT+p (change…)", true, false},
                          Case{1, "rightalt", "No key yet: assign one…", false, true}}) {
        SCOPED_TRACE(c.hotkey);
        Harness h;
        Config::update([&](Config& config) { config.hotkeys = {*KeyCodes::parse(c.hotkey)}; });
        // A private bus with no service activation, so only the portal started below answers on
        // it.
        test::PrivateBus bus{test::PrivateBus::Activation::none};
        // A connection name that is unique to each case.
        const QString busName = QStringLiteral("welcome-") + c.hotkey;
        auto connection = QDBusConnection::connectToBus(QString::fromStdString(bus.address()), busName);
        ASSERT_TRUE(connection.isConnected());
        test::StandInShortcutsPortal portal(bus.address(), c.version);
        ASSERT_TRUE(portal.ready());
        // The key monitor talks to the portal over that private connection.
        auto shortcut = std::make_shared<GlobalShortcutsKeyMonitor>(connection);
        // The key to hold as the route report names it from the desktop's answer.
        const DesktopHotkey desktopHotkey = DesktopShortcutRoute::desktopHotkeyOf(shortcut);
        auto routes = std::make_shared<WaylandRouteReport>(WaylandRouteReport::Facts{
            .pttReceiver = true, .desktopShortcut = [desktopHotkey]() -> std::optional<std::string> {
                const DesktopHotkey::Answer answer = desktopHotkey.current();
                if (answer.state != DesktopHotkey::State::assigned) return std::nullopt;
                return answer.key;
            }});
        auto windows = h.coordinator({}, {}, [&](QtWindowCoordinator::Services& services) {
            services.desktopHotkey = desktopHotkey;
            // The try-it key follows the route report, so it is the key the desktop assigned.
            services.firingKey = [routes](const std::string& configured) { return routes->firingKey(configured, false); };
        });
        // As the running application's parts pass on each of the desktop's answers.
        shortcut->setStatusChanged([&] { windows->desktopHotkeyChanged(); });
        windows->showWelcome();
        WelcomeWindow& window = *windows->welcomeWindow();
        test::pumpFor(200);
        EXPECT_FALSE(portal.saw("CreateSession")) << "the desktop is asked on the shortcut step";

        window.model().advance(WelcomeModel::Step::accessibility);
        ASSERT_EQ(window.model().step(), WelcomeModel::Step::shortcut);
        EXPECT_FALSE(window.findChild<ShortcutRecorderButton*>()->isVisibleTo(&window))
            << "a recorded key would change nothing";
        // The portal answers asynchronously, so the test waits up to twenty seconds for the key's
        // button.
        ASSERT_TRUE(test::pumpUntil([&] { return find<QPushButton>(window, c.button) != nullptr; }, 20000));
        QPushButton* key = find<QPushButton>(window, c.button);
        EXPECT_TRUE(key->isVisibleTo(&window));
        EXPECT_NE(find<QLabel>(window, DesktopHotkeyControl::explanation()), nullptr);
        QLabel* problem = nullptr;
        for (QLabel* label : window.findChildren<QLabel*>())
            if (label->text().contains("cannot be a desktop shortcut")) problem = label;
        // The modifier-only problem shows in that case alone and names both other routes.
        ASSERT_EQ(problem != nullptr && problem->isVisibleTo(&window), c.modifierOnly);
        if (problem) {
            for (const char* route : {"parlo ptt", "input group"}) EXPECT_TRUE(problem->text().contains(route)) << route;
        }
        expectEverythingFits(window);

        key->click();
        // Only version 2 is expected to receive a ConfigureShortcuts call.
        if (c.opens) {
            EXPECT_TRUE(portal.waitFor("ConfigureShortcuts True"));
        }
        QLabel* where = find<QLabel>(window, "Your desktop assigns this key: change it in its keyboard shortcut "
                                             "settings, where Parlo's push-to-talk shortcut is listed.");
        ASSERT_NE(where, nullptr);
        // The where-to-change label appears only when the settings could not be opened.
        EXPECT_EQ(where->isVisibleTo(&window), !c.opens);

        window.primaryButton()->click();  // "Continue"
        EXPECT_NE(find<QLabel>(window, c.modifierOnly
                                           ? "No key for Parlo yet: assign one in the desktop's shortcut settings."
                                           : "Click in the box, hold CTRL+ALT+p, say a sentence, then let go."),
                  nullptr)
            << "the key to hold is the desktop's, or none";
        window.close();
        // The callback captures windows by reference, so it is cleared before windows goes out of
        // scope while the monitor still exists.
        shortcut->setStatusChanged({});
    }
}

TEST(CustomWordsWindowView, TableEditsAreStoredAsTheListKeepsThem) {
    Harness h;
    Config::update([](Config& c) { c.customDictionary = std::vector<DictionaryEntry>{{"a", "A"}}; });
    auto windows = h.coordinator();
    windows->showCustomWords();
    CustomWordsWindow& window = *windows->customWordsWindow();
    EXPECT_EQ(window.windowTitle(), "Custom Words");
    EXPECT_EQ(window.minimumSize(), QSize(350, 200));
    QTableWidget* table = window.table();
    EXPECT_EQ(table->horizontalHeaderItem(0)->text(), "Parlo hears");
    EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Should be");

    // Remove with nothing selected leaves the row and saves nothing.
    table->clearSelection();
    QTest::mouseClick(window.removeButton(), Qt::LeftButton);
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_TRUE(h.applied.empty()) << "nothing selected: nothing saved";

    QTest::mouseClick(window.addButton(), Qt::LeftButton);
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->currentRow(), 1);
    // The heard text is trimmed and lower-cased, which leaves the Hebrew letters as they are; the
    // replacement is only trimmed.
    table->item(1, 0)->setText("  Right-To-Left שלום ");
    table->item(1, 1)->setText(" Shalom ");
    EXPECT_EQ(table->item(1, 0)->text(), "right-to-left שלום");
    EXPECT_EQ(Config::load().customDictionary,
              (std::vector<DictionaryEntry>{{"a", "A"}, {"right-to-left שלום", "Shalom"}}));
    ASSERT_FALSE(h.applied.empty());

    // Removing every row stores no list at all, rather than an empty one.
    table->selectAll();
    QTest::mouseClick(window.removeButton(), Qt::LeftButton);
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(Config::load().customDictionary, std::nullopt);
}

}  // namespace
}  // namespace parlo::app

int main(int argc, char** argv) {
    // The offscreen platform lets the tests run without a display. It must be set before
    // QApplication is created, since that is when it is read.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
