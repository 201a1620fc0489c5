// Text insertion and permissions against the private desktop: Xvfb, its clipboard, XTEST, AT-SPI
// on the session bus, the private sound server, and a separate Qt window as the other application.
#include <gtest/gtest.h>

#include "QtMainQueue.h"
#include "QtOwnWindowFocus.h"
#include "QtPasteboard.h"
#include "QtSelectionRequests.h"
#include "controller/HotkeyManager.h"
#include "controller/Permissions.h"
#include "controller/TextInserter.h"
#include "linux/desktop/AtspiFocusQuery.h"
#include "linux/desktop/LinuxPermissionServices.h"
#include "linux/desktop/WaylandFocusQuery.h"
#include "ports/ActiveWindow.h"
#include "x11/LinuxSessionLock.h"
#include "x11/X11Connection.h"
#include "x11/X11KeyEventMonitor.h"
#include "x11/TerminalEmulators.h"
#include "x11/X11KeyboardLayout.h"
#include "x11/X11PasteboardOwnership.h"
#include "x11/XTestKeystrokeSender.h"
#include "ports/DesktopServices.h"
#include "support/TempHome.h"
#include "support/TestWindowProcess.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWidget>
#include <QClipboard>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <functional>

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace parlo {
namespace {

using test::pumpFor;
using test::pumpUntil;

// The test window program in its own process.
class TestWindow : public test::TestWindowProcess {
public:
    explicit TestWindow(const QStringList& arguments = {}) : TestWindowProcess(PARLO_INSERTION_WINDOW, arguments) {}
};

// Serves the event loop until the insertion is done: the paste waits for the clipboard to be served.
std::optional<InsertionResult> insertAndWait(TextInserter inserter, const std::string& text,
                                             TextInserter::Guards guards = {}) {
    auto result = std::make_shared<std::optional<InsertionResult>>();
    inserter.insert(text, [result](InsertionResult r) { *result = r; }, std::move(guards));
    pumpUntil([&] { return result->has_value(); }, 10000);
    return *result;
}

// Wired as the application wires it.
std::shared_ptr<PasteboardOwnership> ownership() {
    auto requests = std::make_shared<QtSelectionRequests>();
    return std::make_shared<X11PasteboardOwnership>(
        std::make_shared<QtMainQueue>(), X11PasteboardOwnership::defaultDeadlineSeconds,
        [requests](std::uint32_t base, std::uint32_t mask) { return requests->typeListRequests(base, mask); },
        [requests](std::function<void()> requested) { requests->whenDataRequested(std::move(requested)); });
}

QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

class DesktopInsertion : public ::testing::Test {
protected:
    void SetUp() override {
        PARLO_REQUIRE_TEST_ENV();
        pasteboard = std::make_shared<QtPasteboard>();
        services = {pasteboard, std::make_shared<X11KeyboardLayout>(), std::make_shared<XTestKeystrokeSender>(),
                    std::make_shared<AtspiFocusQuery>(), std::make_shared<QtMainQueue>(),
                    std::make_shared<QtPasteboard>(QClipboard::Selection), ownership()};
        window = std::make_unique<TestWindow>();
        ASSERT_TRUE(window->started());
        ASSERT_EQ(window->request("own-rich"), "ok");
        original = window->clipboard();
        ASSERT_EQ(original.size(), 4u);
    }
    void TearDown() override { window.reset(); }

    void focus(const char* widget) {
        ASSERT_EQ(window->request(QString("focus ") + widget), "ok");
        // The window's accessibility bridge registers shortly after it starts.
        const std::optional<bool> expected = std::string(widget) == "field";
        ASSERT_TRUE(pumpUntil([&] { return TextInserter::hasFocusedTextInput(services.focusQuery) == expected; }))
            << "AT-SPI never reported the focus on the " << widget;
    }
    void expectOriginalFormats(const std::map<QString, QString>& now) {
        for (const auto& [format, data] : original) {
            auto found = now.find(format);
            ASSERT_NE(found, now.end()) << format.toStdString();
            EXPECT_EQ(found->second, data) << format.toStdString();
        }
        EXPECT_EQ(now.count(QtPasteboard::secretHintType), 0u);
    }

    std::shared_ptr<QtPasteboard> pasteboard;
    DesktopServices services;
    std::unique_ptr<TestWindow> window;
    std::map<QString, QString> original;
};

TEST_F(DesktopInsertion, PastesIntoTheFieldAndRestoresEveryFormat) {
    focus("field");
    TextInserter inserter(services);
    EXPECT_EQ(insertAndWait(inserter, "Hello from the microphone"), InsertionResult::pasted);
    ASSERT_TRUE(pumpUntil([&] { return window->field() == "Hello from the microphone"; }))
        << "field: " << window->field().toStdString();
    EXPECT_EQ(window->request("lastkey"), "key:ctrl+V");

    auto during = window->clipboard();
    EXPECT_EQ(during["text/plain"], hex("Hello from the microphone"));
    EXPECT_EQ(during[QtPasteboard::secretHintType], hex("secret"));

    pumpFor(1300);
    expectOriginalFormats(window->clipboard());
    // The restored clipboard names each target once, as any owner would.
    QProcess xclip;
    xclip.start("xclip", {"-selection", "clipboard", "-o", "-t", "TARGETS"});
    ASSERT_TRUE(pumpUntil([&] { return xclip.state() == QProcess::NotRunning; }, 5000));
    QStringList targets = QString::fromUtf8(xclip.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(targets.contains("TARGETS")) << targets.join(' ').toStdString();
    const qsizetype listed = targets.size();
    targets.removeDuplicates();
    EXPECT_EQ(targets.size(), listed) << targets.join(' ').toStdString();
}

TEST_F(DesktopInsertion, ButtonFocusLeavesTheTextOnTheClipboard) {
    focus("button");
    EXPECT_EQ(insertAndWait(TextInserter(services), "for later"), InsertionResult::copiedToClipboard);
    pumpFor(1300);
    EXPECT_EQ(window->request("lastkey"), "key:none");
    EXPECT_EQ(window->field(), "");
    EXPECT_EQ(window->clipboard()["text/plain"], hex("for later"));
}

TEST_F(DesktopInsertion, ACopyByAnotherApplicationWithinTheSecondIsKept) {
    focus("field");
    insertAndWait(TextInserter(services), "dictated");
    ASSERT_TRUE(pumpUntil([&] { return window->field() == "dictated"; }));
    ASSERT_EQ(window->request("own-text copied by the user"), "ok");
    pumpFor(1300);
    EXPECT_EQ(window->clipboard()["text/plain"], hex("copied by the user"));
}

// The second paste comes while the first dictation is still on the clipboard, its restore not yet due.
TEST_F(DesktopInsertion, TwoDictationsWithinASecondGiveBackTheUsersClipboard) {
    focus("field");
    TextInserter inserter(services);
    EXPECT_EQ(insertAndWait(inserter, "first-"), InsertionResult::pasted);
    ASSERT_TRUE(pumpUntil([&] { return window->field() == "first-"; }));
    pumpFor(300);
    EXPECT_EQ(insertAndWait(inserter, "second"), InsertionResult::pasted);
    ASSERT_TRUE(pumpUntil([&] { return window->field() == "first-second"; }));
    pumpFor(1300);
    expectOriginalFormats(window->clipboard());
}

TEST_F(DesktopInsertion, HeldRightAltDoesNotSpoilThePaste) {
    focus("field");
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    KeyCode rightAlt = XKeysymToKeycode(display, XK_Alt_R);
    if (rightAlt == 0) rightAlt = XKeysymToKeycode(display, XK_ISO_Level3_Shift);
    ASSERT_NE(rightAlt, 0);
    XTestFakeKeyEvent(display, rightAlt, True, CurrentTime);
    XSync(display, False);
    ASSERT_EQ(XTestKeystrokeSender::heldModifierKeys(display), std::vector<unsigned char>{rightAlt});

    EXPECT_EQ(insertAndWait(TextInserter(services), "despite alt"), InsertionResult::pasted);
    const bool pasted = pumpUntil([&] { return window->field() == "despite alt"; }, 3000);
    EXPECT_TRUE(pasted) << "field: " << window->field().toStdString();
    EXPECT_TRUE(XTestKeystrokeSender::heldModifierKeys(display).empty());
    XTestFakeKeyEvent(display, rightAlt, False, CurrentTime);
    XCloseDisplay(display);
}

// F5 as a hotkey on the real monitor, pressed and let go through XTEST from a connection of its
// own; a press asks `sessionLocked` when set.
struct F5Hotkey {
    F5Hotkey()
        : monitor(std::make_shared<X11KeyEventMonitor>(mainQueue)),
          manager(HotkeyManager::create(96, 0, monitor, [this] { return sessionLocked && sessionLocked(); })),
          display(XOpenDisplay(nullptr)),
          key(display ? XKeysymToKeycode(display, XK_F5) : 0) {
        manager->start([] {}, [] {});
    }
    ~F5Hotkey() {
        manager->stop();
        if (display) XCloseDisplay(display);
    }
    void set(bool down) {
        XTestFakeKeyEvent(display, key, down ? True : False, CurrentTime);
        XSync(display, False);
    }
    TextInserter::Guards guards() {
        return {.keyHeld = [this] { return manager->isKeyDown(); },
                .whenKeyUp = [this](std::function<void()> resume) { manager->whenReleased(resume); },
                .sessionLocked = {},
                .keyPresses = [this] { return manager->pressCount(); }};
    }

    QtMainQueue mainQueue;
    std::function<bool()> sessionLocked;
    std::shared_ptr<X11KeyEventMonitor> monitor;
    std::shared_ptr<HotkeyManager> manager;
    Display* display;
    KeyCode key;
};

// While a hotkey is down its grab sends every key to this process, a paste keystroke included.
// Texts that finish meanwhile wait for the key to go up, then land in the field in order, and the
// clipboard the user had comes back.
TEST_F(DesktopInsertion, TextsFinishedWhileTheHotkeyIsHeldLandAfterItIsLetGo) {
    focus("field");
    F5Hotkey hotkey;
    ASSERT_TRUE(hotkey.manager->hasKeyGrab());
    ASSERT_NE(hotkey.display, nullptr);
    hotkey.set(true);
    ASSERT_TRUE(pumpUntil([&] { return hotkey.manager->isKeyHeld(); }));

    std::vector<InsertionResult> results;
    TextInserter inserter(services);
    const TextInserter::Guards guards = hotkey.guards();
    inserter.insert("held back", [&](InsertionResult r) { results.push_back(r); }, guards);
    inserter.insert(" and then this", [&](InsertionResult r) { results.push_back(r); }, guards);
    pumpFor(500);
    EXPECT_TRUE(results.empty());
    EXPECT_EQ(window->field(), "");

    hotkey.set(false);
    EXPECT_TRUE(pumpUntil([&] { return window->field() == "held back and then this"; }, 5000))
        << "field: " << window->field().toStdString();
    EXPECT_EQ(results, (std::vector<InsertionResult>{InsertionResult::pasted, InsertionResult::pasted}));
    pumpFor(1300);
    expectOriginalFormats(window->clipboard());
}

// Passes the desktop's answers on; the first "serving" runs `beforeFirstAnswer` before it is handed on.
class OwnershipWithAHook : public PasteboardOwnership {
public:
    OwnershipWithAHook(std::shared_ptr<PasteboardOwnership> inner, std::function<void()> beforeFirstAnswer)
        : inner_(std::move(inner)), hook_(std::move(beforeFirstAnswer)) {}
    void whenServing(const std::string& text, bool alsoSelection, Done done) override {
        inner_->whenServing(text, alsoSelection, [this, done = std::move(done)](bool serving) {
            if (auto hook = std::exchange(hook_, {})) hook();
            done(serving);
        });
    }
    void whenFetched(double seconds, Fetched then) override { inner_->whenFetched(seconds, std::move(then)); }

private:
    std::shared_ptr<PasteboardOwnership> inner_;
    std::function<void()> hook_;
};

// A hotkey press in a quick burst lands on the server as the paste keystroke is due, before this
// process has its event: either just before the last check for a held key, or between that check
// and the keystroke, whose key events the hotkey's grab then takes. The text lands once, after
// the release, and the clipboard comes back.
TEST_F(DesktopInsertion, AHotkeyPressAsThePasteGoesOutDoesNotSwallowIt) {
    focus("field");
    F5Hotkey hotkey;
    ASSERT_TRUE(hotkey.manager->hasKeyGrab());
    ASSERT_NE(hotkey.display, nullptr);
    const auto& manager = hotkey.manager;
    const auto pressF5 = [&] { hotkey.set(true); };
    const auto sender = std::make_shared<XTestKeystrokeSender>();

    struct Case {
        const char* name;
        bool beforeTheCheck;
        bool shortPress;  // let go as soon as this process has seen it, rather than held a while
    };
    for (const Case& c : {Case{"before the check", true, true}, Case{"after the check, short press", false, true},
                          Case{"after the check, held", false, false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(window->request("clear"), "ok");
        ASSERT_EQ(window->request("own-rich"), "ok");
        const std::uint64_t pressesBefore = manager->pressCount();
        TextInserter::Parts parts{.pasteAction = [&](std::uint16_t code, PasteShortcut shortcut) {
                                      if (!c.beforeTheCheck && manager->pressCount() == pressesBefore) pressF5();
                                      sender->sendPasteShortcut(code, shortcut);
                                  },
                                  .ownership = std::make_shared<OwnershipWithAHook>(
                                      ownership(), c.beforeTheCheck ? std::function<void()>(pressF5) : nullptr)};
        TextInserter inserter(services, std::move(parts));
        std::optional<InsertionResult> result;
        inserter.insert("not swallowed", [&](InsertionResult r) { result = r; }, hotkey.guards());

        ASSERT_TRUE(pumpUntil([&] { return manager->pressCount() != pressesBefore; }));
        if (!c.shortPress) pumpFor(600);
        EXPECT_FALSE(result.has_value()) << "reported before the key was let go";
        EXPECT_EQ(window->field(), "");
        hotkey.set(false);

        EXPECT_TRUE(pumpUntil([&] { return window->field() == "not swallowed"; }, 5000))
            << "field: " << window->field().toStdString();
        ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
        EXPECT_EQ(*result, InsertionResult::pasted);
        pumpFor(1300);
        EXPECT_EQ(window->field(), "not swallowed") << "pasted once";
        expectOriginalFormats(window->clipboard());
    }
}

// A real screen locker holds the keyboard: no keystroke reaches anything, and the clipboard is
// never touched.
TEST_F(DesktopInsertion, ScreenLockerHoldingTheKeyboardGetsNothing) {
    focus("field");
    QtMainQueue mainQueue;
    auto monitor = std::make_shared<X11KeyEventMonitor>(mainQueue);
    LinuxSessionLock lock(monitor);
    ASSERT_FALSE(lock.isLocked());
    QProcess locker;
    locker.start("i3lock", {"-n"});
    ASSERT_TRUE(locker.waitForStarted(5000)) << "i3lock is not installed";
    ASSERT_TRUE(pumpUntil([&] { return lock.isLocked(); }, 10000)) << "i3lock never took the keyboard";

    EXPECT_EQ(insertAndWait(TextInserter(services), "not for the locker", {.sessionLocked = [&] { return lock.isLocked(); }}),
              InsertionResult::sessionLocked);
    pumpFor(300);
    EXPECT_EQ(window->request("lastkey"), "key:none");
    EXPECT_EQ(window->field(), "");
    const auto now = window->clipboard();
    EXPECT_EQ(now, original);

    locker.terminate();
    ASSERT_TRUE(locker.waitForFinished(5000));
    EXPECT_TRUE(pumpUntil([&] { return !lock.isLocked(); }));
}

// A locker started while the hotkey is held (1 s into the hold) maps its window and takes the
// focus at once, but cannot grab the keyboard while the hotkey's grab stands, nor for a moment
// after the release. The checks made in that moment see it: the text is kept and the clipboard
// is never touched. The key goes up soon after: this i3lock stops trying for the keyboard after
// a few seconds (2 to 6 on the test display, depending on load).
TEST_F(DesktopInsertion, ALockerStartedDuringTheHoldGetsNothing) {
    focus("field");
    F5Hotkey hotkey;
    LinuxSessionLock lock(hotkey.monitor, {}, std::make_shared<X11Connection>());
    hotkey.sessionLocked = [&] { return lock.isLocked(); };  // asked at the press, as the application does
    const auto& monitor = hotkey.monitor;
    ASSERT_TRUE(hotkey.manager->hasKeyGrab());
    ASSERT_NE(hotkey.display, nullptr);
    hotkey.set(true);
    ASSERT_TRUE(pumpUntil([&] { return hotkey.manager->isKeyHeld(); }));
    EXPECT_FALSE(lock.isLocked()) << "the hotkey's own grab is no lock";

    pumpFor(1000);
    QProcess locker;
    locker.start("i3lock", {"-n"});
    ASSERT_TRUE(locker.waitForStarted(5000)) << "i3lock is not installed";
    // As the checks at the release find it, before the locker's grab: held here, so the moment lasts.
    EXPECT_TRUE(pumpUntil([&] { return lock.isLocked(); }, 10000)) << "the locker's window was never seen";
    ASSERT_EQ(locker.state(), QProcess::Running)
        << "i3lock gave up waiting for the keyboard: " << locker.readAllStandardError().toStdString();
    EXPECT_FALSE(monitor->keyboardGrabbedElsewhere()) << "the locker cannot have the keyboard yet";
    EXPECT_EQ(insertAndWait(TextInserter(services), "not for the locker", {.sessionLocked = [&] { return lock.isLocked(); }}),
              InsertionResult::sessionLocked);

    hotkey.set(false);
    EXPECT_TRUE(lock.isLocked());
    EXPECT_TRUE(pumpUntil([&] { return monitor->keyboardGrabbedElsewhere(); }, 10000))
        << "the locker never took the keyboard after the release";
    EXPECT_EQ(window->request("lastkey"), "key:none");
    EXPECT_EQ(window->field(), "");
    EXPECT_EQ(window->clipboard(), original);

    locker.terminate();
    ASSERT_TRUE(locker.waitForFinished(5000));
    EXPECT_TRUE(pumpUntil([&] { return !lock.isLocked(); }));
}

TEST_F(DesktopInsertion, FocusedElementRolesFromAtspi) {
    AtspiFocusQuery query;
    focus("field");
    FocusReport report = query.focusedElement();
    EXPECT_EQ(report.kind, FocusReport::Kind::element);
    EXPECT_EQ(report.role, "AXTextArea");
    EXPECT_TRUE(report.isEditable);
    focus("button");
    report = query.focusedElement();
    EXPECT_EQ(report.kind, FocusReport::Kind::element);
    EXPECT_EQ(report.role, "AXButton");
    EXPECT_FALSE(report.isEditable);

    // The focus moves on to a window AT-SPI knows nothing of (an xterm, say): the button's report
    // is stale, and the text is pasted.
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const Window plain = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
    XMapWindow(display, plain);
    XSync(display, False);
    ASSERT_TRUE(pumpUntil([&] {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(display, plain, &attributes) && attributes.map_state == IsViewable;
    }));
    XSetInputFocus(display, plain, RevertToPointerRoot, CurrentTime);
    XSync(display, False);
    EXPECT_EQ(query.focusedElement().kind, FocusReport::Kind::undetermined);
    XDestroyWindow(display, plain);
    XCloseDisplay(display);
}

// The active window as a compositor's list would give it, set by the test.
class ListedWindows : public ActiveWindow {
public:
    std::optional<std::string> application;
    Clock::time_point since{};
    std::optional<std::string> activeApplication() const override { return application; }
    Clock::time_point activeSince() const override { return since; }
};

// A window that takes the X input focus, named by the window manager's _NET_ACTIVE_WINDOW when
// given a class, as XWayland's windows are on a Wayland desktop.
class XWindow {
public:
    XWindow(Display* display, const char* instance = nullptr) : display_(display) {
        window_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 50, 50, 0, 0, 0);
        if (instance) {
            XClassHint hint{const_cast<char*>(instance), const_cast<char*>(instance)};
            XSetClassHint(display, window_, &hint);
        }
        XMapWindow(display, window_);
        XSync(display, False);
        pumpUntil([&] {
            XWindowAttributes attributes{};
            return XGetWindowAttributes(display, window_, &attributes) && attributes.map_state == IsViewable;
        });
        XSetInputFocus(display, window_, RevertToPointerRoot, CurrentTime);
        const Window active = instance ? window_ : None;
        XChangeProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_ACTIVE_WINDOW", False),
                        XA_WINDOW, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&active), 1);
        XSync(display, False);
    }
    ~XWindow() {
        XDeleteProperty(display_, DefaultRootWindow(display_), XInternAtom(display_, "_NET_ACTIVE_WINDOW", False));
        XDestroyWindow(display_, window_);
        XSync(display_, False);
    }

private:
    Display* display_;
    Window window_ = 0;
};

// On Wayland AT-SPI's report counts only while the window it was made in has the keyboard: gvim
// never says it lost the focus, and windows without accessibility never report gaining it. Xvfb
// stands in for XWayland and the test's list for the compositor's.
TEST_F(DesktopInsertion, OnWaylandAReportMadeInAnotherWindowIsSetAside) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const auto xwayland = std::make_shared<X11Connection>();
    auto listed = std::make_shared<ListedWindows>();
    WaylandFocusQuery withList(listed, xwayland);
    WaylandFocusQuery withoutList(nullptr, xwayland);
    using Kind = FocusReport::Kind;
    focus("button");
    for (WaylandFocusQuery* query : {&withList, &withoutList}) {
        const FocusReport report = query->focusedElement();
        EXPECT_EQ(report.kind, Kind::element) << "nothing moved since the report";
        EXPECT_EQ(report.role, "AXButton");
    }

    struct Case {
        const char* what;
        std::optional<std::string> listedApplication;  // absent: the compositor keeps no list
        const char* xWindowClass;                       // an X window takes the focus; "": one without a class
        Kind kind;
        const char* reason;
        PasteShortcut shortcut;
    };
    const Case cases[] = {
        {"another window in the compositor's list", "foot", nullptr, Kind::undetermined,
         AtspiFocusQuery::staleReport, PasteShortcut::controlShiftV},
        {"gvim in the compositor's list", "Gvim", nullptr, Kind::undetermined, AtspiFocusQuery::misleadingFocus,
         PasteShortcut::shiftInsert},
        {"an X window without a class", std::nullopt, "", Kind::undetermined, AtspiFocusQuery::staleReport,
         PasteShortcut::controlV},
        {"xterm named by XWayland's root", std::nullopt, "xterm", Kind::undetermined, AtspiFocusQuery::staleReport,
         PasteShortcut::shiftInsert},
        {"gvim named by XWayland's root", std::nullopt, "gvim", Kind::undetermined, AtspiFocusQuery::misleadingFocus,
         PasteShortcut::shiftInsert},
    };
    for (const Case& c : cases) {
        focus("button");
        WaylandFocusQuery& query = c.listedApplication ? withList : withoutList;
        std::unique_ptr<XWindow> other;
        if (c.listedApplication) {
            listed->application = c.listedApplication;
            listed->since = ActiveWindow::Clock::now();
        }
        if (c.xWindowClass) other = std::make_unique<XWindow>(display, *c.xWindowClass ? c.xWindowClass : nullptr);
        const FocusReport report = query.focusedElement();
        EXPECT_EQ(report.kind, c.kind) << c.what;
        EXPECT_EQ(report.reason, c.reason) << c.what;
        EXPECT_EQ(query.pasteShortcut(), c.shortcut) << c.what;
        EXPECT_EQ(TextInserter::hasFocusedTextInput(std::make_shared<WaylandFocusQuery>(
                      c.listedApplication ? listed : nullptr, xwayland)),
                  std::nullopt)
            << c.what << ": pasted, not left on the clipboard in place of the user's own";
        other.reset();
        listed->application.reset();
        // The test window has the X focus back; AT-SPI hears of it again.
        ASSERT_EQ(window->request("focus field"), "ok");
    }
    XCloseDisplay(display);
}

// Where no window list names the application, AT-SPI's name does while its report is current:
// Konsole is a terminal, and takes Control+Shift+V.
TEST(DesktopTerminal, OnWaylandTheAccessibleNameChoosesThePasteKeyWhileCurrent) {
    PARLO_REQUIRE_TEST_ENV();
    TestWindow konsole({"--application-name", "konsole"});
    ASSERT_TRUE(konsole.started());
    const auto xwayland = std::make_shared<X11Connection>();
    WaylandFocusQuery query(nullptr, xwayland);
    ASSERT_EQ(konsole.request("focus field"), "ok");
    EXPECT_TRUE(pumpUntil([&] { return query.pasteShortcut() == PasteShortcut::controlShiftV; }))
        << "AT-SPI names the application konsole";
    EXPECT_EQ(query.focusedElement().application, "konsole");
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    {
        XWindow other(display);
        EXPECT_EQ(query.pasteShortcut(), PasteShortcut::controlV) << "the name went stale with its report";
    }
    XCloseDisplay(display);
}

// Parlo's own windows cannot be asked through AT-SPI from their own thread; the widget with the
// focus tells instead. A list to choose from takes no text: the dictation stays on the clipboard.
TEST_F(DesktopInsertion, ParlosOwnChoiceListLeavesTheTextOnTheClipboard) {
    QWidget own;
    auto* layout = new QVBoxLayout(&own);
    auto* choice = new QComboBox;
    choice->addItems({"one", "two"});
    auto* field = new QLineEdit;
    layout->addWidget(choice);
    layout->addWidget(field);
    own.show();
    own.activateWindow();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::activeWindow() == &own; })) << "never active";
    DesktopServices ownServices = services;
    ownServices.focusQuery = std::make_shared<QtOwnWindowFocus>(services.focusQuery);

    field->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == field; }));
    EXPECT_EQ(TextInserter::hasFocusedTextInput(ownServices.focusQuery), true);
    choice->setFocus();
    ASSERT_TRUE(pumpUntil([&] { return QApplication::focusWidget() == choice; }));
    EXPECT_EQ(TextInserter::hasFocusedTextInput(ownServices.focusQuery), false);
    EXPECT_EQ(insertAndWait(TextInserter(ownServices), "for the settings"), InsertionResult::copiedToClipboard);
    pumpFor(1300);
    EXPECT_EQ(window->clipboard()["text/plain"], hex("for the settings"));
    EXPECT_EQ(choice->currentText(), "one");
}

