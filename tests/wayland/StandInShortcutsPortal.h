#pragma once

// The desktop's GlobalShortcuts portal stood in for on a bus of the test's own, for what the
// desktops at hand cannot show.
#include "support/DesktopPump.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <string>
#include <vector>

namespace parlo::test {

// The stand-in portal (stand_in_shortcuts_portal.py), driven over its standard input.
class StandInShortcutsPortal {
public:
    StandInShortcutsPortal(const std::string& busAddress, int version) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("DBUS_SESSION_BUS_ADDRESS", QString::fromStdString(busAddress));
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start("/usr/bin/python3", {PARLO_STAND_IN_SHORTCUTS_PORTAL, QString::number(version)});
        ready_ = waitFor("ready");
    }
    ~StandInShortcutsPortal() { quit(); }
    bool ready() const { return ready_; }
    void send(const QString& command) {
        process_.write((command + "\n").toUtf8());
        waitFor("done " + command.section(' ', 0, 0));
    }
    // Waits for a line the portal printed since the last wait that starts with `prefix`.
    bool waitFor(const QString& prefix, int timeoutMs = 20000) {
        bool found = false;
        pumpUntil(
            [&] {
                while (!found && process_.canReadLine()) {
                    const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                    lines_.push_back(line);
                    found = line.startsWith(prefix);
                }
                return found || process_.state() == QProcess::NotRunning;
            },
            timeoutMs);
        return found;
    }
    bool saw(const QString& prefix) {
        waitFor("\x01", 0);
        for (const QString& line : lines_)
            if (line.startsWith(prefix)) return true;
        return false;
    }
    void quit() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.write("quit\n");
        if (!process_.waitForFinished(10000)) process_.kill();
        process_.waitForFinished(2000);
    }

private:
    QProcess process_;
    std::vector<QString> lines_;
    bool ready_ = false;
};

}  // namespace parlo::test
