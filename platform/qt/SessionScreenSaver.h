#pragma once

#include <QDBusConnection>

#include <optional>

namespace parlo {

// The session's screen saver, asked over the session bus whether it is active. No service, or one
// that does not answer within a quarter second, means no screen saver to lock anything. Once the
// bus itself is gone this says so on standard error a single time and answers false from then on;
// the keyboard grab still tells a locked screen. Main thread.
class SessionScreenSaver {
public:
    SessionScreenSaver();
    explicit SessionScreenSaver(QDBusConnection bus);

    bool isActive() { return activeIfKnown().value_or(false); }
    // Absent when no screen saver answers.
    std::optional<bool> activeIfKnown();

private:
    QDBusConnection bus_;
    bool toldBusGone_ = false;
};

}  // namespace parlo