// No window with the input focus: the keys would go nowhere, or to whatever lies under the
// pointer. The dictation stays on the clipboard for good.
TEST_F(DesktopInsertion, NoFocusedWindowLeavesTheTextOnTheClipboard) {
    focus("field");
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Window saved = 0;
    int revert = 0;
    XGetInputFocus(display, &saved, &revert);
    const std::pair<const char*, Window> cases[] = {
        {"None", None}, {"PointerRoot", PointerRoot}, {"root window", DefaultRootWindow(display)}};
    AtspiFocusQuery query;
    for (const auto& [name, target] : cases) {
        XSetInputFocus(display, target, RevertToNone, CurrentTime);
        XSync(display, False);
        EXPECT_EQ(query.focusedElement().kind, FocusReport::Kind::noApplication) << name;
        const std::string text = std::string("nowhere: ") + name;
        EXPECT_EQ(insertAndWait(TextInserter(services), text), InsertionResult::copiedToClipboard) << name;
        pumpFor(1200);
        EXPECT_EQ(window->clipboard()["text/plain"], hex(QByteArray::fromStdString(text))) << name;
    }
    EXPECT_EQ(window->request("lastkey"), "key:none");
    XSetInputFocus(display, saved, revert, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    EXPECT_TRUE(pumpUntil([&] { return query.focusedElement().kind == FocusReport::Kind::element; }));
}

// Terminals are told apart by their window class: the test window takes the class it is named.
TEST(DesktopTerminal, EachWindowClassGetsItsPasteShortcut) {
    PARLO_REQUIRE_TEST_ENV();
    const DesktopServices services{.generalPasteboard = std::make_shared<QtPasteboard>(),
                                   .keyboardLayout = std::make_shared<X11KeyboardLayout>(),
                                   .keystrokeSender = std::make_shared<XTestKeystrokeSender>(),
                                   .mainQueue = std::make_shared<QtMainQueue>(),
                                   .selectionPasteboard = std::make_shared<QtPasteboard>(QClipboard::Selection),
                                   .pasteboardOwnership = ownership()};
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    struct Case {
        QStringList arguments;
        std::string instance;
        const char* key;
        bool usesSelection;
    };
    const Case cases[] = {{{"-name", "xterm"}, "xterm", "key:shift+Ins", true},
                          {{"-name", "urxvt"}, "urxvt", "key:shift+Ins", true},
                          {{"-name", "emacs"}, "emacs", "key:shift+Ins", true},
                          {{"-name", "gnome-terminal"}, "gnome-terminal", "key:ctrl+shift+V", false},
                          {{}, "parlo_insertion_window", "key:ctrl+V", false}};
    for (const Case& c : cases) {
        TestWindow window(c.arguments);
        ASSERT_TRUE(window.started());
        ASSERT_EQ(window.request("focus field"), "ok");
        ASSERT_EQ(window.request("own-selection selected before"), "ok");
        const auto names = TerminalEmulators::focusedWindowClass(display);
        ASSERT_TRUE(names.has_value());
        EXPECT_EQ(names->first, c.instance);
        EXPECT_EQ(insertAndWait(TextInserter(services), "dictated"), InsertionResult::pasted) << c.instance;
        EXPECT_TRUE(pumpUntil([&] { return window.request("lastkey") == c.key; }, 3000))
            << c.instance << ": " << window.request("lastkey").toStdString();
        EXPECT_EQ(window.request("selection"), c.usesSelection ? "selection:dictated" : "selection:selected before")
            << c.instance;
        pumpFor(1100);  // let the restore run while this window still answers
        EXPECT_EQ(window.request("selection"), "selection:selected before") << c.instance;
    }
    XCloseDisplay(display);
}

// The first top-level window that `matches`.
Window topLevelWindow(Display* display, const std::function<bool(Window)>& matches) {
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &rootReturn, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i)
        if (matches(children[i])) found = children[i];
    if (children) XFree(children);
    return found;
}

