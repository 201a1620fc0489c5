/*
 * Sends one portal method call whose outcome arrives later as a Response signal on a request
 * object path, and hands that outcome once to a callback. call() builds a PortalRequest that owns
 * itself and wraps the answer so that a destroyed context drops it. It subscribes to Response on
 * the path the portal derives from our unique name and a fresh handle_token, then sends the call
 * asynchronously. Every ending (the signal, a failed reply, or the portal leaving the bus) goes
 * through finish(), which acts only the first time.
 */
#include "PortalRequest.h"

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QPointer>
#include <QRandomGenerator>

namespace parlo {

namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");

// A consent dialog may keep the portal's answer for as long as the user takes; the call itself
// returns the request's path at once, but a portal started on demand needs a moment first.
constexpr int callTimeoutMs = 60000;

// The rising serial keeps each token of this process distinct from the ones before it; the random
// number is appended after it.
QString freshToken() {
    static quint64 serial = 0;
    return QStringLiteral("parlo%1_%2").arg(++serial).arg(QRandomGenerator::global()->generate());
}

}  // namespace

// Example: unique name ":1.42" with token "parlo3_77" gives
// "/org/freedesktop/portal/desktop/request/1_42/parlo3_77".
QString PortalRequest::requestPath(const QString& uniqueName, const QString& token) {
    QString sender = uniqueName;
    if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

PortalRequest::PortalRequest(const QDBusConnection& bus, Answer answer) : bus_(bus), answer_(std::move(answer)) {}

void PortalRequest::call(const QDBusConnection& bus, const QString& interface, const QString& method,
                         QVariantList arguments, Answer answer, QObject* context) {
    // Nothing else holds the request; finish() deletes it with deleteLater.
    auto* request = new PortalRequest(bus, std::move(answer));
    QPointer<QObject> owner(context);
    const bool owned = context != nullptr;
    // The QPointer turns null when the context is destroyed; `owned` tells a null context apart
    // from one that died.
    request->answer_ = [owner, owned, inner = std::move(request->answer_)](uint code, const QVariantMap& results) {
        if (owned && !owner) return;
        if (inner) inner(code, results);
    };
    // An empty list has no options map to carry the handle_token. The failure is queued so that
    // the answer never runs inside call().
    if (!bus.isConnected() || arguments.isEmpty()) {
        QMetaObject::invokeMethod(request, [request] { request->finish(unavailable, {}); }, Qt::QueuedConnection);
        return;
    }

    const QString token = freshToken();
    // Any handle_token already in the options is overwritten by ours.
    QVariantMap options = qdbus_cast<QVariantMap>(arguments.last());
    options.insert(QStringLiteral("handle_token"), token);
    arguments.last() = options;
    // Subscribing before the message is sent means an immediate Response cannot slip past.
    request->subscribe(requestPath(bus.baseService(), token));

    // A portal that leaves the bus will not answer.
    auto* watcher = new QDBusServiceWatcher(QLatin1String(service), bus, QDBusServiceWatcher::WatchForUnregistration,
                                            request);
    connect(watcher, &QDBusServiceWatcher::serviceUnregistered, request, &PortalRequest::portalGone);

    QDBusMessage message = QDBusMessage::createMethodCall(QLatin1String(service), QLatin1String(path), interface, method);
    message.setArguments(arguments);
    // Parented to the request, so if the request is deleted first, the watcher goes with it and
    // this lambda never runs.
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(message, callTimeoutMs), request);
    connect(pending, &QDBusPendingCallWatcher::finished, request, [request, pending] {
        pending->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *pending;
        if (reply.isError()) return request->finish(unavailable, {});
        // Portals older than the handle_token option make up a path of their own.
        const QString actual = reply.value().path();
        // A Response may already have finished the request on the predicted path; re-subscribing
        // is skipped then.
        if (!request->finished_ && actual != request->subscribed_) request->subscribe(actual);
    });
}

// Drops the previous match first, so only one path's Response ever reaches response().
void PortalRequest::subscribe(const QString& requestPath) {
    if (!subscribed_.isEmpty())
        bus_.disconnect(QLatin1String(service), subscribed_, requestInterface, QStringLiteral("Response"), this,
                        SLOT(response(uint, QVariantMap)));
    subscribed_ = requestPath;
    bus_.connect(QLatin1String(service), subscribed_, requestInterface, QStringLiteral("Response"), this,
                 SLOT(response(uint, QVariantMap)));
}

void PortalRequest::response(uint code, const QVariantMap& results) { finish(code, results); }

void PortalRequest::portalGone() { finish(unavailable, {}); }

// The guard keeps the answer to a single run even when a Response, a call error and the portal
// leaving all arrive. The object stays alive until the event loop runs, so the answer can safely
// start new calls.
void PortalRequest::finish(uint response, const QVariantMap& results) {
    if (finished_) return;
    finished_ = true;
    if (!subscribed_.isEmpty())
        bus_.disconnect(QLatin1String(service), subscribed_, requestInterface, QStringLiteral("Response"), this,
                        SLOT(response(uint, QVariantMap)));
    const Answer answer = std::move(answer_);
    deleteLater();
    if (answer) answer(response, results);
}

}  // namespace parlo
