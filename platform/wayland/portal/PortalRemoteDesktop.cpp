#include "PortalRemoteDesktop.h"

#include "PortalRequest.h"
#include "text/PhaseTrace.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace parlo {

namespace {

const QString portalService = QLatin1String(PortalRequest::service);
const QString portalPath = QLatin1String(PortalRequest::path);
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
constexpr uint keyboardDevice = 1;
constexpr uint persistUntilRevoked = 2;
constexpr int shiftKeysym = 0xffe1;

QString freshSessionToken() {
    static quint64 serial = 0;
    return QStringLiteral("parlo_rd%1").arg(++serial);
}

}  // namespace

PortalRemoteDesktop::PortalRemoteDesktop(QDBusConnection bus, std::filesystem::path tokenFile, QObject* parent)
    : QObject(parent), bus_(std::move(bus)), tokenFile_(std::move(tokenFile)) {
    auto* watcher = new QDBusServiceWatcher(portalService, bus_,
                                            QDBusServiceWatcher::WatchForUnregistration |
                                                QDBusServiceWatcher::WatchForRegistration,
                                            this);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, this, &PortalRemoteDesktop::portalGone);
    // A portal back on the bus after it failed us: ask it again (declined stays declined).
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
        if (state_ == State::unavailable) start();
    });
}

PortalRemoteDesktop::~PortalRemoteDesktop() {
    ++attempt_;
    dropSession();
}

void PortalRemoteDesktop::setState(State state) {
    if (state_ == state) return;
    state_ = state;
    if (stateChanged_) stateChanged_(state);
}

void PortalRemoteDesktop::answer(State state) {
    setState(state);
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& answered : waiting)
        if (answered) answered(state);
}

void PortalRemoteDesktop::start(std::function<void(State)> answered) {
    if (state_ == State::ready) {
        if (answered) QTimer::singleShot(0, this, [answered] { answered(State::ready); });
        return;
    }
    waiting_.push_back(std::move(answered));
    if (state_ == State::starting) return;
    ++attempt_;
    setState(State::starting);
    readVersion();
}

void PortalRemoteDesktop::readVersion() {
    QDBusMessage get = QDBusMessage::createMethodCall(portalService, portalPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QLatin1String(interfaceName) << QStringLiteral("version");
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(get, 60000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, attempt = attempt_] {
        pending->deleteLater();
        if (attempt != attempt_) return;
        const QDBusPendingReply<QDBusVariant> reply = *pending;
        // No such interface: no portal serves it here.
        if (reply.isError()) return answer(State::unavailable);
        version_ = reply.value().variant().toUInt();
        createSession();
    });
}

void PortalRemoteDesktop::createSession() {
    QVariantMap options{{QStringLiteral("session_handle_token"), freshSessionToken()}};
    PortalRequest::call(bus_, QLatin1String(interfaceName), QStringLiteral("CreateSession"), {options},
                        [this, attempt = attempt_](uint response, const QVariantMap& results) {
                            if (attempt != attempt_) return;
                            if (response != PortalRequest::success) return answer(State::unavailable);
                            // A string, not an object path, for historical reasons.
                            session_ = results.value(QStringLiteral("session_handle")).toString();
                            if (session_.isEmpty()) return answer(State::unavailable);
                            bus_.connect(portalService, session_, sessionInterface, QStringLiteral("Closed"), this,
                                         SLOT(closed(QVariantMap)));
                            selectDevices(version_ >= 2 && !storedToken().isEmpty());
                        },
                        this);
}

void PortalRemoteDesktop::selectDevices(bool withToken) {
    QVariantMap options{{QStringLiteral("types"), keyboardDevice}};
    if (version_ >= 2) {
        options.insert(QStringLiteral("persist_mode"), persistUntilRevoked);
        if (withToken) options.insert(QStringLiteral("restore_token"), storedToken());
    }
    PortalRequest::call(bus_, QLatin1String(interfaceName), QStringLiteral("SelectDevices"),
                        {QVariant::fromValue(QDBusObjectPath(session_)), options},
                        [this, attempt = attempt_, withToken](uint response, const QVariantMap&) {
                            if (attempt != attempt_) return;
                            if (response != PortalRequest::success) {
                                dropSession();
                                return answer(response == PortalRequest::cancelled ? State::declined
                                                                                   : State::unavailable);
                            }
                            requestClipboard(withToken);
                        },
                        this);
}

void PortalRemoteDesktop::requestClipboard(bool withToken) {
    clipboardEnabled_ = false;
    if (!clipboardWanted_) return startSession(withToken);
    // Portals without the interface (older than the clipboard) start with the keyboard alone.
    QDBusMessage get = QDBusMessage::createMethodCall(portalService, portalPath,
                                                      QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << QLatin1String(clipboardInterface) << QStringLiteral("version");
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(get, 60000), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, withToken, attempt = attempt_] {
        pending->deleteLater();
        if (attempt != attempt_) return;
        if (pending->isError()) return startSession(withToken);
        QDBusMessage request = QDBusMessage::createMethodCall(portalService, portalPath,
                                                              QLatin1String(clipboardInterface),
                                                              QStringLiteral("RequestClipboard"));
        request << QVariant::fromValue(QDBusObjectPath(session_)) << QVariantMap{};
        auto* requested = new QDBusPendingCallWatcher(bus_.asyncCall(request, 60000), this);
        connect(requested, &QDBusPendingCallWatcher::finished, this, [this, requested, withToken, attempt] {
            requested->deleteLater();
            // Refused, the session still serves the keys; Start tells whether the clipboard came.
            if (attempt == attempt_) startSession(withToken);
        });
    });
}