Window windowTitled(Display* display, const char* title) {
    return topLevelWindow(display, [&](Window window) {
        char* name = nullptr;
        if (!XFetchName(display, window, &name) || !name) return false;
        const bool same = std::string(name) == title;
        XFree(name);
        return same;
    });
}

// A real xterm binds no paste to Control+Shift+V: the dictation must arrive through Shift+Insert
// and the primary selection, where a program reading the terminal gets it.
TEST(DesktopTerminal, RealXtermRunningCatReceivesTheDictation) {
    PARLO_REQUIRE_TEST_ENV();
    test::TempHome home;
    const auto typed = home.path() / "typed";
    auto selection = std::make_shared<QtPasteboard>(QClipboard::Selection);
    const DesktopServices services{.generalPasteboard = std::make_shared<QtPasteboard>(),
                                   .keyboardLayout = std::make_shared<X11KeyboardLayout>(),
                                   .keystrokeSender = std::make_shared<XTestKeystrokeSender>(),
                                   .focusQuery = std::make_shared<AtspiFocusQuery>(),
                                   .mainQueue = std::make_shared<QtMainQueue>(),
                                   .selectionPasteboard = selection,
                                   .pasteboardOwnership = ownership()};
    ASSERT_TRUE(selection->setString("selected before", TextInsertionPasteboard::stringType));

    const char* title = "parlo-xterm-under-test";
    QProcess xterm;
    // Without canonical mode cat gets the text as it arrives, no line end needed.
    xterm.start("xterm", {"-title", title, "-e", "sh", "-c", "stty -icanon; exec cat > \"$0\"",
                          QString::fromStdString(typed.string())});
    ASSERT_TRUE(xterm.waitForStarted(5000)) << "xterm is not installed";
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    Window window = 0;
    ASSERT_TRUE(pumpUntil([&] {
        window = windowTitled(display, title);
        XWindowAttributes attributes{};
        return window && XGetWindowAttributes(display, window, &attributes) &&
               attributes.map_state == IsViewable && std::filesystem::exists(typed);
    })) << "the xterm window never appeared";
    XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
    XSync(display, False);

    EXPECT_EQ(insertAndWait(TextInserter(services), "dictated into xterm"), InsertionResult::pasted);
    const auto contents = [&] {
        std::ifstream in(typed);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(pumpUntil([&] { return contents() == "dictated into xterm"; }, 5000)) << contents();
    pumpFor(1100);
    EXPECT_EQ(QGuiApplication::clipboard()->text(QClipboard::Selection), "selected before");

    xterm.terminate();
    xterm.waitForFinished(3000);
    XCloseDisplay(display);
}

// The shown top-level window whose WM_CLASS instance is `instance`.
Window windowOfClass(Display* display, const char* instance) {
    return topLevelWindow(display, [&](Window window) {
        XClassHint hint{};
        if (!XGetClassHint(display, window, &hint)) return false;
        XWindowAttributes attributes{};
        const bool same = hint.res_name && std::string(hint.res_name) == instance &&
                          XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
        return same;
    });
}

std::string fileText(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A real application's window, found by class and given the input focus, with every desktop part
// of the inserter real, focus included.
class DesktopApplication : public ::testing::Test {
protected:
    void SetUp() override {
        PARLO_REQUIRE_TEST_ENV();
        services = {.generalPasteboard = std::make_shared<QtPasteboard>(),
                    .keyboardLayout = std::make_shared<X11KeyboardLayout>(),
                    .keystrokeSender = std::make_shared<XTestKeystrokeSender>(),
                    .focusQuery = std::make_shared<AtspiFocusQuery>(),
                    .mainQueue = std::make_shared<QtMainQueue>(),
                    .selectionPasteboard = std::make_shared<QtPasteboard>(QClipboard::Selection),
                    .pasteboardOwnership = ownership()};
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        for (QProcess* process : {&application, &server}) {
            if (process->state() == QProcess::NotRunning) continue;
            process->terminate();
            if (!process->waitForFinished(5000)) process->kill();
            process->waitForFinished(3000);
        }
        if (display) XCloseDisplay(display);
    }
    void focusWindowOf(const char* instance) {
        Window window = 0;
        ASSERT_TRUE(pumpUntil([&] { return (window = windowOfClass(display, instance)) != 0; }, 30000))
            << "no " << instance << " window appeared";
        // Focus given to a window the toolkit has not taken in yet is lost, and the first
        // dictation would go nowhere: wait until the window holds the focus.
        const auto focused = [&] {
            XSetInputFocus(display, window, RevertToPointerRoot, CurrentTime);
            XSync(display, False);
            Window holder = 0;
            int revert = 0;
            XGetInputFocus(display, &holder, &revert);
            return holder == window;
        };
        ASSERT_TRUE(pumpUntil(focused, 30000)) << instance << " never took the focus";
        pumpFor(300);  // the toolkit sees its FocusIn before the first key
    }
    // Dictates `count` texts one after another; the texts it sent, joined.
    std::string dictate(int count, const char* what) {
        std::string all;
        for (int i = 0; i < count; ++i) {
            const std::string text = std::string(what) + " " + std::to_string(i) + ". ";
            EXPECT_EQ(insertAndWait(TextInserter(services), text), InsertionResult::pasted) << text;
            all += text;
            pumpFor(1100);  // past the restore
        }
        return all;
    }

    test::TempHome home;
    DesktopServices services;
    Display* display = nullptr;
    QProcess server;
    QProcess application;
};

// GNOME Terminal asks for the clipboard as soon as the key arrives; before the X server has made
// the new owner effective it would paste nothing. It also enables its paste action only once it
// has re-read the clipboard's type list after a change. Its server runs as this test's own process.
class GnomeTerminal : public DesktopApplication {
protected:
    // Starts a terminal running `cat` into `typed` and gives it the focus.
    void start() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("LANG", "C.UTF-8");
        const QString appId = "org.parlo.TerminalUnderTest";
        server.setProcessEnvironment(environment);
        server.start("/usr/libexec/gnome-terminal-server", {"--app-id", appId});
        ASSERT_TRUE(server.waitForStarted(5000)) << "gnome-terminal is not installed";
        // The client finds the server by its name on the session bus.
        ASSERT_TRUE(pumpUntil(
            [&] { return QDBusConnection::sessionBus().interface()->isServiceRegistered(appId).value(); }, 30000));
        application.setProcessEnvironment(environment);
        application.start("gnome-terminal", {"--app-id", appId, "--", "sh", "-c", "stty -icanon; exec cat > \"$0\"",
                                             QString::fromStdString(typed.string())});
        ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(typed); }, 30000)) << "the terminal never ran cat";
        focusWindowOf("gnome-terminal-server");
    }
    std::filesystem::path typed = home.path() / "typed";
};

