#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ports/KeyEventMonitor.h"
#include "wayland/PushToTalkKeyMonitor.h"

class QDBusMessage;
class QDBusServiceWatcher;

namespace parlo {

// The hotkey as the desktop's GlobalShortcuts portal reports it: one shortcut, push-to-talk,
// registered with the configured hotkey as its preferred trigger; the desktop decides the trigger.
// Activated is the key going down (repeats while held are dropped), Deactivated the key coming up;
// both reach the hotkey logic as the configured hotkey's own key events, like `parlo ptt`.
//
// Any refusal (a non-zero response, an error, no portal) leaves the route unavailable, so the
// others serve. A portal that goes away takes its session with it: a key held then counts as
// released, and the session is made again as soon as the portal is back. Main thread.
class GlobalShortcutsKeyMonitor : public QObject, public KeyEventMonitor {
    Q_OBJECT

public:
    static constexpr const char* shortcutId = "push-to-talk";
    enum class State {
        starting,     // asking the portal
        bound,        // the desktop assigned a trigger
        noTrigger,    // registered, but the desktop has no key for it (yet)
        unavailable,  // no portal, or it refused
    };
    struct Status {
        State state = State::starting;
        std::string trigger;  // the desktop's own words for the assigned trigger, when bound
        std::string reason;   // why unavailable
    };

    explicit GlobalShortcutsKeyMonitor(QDBusConnection bus = QDBusConnection::sessionBus());
    ~GlobalShortcutsKeyMonitor() override;

    // Makes the session unless one exists or is being made; the first monitor added starts it too.
    // `offered` is the preferred trigger's hotkey until a hotkey monitor names one.
    void start(std::optional<PushToTalkKeyMonitor::Hotkey> offered = std::nullopt);
    const Status& status() const { return status_; }
    // The hotkey the shortcut stands for: the first hotkey monitored; absent before any.
    std::optional<PushToTalkKeyMonitor::Hotkey> hotkey() const { return keys_.hotkey(); }
    // Called on the main thread whenever status() changes.
    void setStatusChanged(std::function<void()> changed) { statusChanged_ = std::move(changed); }
    // The interface's version; 0 until the portal answered.
    unsigned version() const { return version_; }
    // Opens the desktop's own settings for this shortcut (portal version 2). False when it cannot.
    bool configure();

    std::optional<Token> addGlobalMonitor(std::uint64_t eventMask, GlobalHandler handler) override;
    // The first hotkey monitored is the one the shortcut stands for: its preferred trigger when the
    // session is made, and the keys reported at each press.
    std::optional<Token> addHotkeyMonitor(std::uint16_t keyCode, std::uint64_t modifierFlags, std::uint64_t eventMask,
                                          GlobalHandler handler) override;
    void removeMonitor(Token token) override;

private slots:
    void activated(const QDBusMessage& message);
    void deactivated(const QDBusMessage& message);
    void shortcutsChanged(const QDBusMessage& message);
    void sessionClosed(const QDBusMessage& message);
    void portalGone();
    void portalBack();

private:
    void createSession();
    void sessionCreated(const QVariantMap& results);
    void bind();
    void takeShortcuts(const QVariant& shortcuts);
    void setStatus(State state, std::string trigger = {}, std::string reason = {});
    void dropSession();
    bool ours(const QDBusMessage& message) const;
    QVariant shortcutList() const;
    // One portal request, its options last; `done` gets the response and results once, on the main
    // thread, unless this monitor is gone by then.
    void ask(const QString& method, QVariantList arguments, std::function<void(unsigned, const QVariantMap&)> done);

    QDBusConnection bus_;
    PushToTalkKeyMonitor keys_;
    std::optional<PushToTalkKeyMonitor::Hotkey> offered_;
    Status status_;
    std::function<void()> statusChanged_;
    unsigned version_ = 0;
    QString session_;  // the session's object path, once made
    bool creating_ = false;
    QDBusServiceWatcher* watcher_ = nullptr;
};

}  // namespace parlo