void PortalRemoteDesktop::startSession(bool withToken) {
    PortalRequest::call(bus_, QLatin1String(interfaceName), QStringLiteral("Start"),
                        {QVariant::fromValue(QDBusObjectPath(session_)), QString(), QVariantMap{}},
                        [this, attempt = attempt_, withToken](uint response, const QVariantMap& results) {
                            if (attempt == attempt_) started(response, results, withToken);
                        },
                        this);
}

void PortalRemoteDesktop::started(uint response, const QVariantMap& results, bool withToken) {
    const bool keyboard = (results.value(QStringLiteral("devices")).toUInt() & keyboardDevice) != 0;
    if (response != PortalRequest::success || !keyboard) {
        dropSession();
        if (withToken && response != PortalRequest::cancelled) {
            // The token is spent or revoked: forget it and ask the user once more.
            storeToken({});
            ++attempt_;
            return createSession();
        }
        return answer(response == PortalRequest::cancelled ? State::declined : State::unavailable);
    }
    // Each token serves one Start; the next run needs the one handed back now.
    if (version_ >= 2) storeToken(results.value(QStringLiteral("restore_token")).toString());
    clipboardEnabled_ = clipboardWanted_ && results.value(QStringLiteral("clipboard_enabled")).toBool();
    answer(State::ready);
    // Some desktops make the session's keyboard only on its first key, and drop the keys sent
    // before the focused window hears of it: the first key is one that does nothing.
    notifyKeysym(shiftKeysym, true);
    notifyKeysym(shiftKeysym, false);
}

bool PortalRemoteDesktop::notifyKeysym(int keysym, bool pressed) {
    if (state_ != State::ready || session_.isEmpty()) return false;
    keys_.emplace_back(keysym, pressed);
    if (keys_.size() == 1) sendNextKey();
    return true;
}

void PortalRemoteDesktop::sendNextKey() {
    if (keys_.empty()) return;
    if (state_ != State::ready || session_.isEmpty()) return keys_.clear();
    const auto [keysym, pressed] = keys_.front();
    QDBusMessage notify = QDBusMessage::createMethodCall(portalService, portalPath, QLatin1String(interfaceName),
                                                         QStringLiteral("NotifyKeyboardKeysym"));
    notify << QVariant::fromValue(QDBusObjectPath(session_)) << QVariantMap{} << keysym << uint(pressed ? 1 : 0);
    // One key at a time: the portal hands each call on to the desktop on its own, and a release
    // overtaking its press leaves the key held (and repeating) in the focused window.
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(notify), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending, session = session_] {
        pending->deleteLater();
        PhaseTrace::mark("portal answered a key");
        if (!keys_.empty()) keys_.pop_front();
        // A session the portal no longer knows is gone: make a new one for the next paste.
        if (pending->isError() && session == session_ && state_ == State::ready) {
            keys_.clear();
            dropSession();
            setState(State::idle);
            start();
            return;
        }
        sendNextKey();
    });
}

void PortalRemoteDesktop::closed(const QVariantMap&) {
    if (session_.isEmpty()) return;
    bus_.disconnect(portalService, session_, sessionInterface, QStringLiteral("Closed"), this,
                    SLOT(closed(QVariantMap)));
    session_.clear();
    ++attempt_;
    // Closed by the desktop between two dictations: a new one at once, so the next paste has it.
    setState(State::idle);
    start();
}

void PortalRemoteDesktop::portalGone() {
    if (state_ != State::ready && state_ != State::starting) return;
    // Its sessions went with it. A start under way is answered by the new session's outcome.
    session_.clear();
    ++attempt_;
    setState(State::idle);
    // The bus starts the portal again on the first call.
    start();
}

void PortalRemoteDesktop::dropSession() {
    if (session_.isEmpty()) return;
    bus_.disconnect(portalService, session_, sessionInterface, QStringLiteral("Closed"), this,
                    SLOT(closed(QVariantMap)));
    bus_.asyncCall(QDBusMessage::createMethodCall(portalService, session_, sessionInterface, QStringLiteral("Close")));
    session_.clear();
}

QString PortalRemoteDesktop::storedToken() const {
    if (tokenFile_.empty()) return {};
    std::ifstream in(tokenFile_);
    std::string token;
    std::getline(in, token);
    return QString::fromStdString(token);
}

void PortalRemoteDesktop::storeToken(const QString& token) const {
    if (tokenFile_.empty()) return;
    if (token.isEmpty()) {
        ::unlink(tokenFile_.c_str());
        return;
    }
    // Written beside and renamed over, so a crash leaves the old token or the new one, never half.
    const std::filesystem::path partial = tokenFile_.string() + ".new";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string bytes = token.toStdString() + "\n";
    const bool written = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ::fchmod(fd, 0600);
    ::close(fd);
    std::error_code error;
    if (written) std::filesystem::rename(partial, tokenFile_, error);
    if (!written || error) ::unlink(partial.c_str());
}

}  // namespace parlo
