#include "LogindPowerEvents.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>

#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace parlo {

namespace {

const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForSleep");

}  // namespace

LogindPowerEvents::LogindPowerEvents(QObject* parent) : LogindPowerEvents(QDBusConnection::systemBus(), parent) {}

LogindPowerEvents::LogindPowerEvents(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
    if (bus_.isConnected())
        listening_ = bus_.connect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
    takeSleepDelay();
}

LogindPowerEvents::~LogindPowerEvents() {
    if (listening_) bus_.disconnect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
    releaseSleepDelay();
}

void LogindPowerEvents::takeSleepDelay() {
    if (!listening_ || delayRequested_ || delayLock_ >= 0) return;
    auto call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Parlo")
         << QStringLiteral("Releasing the microphone and discarding an unfinished recording") << QStringLiteral("delay");
    // Asked without waiting: a slow or missing login manager must not hold the main thread.
    delayRequested_ = true;
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        delayRequested_ = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *finished;
        // An error means no login manager (or one that refuses): sleep then simply is not delayed.
        // A lock granted after sleep began is of no use; the reply's own copy closes with it.
        if (reply.isError() || asleep_ || !reply.value().isValid()) return;
        delayLock_ = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    });
}

void LogindPowerEvents::releaseSleepDelay() {
    if (delayLock_ < 0) return;
    ::close(delayLock_);
    delayLock_ = -1;
}

PowerEvents::Token LogindPowerEvents::addObserver(Event event, std::function<void()> handler) {
    const Token token = nextToken_++;
    observers_.emplace(token, Observer{event, std::move(handler)});
    return token;
}

void LogindPowerEvents::removeObserver(Token token) { observers_.erase(token); }

void LogindPowerEvents::prepareForSleep(bool start) {
    const Event event = start ? Event::willSleep : Event::didWake;
    asleep_ = start;
    if (!start) takeSleepDelay();
    // A handler may add or remove observers; each one registered now is asked once, unless removed.
    std::vector<Token> tokens;
    for (const auto& [token, observer] : observers_)
        if (observer.event == event) tokens.push_back(token);
    for (Token token : tokens) {
        const auto it = observers_.find(token);
        if (it == observers_.end()) continue;
        auto handler = it->second.handler;
        handler();
    }
    // The observers have done what must happen before sleep: the system may go now.
    if (start) releaseSleepDelay();
}

}  // namespace parlo