TEST_F(GnomeTerminal, ReceivesEveryDictation) {
    start();
    const std::string sent = dictate(5, "Into the terminal");
    EXPECT_TRUE(pumpUntil([&] { return fileText(typed) == sent; }, 5000)) << fileText(typed);
}

// A terminal that is busy when the clipboard changes sees the change and the paste key in one
// batch; with its paste action still off from the empty clipboard before, the key would be lost.
// Here it is stopped from before the text is put on the clipboard until a while after.
TEST_F(GnomeTerminal, BusyWhenTheClipboardChangesStillPastes) {
    start();
    std::string sent;
    for (int i = 0; i < 2; ++i) {
        const std::string text = "Busy terminal " + std::to_string(i) + ". ";
        const auto pid = static_cast<pid_t>(server.processId());
        ASSERT_EQ(::kill(pid, SIGSTOP), 0);
        QTimer::singleShot(400, [pid] { ::kill(pid, SIGCONT); });
        EXPECT_EQ(insertAndWait(TextInserter(services), text), InsertionResult::pasted) << text;
        sent += text;
        pumpFor(1100);  // past the restore
    }
    EXPECT_TRUE(pumpUntil([&] { return fileText(typed) == sent; }, 5000)) << fileText(typed);
}

// gvim's accessible focus is a toolbar button while the keys go to the text, and its insert mode
// pastes with Shift+Insert only. The buffer is read back over gvim's own client-server link.
TEST_F(DesktopApplication, RealGvimInInsertModeReceivesEveryDictation) {
    const QString name = "PARLOTEST" + QString::number(QCoreApplication::applicationPid());
    application.start("gvim", {"-f", "-N", "-n", "-i", "NONE", "--servername", name, "-c", "startinsert"});
    ASSERT_TRUE(application.waitForStarted(5000)) << "gvim is not installed";
    focusWindowOf("gvim");
    const auto buffer = [&] {
        QProcess ask;
        ask.start("gvim", {"--servername", name, "--remote-expr", "join(getline(1, '$'), '\\n')"});
        ask.waitForFinished(5000);
        return ask.readAllStandardOutput().trimmed().toStdString();
    };
    ASSERT_TRUE(pumpUntil([&] { return buffer().empty() && application.state() == QProcess::Running; }, 10000));

    const std::string sent = dictate(5, "Into gvim");
    std::string expected = sent;
    while (!expected.empty() && expected.back() == ' ') expected.pop_back();
    EXPECT_TRUE(pumpUntil([&] { return buffer() == expected; }, 5000)) << buffer();
}

