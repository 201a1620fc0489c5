#pragma once

#include <QDBusConnection>
#include <QObject>

#include <functional>
#include <string>

namespace parlo {

// The object the running application exports on the session bus (PushToTalkBus) for `parlo ptt`:
// Press, Release and Toggle, each answered once the hotkey logic has seen it. The session bus is
// the user's own, so no other user can reach it. Main thread.
class PushToTalkBusService : public QObject {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> press;
        std::function<void()> release;
        std::function<void()> toggle;
        // The key that fires now and its route, or what is missing; empty when there is nothing to say.
        std::function<std::string()> hotkeyRoute;
        // How the text reaches the focused application now, or what is missing (a consent the
        // desktop still asks for, or refused); empty when there is nothing to say.
        std::function<std::string()> pasteRoute;
    };

    explicit PushToTalkBusService(Actions actions, QDBusConnection bus = QDBusConnection::sessionBus());
    ~PushToTalkBusService() override;

    // False without a session bus, or when another object holds the path.
    bool isExported() const { return exported_; }

public slots:
    Q_SCRIPTABLE void Press();
    Q_SCRIPTABLE void Release();
    Q_SCRIPTABLE void Toggle();
    Q_SCRIPTABLE QString HotkeyRoute();
    Q_SCRIPTABLE QString PasteRoute();

private:
    Actions actions_;
    QDBusConnection bus_;
    bool exported_ = false;
};

}  // namespace parlo
