// The status item against a real XEmbed tray host (trayer) on the private X display: the icon is
// embedded, a click opens the menu, "Quit Parlo" and its shortcut end the process with status 0;
// the icon stands out from light and dark panels; without a host the process says so once and
// keeps running.
#include "menubar/PanelAppearance.h"
#include "support/PrivateBus.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <filesystem>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace parlo {
namespace {

bool waitFor(const std::function<bool()>& condition, int timeoutMs = 10000) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs) return false;
        // The stand-in portal answers from this thread's event loop.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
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

    // The window of the panel that holds `window`: its ancestor just below the root, in root
    // coordinates as x, y, width, height.
    std::optional<std::array<int, 4>> panelOf(Window window) const {
        for (;;) {
            Window root = None, parent = None, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(display_, window, &root, &parent, &children, &count)) return std::nullopt;
            if (children) XFree(children);
            if (parent == root || parent == None) break;
            window = parent;
        }
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, window, &attributes)) return std::nullopt;
        return std::array<int, 4>{attributes.x, attributes.y, attributes.width, attributes.height};
    }

    // The tray's foreground colour, as a tray that draws on a dark panel announces it.
    void setTrayForeground(const PanelAppearance::Colour& colour) const {
        const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display_));
        const Window owner = XGetSelectionOwner(display_, XInternAtom(display_, name.c_str(), False));
        unsigned long values[12] = {};
        for (int i = 0; i < 12; i += 3) {
            values[i] = colour.red * 257ul;
            values[i + 1] = colour.green * 257ul;
            values[i + 2] = colour.blue * 257ul;
        }
        XChangeProperty(display_, owner, XInternAtom(display_, "_NET_SYSTEM_TRAY_COLORS", False), XA_CARDINAL, 32,
                        PropModeReplace, reinterpret_cast<unsigned char*>(values), 12);
        XSync(display_, False);
    }

    // The panel behind the icon (the colour most of the icon's square shows), how far the icon stands
    // out from it (the contrast that a dozen of its pixels reach, so a stray antialiased pixel does
    // not count) and its body (the colour at its centre, inside the logo's middle bar), as the screen
    // shows them.
    struct Looks {
        PanelAppearance::Colour panel;
        double contrast = 1;
        PanelAppearance::Colour body;
        std::string describe() const {
            auto text = [](const PanelAppearance::Colour& c) {
                return std::to_string(c.red) + "," + std::to_string(c.green) + "," + std::to_string(c.blue);
            };
            return "contrast " + std::to_string(contrast) + ":1 on the panel " + text(panel) + ", body " + text(body) +
                   " at " + std::to_string(PanelAppearance::contrast(body, panel)) + ":1";
        }
    };
    std::optional<Looks> looksOf(Window window) const {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display_, window, &attributes) || attributes.width < 4) return std::nullopt;
        int x = 0, y = 0;
        Window child = None;
        XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
        // Only what lies on the screen can be read back.
        const int width = std::min(attributes.width, DisplayWidth(display_, DefaultScreen(display_)) - x);
        const int height = std::min(attributes.height, DisplayHeight(display_, DefaultScreen(display_)) - y);
        if (x < 0 || y < 0 || width < 4 || height < 4) return std::nullopt;
        XImage* image = XGetImage(display_, DefaultRootWindow(display_), x, y, width, height, AllPlanes, ZPixmap);
        if (!image) return std::nullopt;
        auto colourOf = [](unsigned long pixel) {
            return PanelAppearance::Colour{int((pixel >> 16) & 0xff), int((pixel >> 8) & 0xff), int(pixel & 0xff)};
        };
        std::map<unsigned long, int> counts;
        for (int py = 0; py < height; ++py)
            for (int px = 0; px < width; ++px) ++counts[XGetPixel(image, px, py) & 0xffffff];
        const PanelAppearance::Colour centre = colourOf(XGetPixel(image, width / 2, height / 2));
        XDestroyImage(image);
        auto fewer = [](const auto& a, const auto& b) { return a.second < b.second; };
        const auto panel = std::max_element(counts.begin(), counts.end(), fewer);
        Looks looks{colourOf(panel->first), 1, centre};
        std::vector<double> contrasts;
        for (const auto& [pixel, count] : counts)
            contrasts.insert(contrasts.end(), count, PanelAppearance::contrast(colourOf(pixel), looks.panel));
        std::sort(contrasts.rbegin(), contrasts.rend());
        looks.contrast = contrasts[std::min<size_t>(11, contrasts.size() - 1)];
        return looks;
    }

    void pressControlQ() const {
        const KeyCode control = XKeysymToKeycode(display_, XK_Control_L), q = XKeysymToKeycode(display_, XK_q);
        XTestFakeKeyEvent(display_, control, True, CurrentTime);
        XTestFakeKeyEvent(display_, q, True, CurrentTime);
        XTestFakeKeyEvent(display_, q, False, CurrentTime);
        XTestFakeKeyEvent(display_, control, False, CurrentTime);
        XSync(display_, False);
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
    Process(const QString& program, const QStringList& arguments,
            const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        process_.setProcessEnvironment(environment);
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

    // trayer as the tray host; its GTK theme gives the panel's colours.
    static QStringList trayerArguments() {
        return {"--edge",   "top", "--align",       "right", "--widthtype",   "request",
                "--height", "24",  "--SetDockType", "false", "--transparent", "false"};
    }

    // Until the tray has mapped and placed the icon, a click may land beside it; tries a few times,
    // each at where the icon is then.
    bool openMenu(Process& tray, Window icon) const {
        for (int attempt = 0; attempt < 8; ++attempt) {
            const auto [x, y] = display.centreOf(icon);
            display.click(x, y);
            if (tray.lineStartingWith("menu-shown", 2000)) return true;
        }
        return false;
    }

    // The status item with `bus` as its session bus; `icon` is set once the tray has embedded it.
    std::unique_ptr<Process> startTrayOn(const test::PrivateBus& bus, std::optional<Window>& icon) const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(bus.address()));
        auto tray = std::make_unique<Process>(PARLO_TRAY_DEMO, QStringList{"--state", "ready"}, environment);
        const bool embedded =
            waitFor([&] { return (icon = display.embeddedWindowOf((**tray).processId())).has_value(); });
        EXPECT_TRUE(embedded) << "the icon was not embedded; stderr: "
                              << (**tray).readAllStandardError().toStdString();
        return tray;
    }

    test::TempHome home;
    Display display;
};

