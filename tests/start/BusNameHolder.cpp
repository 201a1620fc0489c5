// A stand-in for another running copy: owns a bus name on the session bus until it is stopped.
// Usage: bus_name_holder <name> quit|ignore   (ignore: SIGTERM does not end it)
// Prints "ready" once it owns the name, "refused" (and exits 3) when another connection does.
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <string>

#include "SessionBusApplications.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    if (std::string(argv[2]) == "ignore") std::signal(SIGTERM, SIG_IGN);
    QCoreApplication app(argc, argv);
    parlo::SessionBusApplications applications;
    if (!applications.claim(argv[1])) {
        std::puts("refused");
        return 3;
    }
    std::puts("ready");
    std::fflush(stdout);
    return app.exec();
}