TEST(DesktopTerminal, ClassNames) {
    for (const char* name : {"xterm", "XTerm", "Gnome-terminal", "konsole", "Alacritty", "kitty"})
        EXPECT_TRUE(TerminalEmulators::isTerminalClass(name)) << name;
    for (const char* name : {"", "firefox", "xtermx", "code", "Gedit"})
        EXPECT_FALSE(TerminalEmulators::isTerminalClass(name)) << name;
    for (const char* name : {"XTerm", "UXTerm", "URxvt", "rxvt", "Emacs", "gvim"})
        EXPECT_TRUE(TerminalEmulators::pastesWithShiftInsert(name)) << name;
    for (const char* name : {"gnome-terminal", "konsole", "kitty", "emacsclient-x", "firefox"})
        EXPECT_FALSE(TerminalEmulators::pastesWithShiftInsert(name)) << name;
    // Wayland app_ids, given as both names: the plain ones and reverse-domain desktop entry names.
    const std::pair<const char*, PasteShortcut> applications[] = {
        {"foot", PasteShortcut::controlShiftV},         {"org.kde.konsole", PasteShortcut::controlShiftV},
        {"org.gnome.Terminal", PasteShortcut::controlShiftV}, {"emacs", PasteShortcut::shiftInsert},
        {"org.gnome.TextEditor", PasteShortcut::controlV},    {"", PasteShortcut::controlV}};
    for (const auto& [application, shortcut] : applications)
        EXPECT_EQ(TerminalEmulators::pasteShortcutFor(application, application), shortcut) << application;
}

