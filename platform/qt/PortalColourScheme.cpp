#include "PortalColourScheme.h"

#include "text/Diagnostics.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace parlo {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString group = QStringLiteral("org.freedesktop.appearance");
const QString key = QStringLiteral("color-scheme");

// Read answers a variant inside a variant, ReadOne a plain one; either may arrive still marshalled.
QVariant unwrap(QVariant value) {
    for (int depth = 0; depth < 3; ++depth) {
        if (value.canConvert<QDBusVariant>()) value = value.value<QDBusVariant>().variant();
        else if (value.canConvert<QDBusArgument>()) {
            const QDBusArgument argument = value.value<QDBusArgument>();
            if (argument.currentType() != QDBusArgument::VariantType) break;
            QDBusVariant inner;
            argument >> inner;
            value = inner.variant();
        } else break;
    }
    return value;
}

}  // namespace

PortalColourScheme::PortalColourScheme(QObject* parent) : QObject(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    // Taken as the whole message: a slot with typed arguments left Qt adding no match rule, so the
    // bus never sent the change.
    if (!bus.connect(service, path, interface, QStringLiteral("SettingChanged"), this,
                     SLOT(settingChanged(QDBusMessage))))
        Diagnostics::warn("the desktop's light or dark preference will not be followed: " +
                          bus.lastError().message().toStdString());
    read(QStringLiteral("ReadOne"));
}

void PortalColourScheme::read(const QString& method) {
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, method);
    call << group << key;
    // Asked without waiting: a portal that is slow to start must not hold up the tray.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, method] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *watcher;
        if (!reply.isError()) {
            take(reply.value().variant());
            return;
        }
        // Portals before version 2 have only Read.
        if (method == QStringLiteral("ReadOne") && reply.error().type() == QDBusError::UnknownMethod)
            read(QStringLiteral("Read"));
    });
}

void PortalColourScheme::settingChanged(const QDBusMessage& message) {
    const QList<QVariant> arguments = message.arguments();
    if (arguments.size() == 3 && arguments[0].toString() == group && arguments[1].toString() == key)
        take(arguments[2]);
}

void PortalColourScheme::take(const QVariant& value) {
    bool ok = false;
    const uint number = unwrap(value).toUInt(&ok);
    // 1 prefers dark, 2 light; 0 and anything newer say nothing.
    const auto scheme = ok && number == 1   ? PanelAppearance::Scheme::dark
                        : ok && number == 2 ? PanelAppearance::Scheme::light
                                            : PanelAppearance::Scheme::noPreference;
    if (scheme == scheme_) return;
    scheme_ = scheme;
    emit changed();
}

}  // namespace parlo
