/*
 * Drives the desktop's GlobalShortcuts portal over D-Bus and turns its signals into key events of
 * a PushToTalkKeyMonitor. start reads the interface's version property, then asks CreateSession;
 * once a session path arrives, version 2 or later goes through BindShortcuts, while version 1
 * takes the shortcuts from the creation results or from ListShortcuts, and takeShortcuts sets the
 * status from the trigger description. Activated and Deactivated signals carrying this session and
 * shortcut id become press and release. A closed session or a portal leaving the bus drops the
 * session and starts over, and each status change reaches statusChanged_.
 */
#include "GlobalShortcutsKeyMonitor.h"

#include "identity/AppIdentity.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QTimer>

#include "PortalRequest.h"
#include "PortalShortcutTrigger.h"

namespace parlo {

namespace {

const QString portalService = QString::fromLatin1(PortalRequest::service);
const QString portalPath = QString::fromLatin1(PortalRequest::path);
const QString interfaceName = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
// Plasma names the shortcut's group after the session token: a fixed one keeps what the user
// assigned from one run to the next.
const QString sessionToken = QStringLiteral("parlo_push_to_talk");
// A portal that is back after a crash is asked again after this pause, so a portal that keeps
// failing is not asked in a loop.
constexpr int retryDelayMs = 1000;

// One entry of the portal's a(sa{sv}) shortcut lists.
struct PortalShortcut {
    // Compared against shortcutId to find this monitor's entry.
    QString id;
    // Read for trigger_description; sent with description and preferred_trigger.
    QVariantMap properties;
};

// These two operators give qDBusRegisterMetaType the (sa{sv}) layout, so lists of shortcuts can be
// sent and read.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

// Peels nested QDBusVariant layers: a variant holding a variant holding a uint comes out as the
// uint; the exact userType check keeps values that merely convert from being unwrapped.
QVariant unwrap(QVariant value) {
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// A session handle may arrive as an object path or as a plain string; both yield the path's text.
QString pathText(const QVariant& value) {
    const QVariant plain = unwrap(value);
    if (plain.userType() == qMetaTypeId<QDBusObjectPath>()) return plain.value<QDBusObjectPath>().path();
    return plain.toString();
}

}  // namespace

}  // namespace parlo

// Needed at global scope before QVariant and qDBusRegisterMetaType can use the type.
Q_DECLARE_METATYPE(parlo::PortalShortcut)

namespace parlo {

GlobalShortcutsKeyMonitor::GlobalShortcutsKeyMonitor(QDBusConnection bus) : bus_(std::move(bus)) {
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Without a bus nothing is subscribed; start then reports unavailable.
    if (!bus_.isConnected()) return;
    // Subscribed for every session on the portal path; ours() and the session check keep only this
    // monitor's.
    bus_.connect(portalService, portalPath, interfaceName, QStringLiteral("Activated"), this,
                 SLOT(activated(QDBusMessage)));
    bus_.connect(portalService, portalPath, interfaceName, QStringLiteral("Deactivated"), this,
                 SLOT(deactivated(QDBusMessage)));
    bus_.connect(portalService, portalPath, interfaceName, QStringLiteral("ShortcutsChanged"), this,
                 SLOT(shortcutsChanged(QDBusMessage)));
    // Portal registration and unregistration drive portalBack and portalGone.
    watcher_ = new QDBusServiceWatcher(
        portalService, bus_, QDBusServiceWatcher::WatchForRegistration | QDBusServiceWatcher::WatchForUnregistration,
        this);
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, &GlobalShortcutsKeyMonitor::portalGone);
    connect(watcher_, &QDBusServiceWatcher::serviceRegistered, this, &GlobalShortcutsKeyMonitor::portalBack);
}

GlobalShortcutsKeyMonitor::~GlobalShortcutsKeyMonitor() {
    // Close is sent without waiting for a reply.
    if (!session_.isEmpty())
        bus_.asyncCall(
            QDBusMessage::createMethodCall(portalService, session_, sessionInterface, QStringLiteral("Close")));
}

void GlobalShortcutsKeyMonitor::start(std::optional<PushToTalkKeyMonitor::Hotkey> offered) {
    // A later call without a hotkey keeps the one offered earlier.
    if (offered) offered_ = offered;
    // Repeated calls, from either monitor being added or from a retry, do nothing while a session
    // exists or is being made.
    if (creating_ || !session_.isEmpty()) return;
    if (!bus_.isConnected()) {
        setStatus(State::unavailable, {}, "no session bus");
        return;
    }
    creating_ = true;
    setStatus(State::starting);
    QDBusMessage get = QDBusMessage::createMethodCall(
        portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << interfaceName << QStringLiteral("version");
    // Parented to this, so the watcher and its lambda go away with the monitor.
    auto* pending = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this, pending] {
        pending->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *pending;
        if (reply.isError()) {
            creating_ = false;
            // ServiceUnknown means nothing answered at all; any other error is taken as a portal
            // without this interface.
            const bool noPortal = reply.error().type() == QDBusError::ServiceUnknown;
            setStatus(
                State::unavailable, {},
                noPortal ? "no desktop portal is running" : "the desktop portal has no GlobalShortcuts interface");
            return;
        }
        // A version that cannot be read as a number becomes 0, which counts as version 1 below.
        version_ = unwrap(reply.value().variant()).toUInt();
        createSession();
    });
}

