#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <atomic>
#include <deque>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

namespace parlo {

// A keyboard session of the RemoteDesktop portal (org.freedesktop.portal.RemoteDesktop), the one
// way GNOME and KDE let an application press keys in other windows. Starting it may show the
// desktop's consent dialog, so it is started when listening starts and kept: re-created at once
// when the desktop closes it or the portal restarts, never asked for in the middle of a paste.
//
// Where the portal has version 2 the consent is kept across runs: the session asks to persist
// until revoked, and the single-use restore token each Start hands back replaces the one on disk
// (0600). A token the portal refuses is dropped and the consent asked for once more. Where the
// portal has a Clipboard interface and the clipboard is wanted, it is asked for with the keyboard,
// before Start, and Start says whether the desktop gave it. Main thread.
class PortalRemoteDesktop : public QObject {
    Q_OBJECT
public:
    static constexpr const char* interfaceName = "org.freedesktop.portal.RemoteDesktop";
    static constexpr const char* clipboardInterface = "org.freedesktop.portal.Clipboard";

    enum class State {
        idle,         // not asked yet, or closed and about to be asked again
        starting,     // waiting for the portal, maybe for the user's answer
        ready,        // keys can be sent
        declined,     // the user refused or dismissed the dialog
        unavailable,  // no portal, or it refused the keyboard
    };

    // `tokenFile` keeps the restore token; empty: never kept.
    PortalRemoteDesktop(QDBusConnection bus, std::filesystem::path tokenFile, QObject* parent = nullptr);
    ~PortalRemoteDesktop() override;

    // Starts the session unless it is ready or starting; `answered` runs once when this start has
    // an outcome (at once when nothing needs doing).
    void start(std::function<void(State)> answered = {});
    // Asks for the desktop's clipboard on the sessions started from now on, where the portal has one.
    void wantClipboard() { clipboardWanted_ = true; }
    // Whether the ready session carries the clipboard (Start said so).
    bool clipboardEnabled() const { return isReady() && clipboardEnabled_.load(); }
    // Runs on every change of state.
    void setStateChanged(std::function<void(State)> changed) { stateChanged_ = std::move(changed); }

    State state() const { return state_.load(); }
    // Whether keys can be sent now; any thread.
    bool isReady() const { return state_.load() == State::ready; }
    // The portal's interface version, once asked (0 before).
    uint version() const { return version_; }
    const QString& sessionHandle() const { return session_; }
    const QDBusConnection& bus() const { return bus_; }

    // Presses (or releases) the key producing `keysym` in the desktop's keymap; keysyms the keymap
    // lacks are dropped by the desktop. False when the session is not ready.
    bool notifyKeysym(int keysym, bool pressed);

private slots:
    void closed(const QVariantMap& details);
    void portalGone();

private:
    void setState(State state);
    void createSession();
    void selectDevices(bool withToken);
    void requestClipboard(bool withToken);
    void startSession(bool withToken);
    void started(uint response, const QVariantMap& results, bool withToken);
    void dropSession();
    void readVersion();
    void answer(State state);
    void sendNextKey();
    QString storedToken() const;
    void storeToken(const QString& token) const;

    QDBusConnection bus_;
    std::filesystem::path tokenFile_;
    std::atomic<State> state_{State::idle};  // read by the route report from any thread
    uint version_ = 0;
    bool clipboardWanted_ = false;
    std::atomic<bool> clipboardEnabled_{false};  // read by the route report from any thread
    QString session_;
    std::vector<std::function<void(State)>> waiting_;
    std::deque<std::pair<int, bool>> keys_;  // waiting to be sent, the first one under way
    std::function<void(State)> stateChanged_;
    quint64 attempt_ = 0;  // a later start makes an earlier one's answers stale
};

}  // namespace parlo