bool overlap(const std::array<int, 4>& a, const std::array<int, 4>& b) {
    return a[0] < b[0] + b[2] && b[0] < a[0] + a[2] && a[1] < b[1] + b[3] && b[1] < a[1] + a[3];
}

// The menu opens beside the panel, not over it and its own icon.
TEST_F(TrayHost, IconIsEmbeddedClickOpensTheMenuOffThePanelAndQuitEndsWithStatusZero) {
    Process host("trayer", trayerArguments());
    ASSERT_TRUE(waitFor([&] { return display.trayManagerPresent(); })) << "trayer did not take the tray";

    Process tray(PARLO_TRAY_DEMO, {"--state", "ready"});
    std::optional<Window> icon;
    ASSERT_TRUE(waitFor([&] { return (icon = display.embeddedWindowOf(tray->processId())).has_value(); }))
        << "the icon was not embedded; stderr: " << tray->readAllStandardError().toStdString();
    ASSERT_TRUE(openMenu(tray, *icon)) << "the menu did not open";

    const auto menuAt = tray.lineStartingWith("menu-at");
    ASSERT_TRUE(menuAt);
    const QStringList placed = menuAt->split(' ');
    ASSERT_EQ(placed.size(), 5);
    const std::array<int, 4> menu{placed[1].toInt(), placed[2].toInt(), placed[3].toInt(), placed[4].toInt()};
    const auto panel = display.panelOf(*icon);
    ASSERT_TRUE(panel);
    EXPECT_FALSE(overlap(menu, *panel)) << "menu " << menuAt->toStdString() << " over the panel at " << (*panel)[0]
                                        << "," << (*panel)[1] << " " << (*panel)[2] << "x" << (*panel)[3];
    EXPECT_GT(menu[2], 0);

    const auto quitAt = tray.lineStartingWith("quit-at");
    ASSERT_TRUE(quitAt);
    const QStringList parts = quitAt->split(' ');
    ASSERT_EQ(parts.size(), 3);
    display.click(parts[1].toInt(), parts[2].toInt());
    ASSERT_TRUE(tray->waitForFinished(10000)) << "Quit Parlo did not end the process";
    EXPECT_EQ(tray->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tray->exitCode(), 0);
}

