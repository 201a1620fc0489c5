// The status item on its own: a tray icon and menu driven by a real StatusBarController, for the tray
// tests, the screenshots and the animation's CPU figure.
//
//   parlo_tray_demo [--state ready|recording|transcribing|downloading|permission|copied|error]
//                   [--percent P] [--screenshot FILE] [--run-seconds S]
//
// Prints "menu-shown", then "menu-at X Y WIDTH HEIGHT" and "quit-at X Y" (the global centre of "Quit
// Parlo") on standard output when the menu opens. --screenshot opens the menu below the embedded icon, saves the screen around both
// and quits. --run-seconds quits after S seconds and prints "cpu-seconds T" (user + system).
#include "menubar/StatusBarController.h"

#include "QtMainQueue.h"
#include "QtPasteboard.h"
#include "TrayStatusItem.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>
#include <map>
#include <sys/resource.h>

namespace {

using namespace parlo;

class MemoryDefaults : public UserDefaults {
public:
    bool boolForKey(const std::string& key) const override { return values.count(key) && values.at(key); }
    void setBool(const std::string& key, bool value) override { values[key] = value; }
    std::map<std::string, bool> values;
};

StatusBarState stateNamed(const QString& name) {
    if (name == "recording") return StatusBarState::recording();
    if (name == "transcribing") return StatusBarState::transcribing();
    if (name == "downloading") return StatusBarState::downloading();
    if (name == "permission") return StatusBarState::waitingForPermission();
    if (name == "copied") return StatusBarState::copiedToClipboard();
    if (name == "error") return StatusBarState::error("The speech engine whisper-cli was not found");
    return StatusBarState::idle();
}

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QAction* actionTitled(QMenu* menu, const QString& title) {
    for (QAction* action : menu->actions())
        if (action->text() == title) return action;
    return nullptr;
}

// Opens the menu below the icon once the tray has embedded it, then saves the screen around both.
void takeScreenshot(TrayStatusItem& tray, const QString& file) {
    auto* poll = new QTimer(&tray);
    QObject::connect(poll, &QTimer::timeout, &tray, [&tray, poll, file] {
        const QRect icon = tray.trayIcon()->geometry();
        if (!QSystemTrayIcon::isSystemTrayAvailable() || icon.width() <= 0 || icon.x() < 0) return;
        poll->stop();
        QTimer::singleShot(400, &tray, [&tray, icon, file] {
            tray.menu()->popup(QPoint(icon.right() - tray.menu()->sizeHint().width(), icon.bottom() + 2));
            QTimer::singleShot(400, &tray, [&tray, icon, file] {
                QScreen* screen = QGuiApplication::primaryScreen();
                const QRect area = icon.united(tray.menu()->geometry()).adjusted(-12, -4, 12, 12) & screen->geometry();
                const bool saved = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).save(file);
                std::printf("%s %s\n", saved ? "saved" : "not-saved", qPrintable(file));
                QApplication::exit(saved ? 0 : 1);
            });
        });
    });
    poll->start(50);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QApplication app(argc, argv);
    QApplication::setStyle("Fusion");
    QApplication::setQuitOnLastWindowClosed(false);

    QString state = "ready", screenshot;
    double percent = 0, runSeconds = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--state") state = args[i + 1];
        else if (args[i] == "--percent") percent = args[i + 1].toDouble();
        else if (args[i] == "--screenshot") screenshot = args[i + 1];
        else if (args[i] == "--run-seconds") runSeconds = args[i + 1].toDouble();
    }

    auto tray = std::make_shared<TrayStatusItem>();
    auto defaults = std::make_shared<MemoryDefaults>();
    defaults->setBool(UserDefaults::welcomeCompletedKey, true);
    StatusBarController::Dependencies deps;
    deps.view = tray;
    deps.mainQueue = std::make_shared<QtMainQueue>();
    deps.userDefaults = defaults;
    deps.pasteboard = std::make_shared<QtPasteboard>();
    deps.lastDictation = [] { return std::optional<std::string>("Parlo types what you say."); };
    deps.quit = [] { QApplication::quit(); };
    StatusBarController statusBar{deps};

    statusBar.setState(stateNamed(state));
    if (percent > 0)
        statusBar.updateDownloadProgress("Downloading the speech model… " + std::to_string(static_cast<int>(percent)) + "%",
                                         percent);
    statusBar.buildMenu();

    QObject::connect(tray.get(), &TrayStatusItem::menuAboutToShow, tray.get(), [&tray] {
        std::printf("menu-shown\n");
        QTimer::singleShot(200, tray.get(), [&tray] {
            QMenu* menu = tray->menu();
            const QRect placed = menu->geometry();
            std::printf("menu-at %d %d %d %d\n", placed.x(), placed.y(), placed.width(), placed.height());
            if (QAction* quit = actionTitled(menu, "Quit Parlo")) {
                const QPoint centre = menu->mapToGlobal(menu->actionGeometry(quit).center());
                std::printf("quit-at %d %d\n", centre.x(), centre.y());
            }
        });
    });
    if (!screenshot.isEmpty()) takeScreenshot(*tray, screenshot);
    const double cpuAtStart = cpuSeconds();
    if (runSeconds > 0)
        QTimer::singleShot(static_cast<int>(runSeconds * 1000), &app, [cpuAtStart] {
            std::printf("cpu-seconds %.3f\n", cpuSeconds() - cpuAtStart);
            QApplication::quit();
        });
    return app.exec();
}
