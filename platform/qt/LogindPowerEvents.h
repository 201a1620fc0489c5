#pragma once

#include <QDBusConnection>
#include <QObject>

#include <map>

#include "ports/PowerEvents.h"

namespace parlo {

// Sleep and wake from the login manager's PrepareForSleep signal on the system bus (true: about to
// sleep, false: woken). Only the login manager's own connection is listened to. Without a bus the
// observers are kept and never called. Create on the main thread: handlers run there.
//
// While awake it holds a sleep delay lock from the login manager, so the system waits (up to the
// manager's own limit) until the sleep observers have released the microphone and dropped a cut
// recording; the lock is let go once they have run and taken again on wake. Without a login
// manager there is no lock and nothing is said.
class LogindPowerEvents : public QObject, public PowerEvents {
    Q_OBJECT
public:
    explicit LogindPowerEvents(QObject* parent = nullptr);
    // Listens on `bus` instead of the system bus.
    explicit LogindPowerEvents(QDBusConnection bus, QObject* parent = nullptr);
    ~LogindPowerEvents() override;

    Token addObserver(Event event, std::function<void()> handler) override;
    void removeObserver(Token token) override;

    // Whether the signal is being listened to at all.
    bool isListening() const { return listening_; }
    // Whether a sleep delay lock is held now.
    bool holdsSleepDelay() const { return delayLock_ >= 0; }

private slots:
    void prepareForSleep(bool start);

private:
    void takeSleepDelay();
    void releaseSleepDelay();

    struct Observer {
        Event event;
        std::function<void()> handler;
    };

    QDBusConnection bus_;
    bool listening_ = false;
    bool asleep_ = false;
    bool delayRequested_ = false;
    int delayLock_ = -1;  // the login manager's file descriptor: closing it lets the system sleep
    Token nextToken_ = 1;
    std::map<Token, Observer> observers_;
};

}  // namespace parlo
