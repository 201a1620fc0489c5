// A first launch as a new user has it, on the private desktop: `parlo start` without a completed
// welcome opens the welcome window, the keyboard steps through it, a dictation with the stand-in
// engine lands in its try-it field, and "Done" completes the welcome and turns on start at login.
#include "support/InstalledParlo.h"
#include "support/SpeechPlayer.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <utility>
#include <sstream>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::pumpFor;
using test::pumpUntil;


std::string read(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class WelcomeEndToEnd : public testing::Test {
protected:
    void SetUp() override {
        PARLO_REQUIRE_TEST_ENV();
        test::InstalledParlo::placeTestModels(home.path());
        display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
    }
    void TearDown() override {
        if (display) XCloseDisplay(display);
    }

    void key(KeySym symbol, bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, symbol), down ? True : False, CurrentTime);
        XSync(display, False);
    }
    void tap(KeySym symbol) {
        key(symbol, true);
        key(symbol, false);
        pumpFor(400);
    }

    // The top-level window that has the keyboard focus, when it belongs to the process.
    Window focusedWindowOf(qint64 pid) {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", True);
        for (Window window = focus; window && window != PointerRoot && pidAtom != None;) {
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                                   &data) == Success && data) {
                const long owner = count ? *reinterpret_cast<long*>(data) : 0;
                XFree(data);
                if (count) return owner == pid ? window : 0;
            }
            Window root = 0, parent = 0;
            Window* children = nullptr;
            unsigned int childCount = 0;
            if (!XQueryTree(display, window, &root, &parent, &children, &childCount)) return 0;
            if (children) XFree(children);
            if (parent == root) return 0;
            window = parent;
        }
        return 0;
    }
    bool focusIsIn(qint64 pid) { return focusedWindowOf(pid) != 0; }

    // The title as older window managers and tools read it (WM_NAME) and as newer ones do.
    std::pair<std::string, std::string> titlesOf(Window window) {
        std::pair<std::string, std::string> titles;
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) titles.first = name;
        if (name) XFree(name);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_NAME", False), 0, 256, False,
                               XInternAtom(display, "UTF8_STRING", False), &type, &format, &count, &after,
                               &data) == Success && data)
            titles.second.assign(reinterpret_cast<const char*>(data), count);
        if (data) XFree(data);
        return titles;
    }

    test::TempHome home;
    Display* display = nullptr;
};

TEST_F(WelcomeEndToEnd, FirstLaunchLeadsThroughTheWelcomeToADictationInItsTryField) {
    test::InstalledParlo parlo(home.path() / "install", PARLO_EXECUTABLE, PARLO_STAND_IN_ENGINE);
    ASSERT_EQ(parlo.command({"set-hotkey", "f5"}), 0);
    ASSERT_EQ(parlo.command({"set-model", "tiny.en"}), 0);
    ASSERT_TRUE(parlo.start());

    // The welcome window opens with the focus, and nothing listens yet.
    ASSERT_TRUE(pumpUntil([&] { return focusIsIn(parlo.processId()); }, 15000))
        << parlo.out().toStdString() << parlo.err().toStdString();
    EXPECT_FALSE(parlo.out().contains("Ready."));
    EXPECT_EQ(titlesOf(focusedWindowOf(parlo.processId())), std::make_pair(std::string("Parlo"), std::string("Parlo")));

    tap(XK_Return);  // "Get Started": the microphone and input access are there, so the shortcut step
    ASSERT_TRUE(parlo.waitForLine("Ready.")) << "both permissions reached the application\n"
                                             << parlo.out().toStdString() << parlo.err().toStdString();
    tap(XK_Return);  // "Continue": the try-it step, its box focused

    // Hold the hotkey and speak; the text passes through the clipboard into the box.
    QClipboard* clipboard = QGuiApplication::clipboard();
    {
        test::SpeechPlayer speech;
        key(XK_F5, true);
        pumpFor(3000);
        key(XK_F5, false);
    }
    EXPECT_TRUE(pumpUntil([&] { return clipboard->text() == "Hello world"; }, 15000))
        << parlo.out().toStdString() << parlo.err().toStdString();
    pumpFor(500);

    tap(XK_Tab);     // from the box to "Done", which only text in the box enables
    tap(XK_Return);  // "Done"
    const fs::path conf = home.path() / ".config" / "Parlo" / "Parlo.conf";
    EXPECT_TRUE(pumpUntil([&] { return read(conf).find("welcomeCompleted=true") != std::string::npos; }, 5000))
        << "the dictation did not land in the box, so Done stayed disabled\n" << read(conf) << parlo.out().toStdString();
    const std::string entry = read(home.path() / ".config" / "autostart" / "parlo.desktop");
    EXPECT_NE(entry.find("Exec=\"" + parlo.executable().string() + "\" start\n"), std::string::npos) << entry;
    EXPECT_TRUE(pumpUntil([&] { return !focusIsIn(parlo.processId()); }, 3000)) << "the welcome window closed";

    parlo.signal(SIGTERM);
    EXPECT_EQ(parlo.waitForExit(), 0);
}

}  // namespace
}  // namespace parlo

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