// The desktop's Settings portal as far as the tray asks it: the colour scheme, through ReadOne and
// the older Read (a variant inside a variant), and its change announced as a desktop announces it.
// On a bus of its own: the shared session bus of the test desktop may have a real portal started
// by another test.
class StandInPortal : public QDBusVirtualObject {
public:
    StandInPortal(const std::string& address, uint scheme)
        : scheme_(scheme), bus_(QDBusConnection::connectToBus(QString::fromStdString(address), "stand-in-portal")) {
        registered_ = bus_.isConnected() && bus_.registerVirtualObject(path, this) &&
                      bus_.registerService("org.freedesktop.portal.Desktop");
    }
    ~StandInPortal() override {
        bus_.unregisterService("org.freedesktop.portal.Desktop");
        bus_.unregisterObject(path);
        QDBusConnection::disconnectFromBus("stand-in-portal");
    }
    bool registered() const { return registered_; }
    // Answered reads: a client asks after it has subscribed to changes, so the bus has its
    // subscription once a read arrived.
    int reads() const { return reads_; }
    void change(uint scheme) {
        scheme_ = scheme;
        QDBusMessage changed = QDBusMessage::createSignal(path, settings, "SettingChanged");
        changed << QString("org.freedesktop.appearance") << QString("color-scheme")
                << QVariant::fromValue(QDBusVariant(scheme));
        bus_.send(changed);
    }
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QList<QVariant> args = message.arguments();
        const bool asksScheme = args.size() == 2 && args[0].toString() == "org.freedesktop.appearance" &&
                                args[1].toString() == "color-scheme";
        if (message.interface() != settings || !asksScheme) {
            connection.send(message.createErrorReply(QDBusError::UnknownMethod, "not here"));
            return true;
        }
        const QVariant value = message.member() == "Read"
                                   ? QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(scheme_))))
                                   : QVariant::fromValue(QDBusVariant(scheme_));
        connection.send(message.createReply(value));
        ++reads_;
        return true;
    }

private:
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    static constexpr const char* settings = "org.freedesktop.portal.Settings";
    uint scheme_;
    QDBusConnection bus_;
    bool registered_ = false;
    int reads_ = 0;
};

// trayer draws its panel in the colour of the GTK theme it is given.
class PanelTheme {
public:
    PanelTheme(const std::filesystem::path& folder, const char* name, const char* colour)
        : file_(QString::fromStdString((folder / name).string())) {
        QFile theme(file_);
        theme.open(QIODevice::WriteOnly);
        theme.write(QByteArray("style \"panel\" { bg[NORMAL] = \"") + colour + "\" }\nwidget \"*\" style \"panel\"\n");
    }
    QProcessEnvironment hostEnvironment() const {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("GTK2_RC_FILES", file_);
        return environment;
    }

private:
    QString file_;
};

// The icon stands out from the panel it sits on: in the tray's own colour where the tray names one,
// else in one for the desktop's light or dark preference with an outline that carries it on a
// panel of the other kind, or when nothing tells the panel's colours at all.
TEST_F(TrayHost, TheIconStandsOutFromLightAndDarkPanels) {
    struct Case {
        const char* what;
        bool darkPanel;
        std::optional<PanelAppearance::Colour> trayForeground;
        std::optional<uint> portalScheme;  // 1 dark, 2 light
    };
    const Case cases[] = {
        {"dark panel that names its colours", true, PanelAppearance::Colour{238, 238, 236}, std::nullopt},
        {"dark panel, dark desktop scheme", true, std::nullopt, 1},
        {"dark panel, nothing tells its colours", true, std::nullopt, std::nullopt},
        {"light panel, light desktop scheme", false, std::nullopt, 2},
        {"light panel, dark desktop scheme", false, std::nullopt, 1},
        {"light panel, no preference", false, std::nullopt, std::nullopt},
    };
    const PanelTheme dark(home.path(), "dark-gtkrc", "#1f1f1f"), light(home.path(), "light-gtkrc", "#efefef");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Process host("trayer", trayerArguments(), (c.darkPanel ? dark : light).hostEnvironment());
        ASSERT_TRUE(waitFor([&] { return display.trayManagerPresent(); })) << "trayer did not take the tray";
        if (c.trayForeground) display.setTrayForeground(*c.trayForeground);
        test::PrivateBus bus(test::PrivateBus::Activation::none);
        ASSERT_FALSE(bus.address().empty());
        std::optional<StandInPortal> portal;
        if (c.portalScheme) {
            portal.emplace(bus.address(), *c.portalScheme);
            ASSERT_TRUE(portal->registered()) << "the stand-in portal could not take its name";
        }

        std::optional<Window> icon;
        const auto tray = startTrayOn(bus, icon);
        ASSERT_TRUE(icon);
        // The panel must be what the case says, or the case shows nothing.
        std::optional<Display::Looks> looks;
        const bool standsOut = waitFor([&] {
            looks = display.looksOf(*icon);
            return looks && looks->contrast >= 3 && (PanelAppearance::luminance(looks->panel) < 0.1) == c.darkPanel;
        });
        ASSERT_TRUE(looks);
        EXPECT_EQ(PanelAppearance::luminance(looks->panel) < 0.1, c.darkPanel) << looks->describe();
        EXPECT_TRUE(standsOut) << looks->describe();
    }
}