QVariant GlobalShortcutsKeyMonitor::shortcutList() const {
    PortalShortcut shortcut{QString::fromLatin1(shortcutId), {}};
    shortcut.properties.insert(QStringLiteral("description"),
                               QString::fromUtf8(AppIdentity::pushToTalkShortcutName.data(),
                                                 qsizetype(AppIdentity::pushToTalkShortcutName.size())));
    // The monitored hotkey wins over offered_; with neither, or no trigger text for it, no
    // preferred_trigger is sent.
    const auto hotkey = keys_.hotkey() ? keys_.hotkey() : offered_;
    if (const auto trigger = hotkey ? PortalShortcutTrigger::preferred(hotkey->keyCode, hotkey->modifierFlags)
                                    : std::nullopt)
        shortcut.properties.insert(QStringLiteral("preferred_trigger"), QString::fromStdString(*trigger));
    return QVariant::fromValue(QList<PortalShortcut>{shortcut});
}

void GlobalShortcutsKeyMonitor::createSession() {
    // Plasma 5.27 registers shortcuts only when they come with the session.
    QVariantMap options{{QStringLiteral("session_handle_token"), sessionToken},
                        {QStringLiteral("shortcuts"), shortcutList()}};
    // creating_ stays set until the portal answers, whatever the answer.
    ask(QStringLiteral("CreateSession"), {options}, [this](unsigned response, const QVariantMap& results) {
        creating_ = false;
        if (response != 0) {
            setStatus(State::unavailable, {},
                      "the desktop's shortcut portal refused (response " + std::to_string(response) + ")");
            return;
        }
        sessionCreated(results);
    });
}

void GlobalShortcutsKeyMonitor::sessionCreated(const QVariantMap& results) {
    // An empty handle, missing or of another type, leaves no session, so a later start can try
    // again.
    session_ = pathText(results.value(QStringLiteral("session_handle")));
    if (session_.isEmpty()) {
        setStatus(State::unavailable, {}, "the desktop's shortcut portal gave no session");
        return;
    }
    bus_.connect(portalService, session_, sessionInterface, QStringLiteral("Closed"), this,
                 SLOT(sessionClosed(QDBusMessage)));
    // Version 1 (Plasma 5.27) opens its settings window on BindShortcuts and needs none; later
    // portals register the shortcut only through it.
    if (version_ >= 2) {
        // Version 2 or later registers the shortcut only through BindShortcuts.
        bind();
        return;
    }
    // Version 1 may already list the shortcuts in the creation results, which saves a request.
    if (results.contains(QStringLiteral("shortcuts"))) {
        takeShortcuts(results.value(QStringLiteral("shortcuts")));
        return;
    }
    ask(QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(session_)), QVariantMap{}},
        [this](unsigned response, const QVariantMap& listed) {
            // A refused listing keeps the session but reports no trigger.
            if (response == 0)
                takeShortcuts(listed.value(QStringLiteral("shortcuts")));
            else
                setStatus(State::noTrigger);
        });
}

void GlobalShortcutsKeyMonitor::bind() {
    // Arguments are the session path, the shortcut list, an empty parent window and empty options.
    ask(QStringLiteral("BindShortcuts"),
        {QVariant::fromValue(QDBusObjectPath(session_)), shortcutList(), QString(), QVariantMap{}},
        [this](unsigned response, const QVariantMap& results) {
            if (response != 0) {
                setStatus(State::unavailable, {},
                          "the desktop did not bind the shortcut (response " + std::to_string(response) + ")");
                return;
            }
            takeShortcuts(results.value(QStringLiteral("shortcuts")));
        });
}

void GlobalShortcutsKeyMonitor::takeShortcuts(const QVariant& shortcuts) {
    QList<PortalShortcut> list;
    const QVariant plain = unwrap(shortcuts);
    // Lists read from a reply arrive as a QDBusArgument; a list built in this process is already
    // typed.
    if (plain.canConvert<QDBusArgument>())
        plain.value<QDBusArgument>() >> list;
    else
        list = plain.value<QList<PortalShortcut>>();
    for (const PortalShortcut& shortcut : list) {
        // Only this monitor's id counts, and the first entry with a non-empty description wins.
        if (shortcut.id != QLatin1String(shortcutId)) continue;
        const QString trigger = unwrap(shortcut.properties.value(QStringLiteral("trigger_description"))).toString();
        if (!trigger.isEmpty()) {
            setStatus(State::bound, trigger.toStdString());
            return;
        }
    }
    // No entry for the id, or only empty descriptions: registered but without a key.
    setStatus(State::noTrigger);
}

