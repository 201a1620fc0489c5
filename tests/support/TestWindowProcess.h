#pragma once

#include "support/DesktopPump.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <map>

namespace parlo::test {

// The test window program (a line edit and a button, driven over stdin) in its own process, with
// accessibility on. Every request pumps this process's event loop while waiting, because the
// window may be reading a clipboard this process owns.
class TestWindowProcess {
public:
    // `extra` overrides the environment (QT_QPA_PLATFORM=wayland for a window on a compositor).
    TestWindowProcess(const QString& program, const QStringList& arguments = {},
                      const QProcessEnvironment& extra = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        environment.insert("QT_QPA_PLATFORM", "xcb");
        environment.insert(extra);
        process_.setProcessEnvironment(environment);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(program, arguments);
        started_ = process_.waitForStarted(5000) && readLine() == "ready";
    }
    ~TestWindowProcess() {
        process_.closeWriteChannel();
        if (!pumpUntil([&] { return process_.state() == QProcess::NotRunning; }, 5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    TestWindowProcess(const TestWindowProcess&) = delete;
    TestWindowProcess& operator=(const TestWindowProcess&) = delete;

    bool started() const { return started_; }

    QString request(const QString& command) {
        process_.write((command + "\n").toUtf8());
        return readLine();
    }
    // The clipboard as this window reads it: format → hex of the data.
    std::map<QString, QString> clipboard() {
        std::map<QString, QString> formats;
        process_.write("formats\n");
        for (QString line = readLine(); line.startsWith("clip:"); line = readLine()) {
            const auto equals = line.indexOf('=');
            formats[line.mid(5, equals - 5)] = line.mid(equals + 1);
        }
        return formats;
    }
    QString field() { return request("field").mid(6); }

    // The field's first text after its last "clear", stamped by the window itself: no polling
    // shares the figure. Empty text when none came within `timeoutMilliseconds`.
    struct Change {
        long long changed = 0;  // CLOCK_MONOTONIC nanoseconds
        long long keyArrived = 0;
        long long keyStamped = 0;  // by the display server (or the keys' sender); 0 when its clock is not this one
        QString text;
    };
    Change awaitChange(int timeoutMilliseconds) {
        process_.write("changed\n");
        const QString line = readLine(timeoutMilliseconds);
        Change change;
        if (!line.startsWith("changed:")) return change;
        const QStringList parts = line.mid(8).split(' ');
        if (parts.size() < 4) return change;
        change.changed = parts[0].toLongLong();
        change.keyArrived = parts[1].toLongLong();
        change.keyStamped = parts[2].toLongLong();
        change.text = parts.mid(3).join(' ');
        return change;
    }

private:
    QString readLine(int timeoutMilliseconds = 10000) {
        pumpUntil([&] { return process_.canReadLine() || process_.state() == QProcess::NotRunning; },
                  timeoutMilliseconds);
        return QString::fromUtf8(process_.readLine()).trimmed();
    }

    QProcess process_;
    bool started_ = false;
};

}  // namespace parlo::test
