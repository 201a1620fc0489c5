// The status item against a real XEmbed tray host (trayer) on the private X display: the icon is
// embedded, a click opens the menu, "Quit Parlo" ends the process with status 0; without a host the
// process says so once and keeps running.
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <functional>
#include <optional>

namespace parlo {
namespace {

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        QThread::msleep(50);
    }
    return true;
}

class Display {
public:
    Display() : display_(XOpenDisplay(nullptr)) {}
    ~Display() {
        if (display_) XCloseDisplay(display_);
    }
    ::Display* get() const { return display_; }

    bool trayManagerPresent() const {
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display_));
        return XGetSelectionOwner(display_, XInternAtom(display_, name.c_str(), False)) != None;
    }

    // A window of process `pid` that was reparented away from the root: the embedded tray icon.
    std::optional<Window> embeddedWindowOf(qint64 pid) const { return find(DefaultRootWindow(display_), pid, 0); }

    // Centre of the window in root coordinates.
    std::pair<int, int> centreOf(Window window) const {
        XWindowAttributes attributes{};
        XGetWindowAttributes(display_, window, &attributes);
        int x = 0, y = 0;
        Window child = None;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), attributes.width / 2,
                              attributes.height / 2, &x, &y, &child);
        return {x, y};
    }

    void click(int x, int y) const {
        XTestFakeMotionEvent(display_, -1, x, y, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XSync(display_, False);
    }

private:
    std::optional<qint64> pidOf(Window window) const {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<qint64> pid;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, "_NET_WM_PID", False), 0, 1, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            data && count == 1)
            pid = *reinterpret_cast<unsigned long*>(data);
        if (data) XFree(data);
        return pid;
    }

    std::optional<Window> find(Window window, qint64 pid, int depth) const {
        if (depth >= 2 && pidOf(window) == pid) return window;
        Window root = None, parent = None, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return std::nullopt;
        std::optional<Window> found;
        for (unsigned int i = 0; i < count && !found; ++i) found = find(children[i], pid, depth + 1);
        if (children) XFree(children);
        return found;
    }

    ::Display* display_;
};

class Process {
public:
    Process(const QString& program, const QStringList& arguments) {
        process_.start(program, arguments);
        process_.waitForStarted();
    }
    ~Process() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(3000)) {
            process_.kill();
            process_.waitForFinished(3000);
        }
    }
    QProcess& operator*() { return process_; }
    QProcess* operator->() { return &process_; }

    // Waits for a line of standard output that starts with `prefix`.
    std::optional<QString> lineStartingWith(const QString& prefix, int timeoutMs = 10000) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            while (process_.canReadLine()) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                if (line.startsWith(prefix)) return line;
            }
            if (process_.state() == QProcess::NotRunning) return std::nullopt;
            process_.waitForReadyRead(100);
        }
        return std::nullopt;
    }

private:
    QProcess process_;
};

class TrayHost : public ::testing::Test {
protected:
    void SetUp() override {
        PARLO_REQUIRE_TEST_ENV();
        ASSERT_TRUE(display.get()) << "no X display";
    }

    test::TempHome home;
    Display display;
};

TEST_F(TrayHost, IconIsEmbeddedClickOpensTheMenuAndQuitEndsWithStatusZero) {
    Process host("trayer", {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "24",
                            "--SetDockType", "false", "--transparent", "false"});
    ASSERT_TRUE(waitFor([&] { return display.trayManagerPresent(); })) << "trayer did not take the tray";

    Process tray(PARLO_TRAY_DEMO, {"--state", "ready"});
    std::optional<Window> icon;
    ASSERT_TRUE(waitFor([&] { return (icon = display.embeddedWindowOf(tray->processId())).has_value(); }))
        << "the icon was not embedded; stderr: " << tray->readAllStandardError().toStdString();

    // Until the tray has mapped the icon, a click may land beside it; try a few times.
    const auto [x, y] = display.centreOf(*icon);
    std::optional<QString> shown;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        display.click(x, y);
        shown = tray.lineStartingWith("menu-shown", 2000);
    }
    ASSERT_TRUE(shown) << "the menu did not open";

    const auto quitAt = tray.lineStartingWith("quit-at");
    ASSERT_TRUE(quitAt);
    const QStringList parts = quitAt->split(' ');
    ASSERT_EQ(parts.size(), 3);
    display.click(parts[1].toInt(), parts[2].toInt());
    ASSERT_TRUE(tray->waitForFinished(10000)) << "Quit Parlo did not end the process";
    EXPECT_EQ(tray->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tray->exitCode(), 0);
}

TEST_F(TrayHost, WithoutATraySaysSoOnceAndKeepsRunning) {
    ASSERT_FALSE(display.trayManagerPresent()) << "another tray owns the display";
    Process tray(PARLO_TRAY_DEMO, {"--state", "recording"});
    EXPECT_FALSE(tray->waitForFinished(1500)) << "the process ended without a tray";
    const QString errors = QString::fromUtf8(tray->readAllStandardError());
    EXPECT_EQ(errors.count("No system tray found: Parlo keeps running"), 1) << errors.toStdString();
}

}  // namespace
}  // namespace parlo

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