void GlobalShortcutsKeyMonitor::setStatus(State state, std::string trigger, std::string reason) {
    // Unchanged status returns early, so the callback fires only on a real change.
    if (status_.state == state && status_.trigger == trigger && status_.reason == reason) return;
    status_ = {state, std::move(trigger), std::move(reason)};
    if (statusChanged_) statusChanged_();
}

bool GlobalShortcutsKeyMonitor::ours(const QDBusMessage& message) const {
    const QVariantList arguments = message.arguments();
    // The first argument must be this session's path and the second this shortcut's id.
    return !session_.isEmpty() && arguments.size() >= 2 && pathText(arguments[0]) == session_ &&
           arguments[1].toString() == QLatin1String(shortcutId);
}

void GlobalShortcutsKeyMonitor::activated(const QDBusMessage& message) {
    // Plasma repeats Activated while the key is held; the key monitor takes the first only.
    if (ours(message)) keys_.press();
}

void GlobalShortcutsKeyMonitor::deactivated(const QDBusMessage& message) {
    if (ours(message)) keys_.release();
}

void GlobalShortcutsKeyMonitor::shortcutsChanged(const QDBusMessage& message) {
    const QVariantList arguments = message.arguments();
    // Changes to other sessions are ignored; the second argument is the new shortcut list.
    if (session_.isEmpty() || arguments.size() < 2 || pathText(arguments[0]) != session_) return;
    takeShortcuts(arguments[1]);
}

void GlobalShortcutsKeyMonitor::dropSession() {
    // A key held now will never see its Deactivated: the take ends here and keeps its words.
    keys_.release();
    // The Closed subscription is tied to this session's path, so it is removed before the path is
    // cleared.
    if (!session_.isEmpty())
        bus_.disconnect(portalService, session_, sessionInterface, QStringLiteral("Closed"), this,
                        SLOT(sessionClosed(QDBusMessage)));
    session_.clear();
}

void GlobalShortcutsKeyMonitor::sessionClosed(const QDBusMessage&) {
    dropSession();
    // Starts again with the hotkey offered before, which offered_ still holds.
    start();
}

void GlobalShortcutsKeyMonitor::portalGone() {
    dropSession();
    // Starting while waiting for the retry, not unavailable, so portalBack does not start a second
    // time.
    setStatus(State::starting);
    // The portal is activated on demand: asking again brings it back when it can come.
    QTimer::singleShot(retryDelayMs, this, [this] { start(); });
}

void GlobalShortcutsKeyMonitor::portalBack() {
    // Only an unavailable route restarts; a session being made or already made is left alone.
    if (status_.state == State::unavailable) start();
}

bool GlobalShortcutsKeyMonitor::configure() {
    // Version 1 has no such request, and without a session there is nothing to configure.
    if (version_ < 2 || session_.isEmpty()) return false;
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, interfaceName, QStringLiteral("ConfigureShortcuts"));
    // Empty parent window and options; the reply is not awaited.
    call << QVariant::fromValue(QDBusObjectPath(session_)) << QString() << QVariantMap{};
    bus_.asyncCall(call);
    return true;
}

std::optional<KeyEventMonitor::Token> GlobalShortcutsKeyMonitor::addGlobalMonitor(std::uint64_t eventMask,
                                                                                  GlobalHandler handler) {
    // The session is made when the hotkey logic starts listening, so the first press finds it ready.
    start();
    return keys_.addGlobalMonitor(eventMask, std::move(handler));
}

std::optional<KeyEventMonitor::Token> GlobalShortcutsKeyMonitor::addHotkeyMonitor(std::uint16_t keyCode,
                                                                                  std::uint64_t modifierFlags,
                                                                                  std::uint64_t eventMask,
                                                                                  GlobalHandler handler) {
    // Known before the session is made, so the desktop is offered it as the preferred trigger.
    auto token = keys_.addHotkeyMonitor(keyCode, modifierFlags, eventMask, std::move(handler));
    start();
    return token;
}

void GlobalShortcutsKeyMonitor::removeMonitor(Token token) { keys_.removeMonitor(token); }

void GlobalShortcutsKeyMonitor::ask(const QString& method, QVariantList arguments,
                                    std::function<void(unsigned, const QVariantMap&)> done) {
    // With this as context, the callback is not called after the monitor is destroyed.
    PortalRequest::call(
        bus_, interfaceName, method, std::move(arguments),
        [done = std::move(done)](uint response, const QVariantMap& results) { done(response, results); }, this);
}

}  // namespace parlo