// What follows a paste waits for the pasting application's request, which another client makes
// here, or for the bound when none comes.
TEST(DesktopPasteboardOwnership, FollowUpWaitsForTheFetchOrTheBound) {
    PARLO_REQUIRE_TEST_ENV();
    const auto owner = ownership();
    QGuiApplication::clipboard()->setText("fetched by xclip");
    std::optional<bool> serving;
    owner->whenServing("fetched by xclip", false, [&](bool answer) { serving = answer; });
    ASSERT_TRUE(pumpUntil([&] { return serving.has_value(); }, 10000));
    ASSERT_TRUE(*serving);

    struct Case {
        double boundSeconds;
        bool fetched;
    };
    for (const auto& [bound, fetched] : {Case{600, true}, Case{1, false}}) {
        SCOPED_TRACE(fetched ? "fetched" : "never fetched");
        bool followed = false;
        std::optional<bool> answer;
        owner->whenFetched(bound, [&](bool wasFetched) {
            followed = true;
            answer = wasFetched;
        });
        pumpFor(fetched ? 500 : 100);
        EXPECT_FALSE(followed);
        if (fetched) {
            QProcess xclip;
            xclip.start("xclip", {"-selection", "clipboard", "-o"});
            ASSERT_TRUE(pumpUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10000));
            EXPECT_EQ(xclip.readAllStandardOutput(), "fetched by xclip");
        }
        EXPECT_TRUE(pumpUntil([&] { return followed; }, 10000));
        EXPECT_EQ(answer, fetched);
    }
}

