#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace parlo {

// One call to a desktop portal method that answers through an org.freedesktop.portal.Request: the
// method returns the request's path at once and the outcome arrives later, maybe after a dialog, as
// the request's Response signal. The signal is subscribed on the path the portal will use before
// the call is made, so an answer that comes at once is not missed. Main thread.
class PortalRequest : public QObject {
    Q_OBJECT
public:
    static constexpr const char* service = "org.freedesktop.portal.Desktop";
    static constexpr const char* path = "/org/freedesktop/portal/desktop";
    // The portal's Response codes.
    static constexpr uint success = 0;
    static constexpr uint cancelled = 1;  // the user dismissed the dialog
    static constexpr uint unavailable = 2;

    using Answer = std::function<void(uint response, const QVariantMap& results)>;

    // Calls `method` of `interface` on the portal with `arguments`, whose last one must be the
    // call's options (a{sv}); a handle_token of our own is added to them. `answer` runs once, on
    // the main thread, never from inside this call: with the portal's response and results, or
    // with `unavailable` and no results when the call fails or the portal leaves the bus before it
    // answers. `context` going away first drops the answer.
    static void call(const QDBusConnection& bus, const QString& interface, const QString& method,
                     QVariantList arguments, Answer answer, QObject* context = nullptr);

    // The path a Request with `token` has for the connection with unique name `uniqueName`.
    static QString requestPath(const QString& uniqueName, const QString& token);

private:
    PortalRequest(const QDBusConnection& bus, Answer answer);
    void subscribe(const QString& requestPath);
    void finish(uint response, const QVariantMap& results);

private slots:
    void response(uint code, const QVariantMap& results);
    void portalGone();

private:
    QDBusConnection bus_;
    Answer answer_;
    QString subscribed_;
    bool finished_ = false;
};

}  // namespace parlo
