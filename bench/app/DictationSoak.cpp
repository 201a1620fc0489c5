// Many dictations in a row against the real application with the stand-in engine, to see what a
// long day costs: resident memory after a warm-up of 25 dictations and at the end, threads and
// open files, and whether every text landed exactly once. Not a timed test: run it by hand inside
// scripts/test-env.sh, `dictation_soak [count]` (300 by default). With PARLO_SOAK_WRAPPER set
// (say "heaptrack -o /tmp/parlo-soak") Parlo runs under that command, for finding what grows;
// PARLO_SOAK_EXECUTABLE runs another build of parlo, for a before and after; with
// PARLO_SOAK_CLIPBOARD_MB=20 the clipboard holds an image of that size before the first dictation,
// which every dictation then saves and restores.
#include "support/InstalledParlo.h"
#include "support/TempHome.h"
#include "support/TestWindowProcess.h"

#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace parlo {
namespace {

namespace fs = std::filesystem;

struct Footprint {
    double rssMegabytes = 0;
    int threads = 0;
    int files = 0;

    static Footprint of(qint64 pid) {
        Footprint footprint;
        const fs::path process = "/proc/" + std::to_string(pid);
        std::ifstream status(process / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmRSS:", 0) == 0) footprint.rssMegabytes = std::stod(line.substr(6)) / 1024.0;
            if (line.rfind("Threads:", 0) == 0) footprint.threads = std::stoi(line.substr(8));
        }
        std::error_code ignored;
        for (auto it = fs::directory_iterator(process / "fd", ignored); it != fs::directory_iterator(); ++it)
            ++footprint.files;
        return footprint;
    }
};

// The running process to measure: Parlo itself, or the child of the wrapper that runs it.
qint64 measuredProcess(qint64 started) {
    std::ifstream children("/proc/" + std::to_string(started) + "/task/" + std::to_string(started) + "/children");
    qint64 child = 0;
    while (children >> child) {
        std::ifstream name("/proc/" + std::to_string(child) + "/comm");
        std::string comm;
        name >> comm;
        if (comm.rfind("parlo", 0) == 0) return child;
        if (const qint64 deeper = measuredProcess(child); deeper != child) return deeper;
    }
    return started;
}

void print(const char* when, const Footprint& footprint) {
    std::printf("%-22s RSS %7.1f MB  threads %3d  open files %3d\n", when, footprint.rssMegabytes, footprint.threads,
                footprint.files);
    std::fflush(stdout);
}

int soak(int count) {
    test::TempHome home;
    test::InstalledParlo::markWelcomeCompleted(home.path());
    test::InstalledParlo::placeTestModels(home.path());
    const char* other = std::getenv("PARLO_SOAK_EXECUTABLE");
    test::InstalledParlo parlo(home.path() / "install", other && *other ? other : PARLO_EXECUTABLE,
                               PARLO_STAND_IN_ENGINE);
    parlo.command({"set-hotkey", "f5"});
    parlo.command({"set-model", "tiny.en"});
    if (const char* wrapper = std::getenv("PARLO_SOAK_WRAPPER"); wrapper && *wrapper) {
        const fs::path real = parlo.executable().string() + ".real";
        fs::rename(parlo.executable(), real);
        std::ofstream(parlo.executable()) << "#!/bin/sh\nexec " << wrapper << " " << real << " \"$@\"\n";
        fs::permissions(parlo.executable(), fs::perms::owner_all);
    }
    {
        // A steady tone holds no speech: without this the engine would never be run.
        const fs::path file = home.path() / ".local/share/Parlo/config.json";
        std::ifstream in(file);
        std::string json((std::istreambuf_iterator<char>(in)), {});
        json.insert(json.find('{') + 1, "\"phantomFilter\": false,");
        std::ofstream(file) << json;
    }
    // The sine source delivers in real time like a microphone, so every take has sound in it.
    QProcess::execute("pactl", {"set-default-source", "sine"});
    test::TestWindowProcess window(PARLO_INSERTION_WINDOW);
    window.request("focus field");
    if (!parlo.start() || !parlo.waitForLine("Ready.", 60000)) {
        std::fprintf(stderr, "Parlo did not start\n%s%s", qPrintable(parlo.out()), qPrintable(parlo.err()));
        return 1;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 1;
    const auto key = [&](bool down) {
        XTestFakeKeyEvent(display, XKeysymToKeycode(display, XK_F5), down ? True : False, CurrentTime);
        XSync(display, False);
    };
    qint64 pid = 0;
    print("started", Footprint::of(pid = measuredProcess(parlo.processId())));
    if (const char* megabytes = std::getenv("PARLO_SOAK_CLIPBOARD_MB"); megabytes && std::atoi(megabytes) > 0) {
        const fs::path image = home.path() / "clipboard.png";
        std::ofstream out(image, std::ios::binary);
        std::string block(1 << 20, '\0');
        for (int i = 0; i < std::atoi(megabytes); ++i) {
            for (char& byte : block) byte = static_cast<char>(std::rand());
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        out.close();
        // xclip serves the image from the background until Parlo takes the clipboard over.
        QProcess::execute("xclip", {"-selection", "clipboard", "-t", "image/png", "-i", QString::fromStdString(image.string())});
    }
    int landed = 0;
    Footprint warm;
    for (int i = 1; i <= count; ++i) {
        window.request("clear");
        key(true);
        test::pumpFor(400);
        key(false);
        // Exactly one text: arriving, then still alone after the clipboard restore.
        if (test::pumpUntil([&] { return window.field() == "Hello world"; }, 15000)) {
            test::pumpFor(1200);
            if (window.field() == "Hello world") ++landed;
        }
        if (i == 1) print("after 1 dictation", Footprint::of(pid));
        if (i == 25) print("after 25 dictations", warm = Footprint::of(pid));
        if (i % 50 == 0 && i != count) print(("after " + std::to_string(i)).c_str(), Footprint::of(pid));
    }
    const Footprint end = Footprint::of(pid);
    print(("after " + std::to_string(count) + " dictations").c_str(), end);
    std::printf("texts landed exactly once: %d of %d\n", landed, count);
    if (count > 25)
        std::printf("growth after the first 25: %.2f MB (%.1f KB per dictation)\n", end.rssMegabytes - warm.rssMegabytes,
                    (end.rssMegabytes - warm.rssMegabytes) * 1024.0 / (count - 25));
    XCloseDisplay(display);
    parlo.signal(SIGTERM);
    parlo.waitForExit(20000);
    return landed == count ? 0 : 1;
}

}  // namespace
}  // namespace parlo

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 300;
    return parlo::soak(count > 0 ? count : 300);
}