TEST(DesktopKeyboard, TheKeyThatTypesVFollowsTheLayout) {
    PARLO_REQUIRE_TEST_ENV();
    const auto layout = std::make_shared<X11KeyboardLayout>();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const KeyCode standardV = XKeysymToKeycode(display, XK_v);
    ASSERT_NE(standardV, 0);
    EXPECT_EQ(TextInserter::resolveKeyCode(layout, "v"), standardV);

    // Swap v with the key next to it (a layout where "v" sits elsewhere), then put it back.
    const KeyCode other = standardV + 1;
    int perKey = 0;
    KeySym* saved = XGetKeyboardMapping(display, standardV, 2, &perKey);
    std::vector<KeySym> swapped(saved, saved + 2 * perKey);
    std::swap_ranges(swapped.begin(), swapped.begin() + perKey, swapped.begin() + perKey);
    XChangeKeyboardMapping(display, standardV, perKey, swapped.data(), 2);
    XSync(display, False);
    pumpFor(100);
    EXPECT_EQ(TextInserter::resolveKeyCode(layout, "v"), other);
    EXPECT_EQ(TextInserter(DesktopServices{.keyboardLayout = layout}).pasteKeyCode(), other);
    XChangeKeyboardMapping(display, standardV, perKey, saved, 2);
    XSync(display, False);
    XFree(saved);
    XCloseDisplay(display);
}

