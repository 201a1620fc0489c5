#pragma once

#include <QDBusConnection>
#include <QObject>

#include <map>

#include "platform/PowerEvents.h"

namespace parlo {

// Sleep and wake from the login manager's PrepareForSleep signal on the system bus (true: about to
// sleep, false: woken). Only the login manager's own connection is listened to. Without a bus the
// observers are kept and never called. Create on the main thread: handlers run there.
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

private slots:
    void prepareForSleep(bool start);

private:
    struct Observer {
        Event event;
        std::function<void()> handler;
    };

    QDBusConnection bus_;
    bool listening_ = false;
    Token nextToken_ = 1;
    std::map<Token, Observer> observers_;
};

}  // namespace parlo
