#pragma once

#include <QDBusConnection>

#include <optional>

namespace parlo {

// The login manager's word on whether this session is locked (its session's LockedHint, which
// lockers and desktops set), asked over the system bus with a quarter-second bound. Absent when
// there is no login manager or this process belongs to no session of it. Main thread.
class LogindLockedHint {
public:
    LogindLockedHint();
    explicit LogindLockedHint(QDBusConnection bus);

    std::optional<bool> isLocked();

private:
    QDBusConnection bus_;
};

}  // namespace parlo