// Sets an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) saved_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> saved_;
};

TEST(DesktopPermissions, MicrophoneFollowsTheSoundServer) {
    PARLO_REQUIRE_TEST_ENV();
    const auto services = std::make_shared<LinuxPermissionServices>();
    testing::internal::CaptureStdout();
    Permissions::ensureMicrophone(services);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Microphone: granted\n");
    {
        test::TempHome home;
        ScopedEnv server("PULSE_SERVER", "unix:" + (home.path() / "no-server").string());
        EXPECT_FALSE(LinuxPermissionServices::soundServerAcceptsRecording());
        testing::internal::CaptureStdout();
        Permissions::ensureMicrophone(services);
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "Microphone: denied — grant in your desktop's settings → Privacy → Microphone\n");
    }
}

TEST(DesktopPermissions, AccessibilityMeansAnX11DisplayWithInputExtensions) {
    PARLO_REQUIRE_TEST_ENV();
    LinuxPermissionServices services;
    EXPECT_TRUE(services.isAccessibilityTrusted());
    {
        ScopedEnv display("DISPLAY", ":4999");
        EXPECT_FALSE(services.isAccessibilityTrusted());
    }
    EXPECT_FALSE(Permissions::resetAccessibility(std::make_shared<LinuxPermissionServices>()));
}

TEST(DesktopPermissions, SettingsOpenThroughXdgOpenWithoutAShell) {
    test::TempHome home;
    const auto bin = home.path() / "bin";
    std::filesystem::create_directories(bin);
    const auto log = home.path() / "opened";
    {
        std::ofstream script(bin / "xdg-open");
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log.string()
               << "'\n";
    }
    std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
    ScopedEnv path("PATH", bin.string() + ":" + std::getenv("PATH"));

    const std::string url = "file:///tmp/a b;touch " + (home.path() / "injected").string() + "'$(id)";
    LinuxPermissionServices services(url);
    Permissions::openAccessibilitySettings(std::make_shared<LinuxPermissionServices>(url));
    EXPECT_TRUE(pumpUntil([&] { return std::filesystem::exists(log); }, 5000));
    pumpFor(100);
    std::ifstream in(log);
    std::string line;
    std::vector<std::string> arguments;
    while (std::getline(in, line)) arguments.push_back(line);
    EXPECT_EQ(arguments, std::vector<std::string>{url});
    EXPECT_FALSE(std::filesystem::exists(home.path() / "injected"));
    EXPECT_FALSE(services.openURL("--help"));
    EXPECT_FALSE(services.openURL(""));
}

}  // namespace
}  // namespace parlo

int main(int argc, char** argv) {
    // Outside the private desktop the tests skip, but Qt still needs a platform to start.
    if (!std::getenv("PARLO_TEST_ENV")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