// A change of the desktop's scheme while Parlo runs is followed: on a dark panel that tells nothing,
// the icon drawn dark for a light preference (carried by its outline) turns light when the desktop
// turns dark.
TEST_F(TrayHost, TheIconFollowsTheDesktopSchemeWhileRunning) {
    const PanelTheme dark(home.path(), "dark-gtkrc", "#1f1f1f");
    Process host("trayer", trayerArguments(), dark.hostEnvironment());
    ASSERT_TRUE(waitFor([&] { return display.trayManagerPresent(); })) << "trayer did not take the tray";
    test::PrivateBus bus(test::PrivateBus::Activation::none);
    ASSERT_FALSE(bus.address().empty());
    StandInPortal portal(bus.address(), 2);
    ASSERT_TRUE(portal.registered()) << "the stand-in portal could not take its name";

    std::optional<Window> icon;
    const auto tray = startTrayOn(bus, icon);
    ASSERT_TRUE(icon);
    ASSERT_TRUE(waitFor([&] { return portal.reads() > 0; })) << "the tray never asked the portal";
    std::optional<Display::Looks> looks;
    auto bodyStandsOut = [&] {
        return looks && PanelAppearance::luminance(looks->panel) < 0.1 &&
               PanelAppearance::contrast(looks->body, looks->panel) >= 3;
    };
    // Drawn for the light preference: a dark body, seen through its light outline.
    ASSERT_TRUE(waitFor([&] {
        looks = display.looksOf(*icon);
        return looks && looks->contrast >= 3 && PanelAppearance::luminance(looks->panel) < 0.1 &&
               PanelAppearance::luminance(looks->body) < 0.1;
    })) << (looks ? looks->describe() : "no icon on the screen");
    EXPECT_FALSE(bodyStandsOut()) << looks->describe();

    portal.change(1);
    EXPECT_TRUE(waitFor([&] {
        looks = display.looksOf(*icon);
        return bodyStandsOut() && looks->contrast >= 3;
    })) << "the change to dark was not followed: " << looks->describe();
}

// The menu shows Ctrl+Q beside "Quit Parlo"; pressed while the menu is open, it quits.
TEST_F(TrayHost, TheQuitShortcutWorksWhileTheMenuIsOpen) {
    Process host("trayer", trayerArguments());
    ASSERT_TRUE(waitFor([&] { return display.trayManagerPresent(); })) << "trayer did not take the tray";
    Process tray(PARLO_TRAY_DEMO, {"--state", "ready"});
    std::optional<Window> icon;
    ASSERT_TRUE(waitFor([&] { return (icon = display.embeddedWindowOf(tray->processId())).has_value(); }));
    ASSERT_TRUE(openMenu(tray, *icon)) << "the menu did not open";
    // Once the menu has its keyboard grab it reports where Quit is; the keys come after that.
    ASSERT_TRUE(tray.lineStartingWith("quit-at"));
    display.pressControlQ();
    ASSERT_TRUE(tray->waitForFinished(10000)) << "Ctrl+Q did not end the process";
    EXPECT_EQ(tray->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tray->exitCode(), 0);
}

TEST_F(TrayHost, WithoutATraySaysSoOnceAndKeepsRunning) {
    ASSERT_FALSE(display.trayManagerPresent()) << "another tray owns the display";
    Process tray(PARLO_TRAY_DEMO, {"--state", "recording"});
    // A busy machine may take seconds to start the process; the message is waited for.
    QString errors;
    waitFor([&] {
        errors += QString::fromUtf8(tray->readAllStandardError());
        return errors.contains("No system tray found") || tray->state() == QProcess::NotRunning;
    });
    EXPECT_FALSE(tray->waitForFinished(1500)) << "the process ended without a tray";
    errors += QString::fromUtf8(tray->readAllStandardError());
    EXPECT_EQ(errors.count("No system tray found: Parlo keeps running"), 1) << errors.toStdString();
}

}  // namespace
}  // namespace parlo

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Windows of the other processes may go at any moment; a failed request then answers nothing
    // instead of ending the test (and leaving its tray host behind).
    XSetErrorHandler([](::Display*, XErrorEvent*) { return 0; });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
