#include "LogindPowerEvents.h"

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
}

LogindPowerEvents::~LogindPowerEvents() {
    if (listening_) bus_.disconnect(kService, kPath, kInterface, kSignal, this, SLOT(prepareForSleep(bool)));
}

PowerEvents::Token LogindPowerEvents::addObserver(Event event, std::function<void()> handler) {
    const Token token = nextToken_++;
    observers_.emplace(token, Observer{event, std::move(handler)});
    return token;
}

void LogindPowerEvents::removeObserver(Token token) { observers_.erase(token); }

void LogindPowerEvents::prepareForSleep(bool start) {
    const Event event = start ? Event::willSleep : Event::didWake;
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
}

}  // namespace parlo
