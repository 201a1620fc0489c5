/*
 * Claims the StatusNotifierWatcher name on the session bus and serves the watcher interface from a
 * virtual object. Calls arrive in handleMessage while the event loop runs: item registrations are
 * appended to a list, host registrations are acknowledged, and property reads are answered from
 * that list. itemProperty and iconPixmapSizes then call the first registered item back over the
 * same connection, as a panel would, to read its properties. The destructor gives back the name
 * and the object.
 */
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSize>
#include <QStringList>

#include <vector>

namespace parlo::test {

// A stand-in for a panel's StatusNotifierItem host on the test's session bus: it owns the watcher's
// name, says that a host is there, keeps the items that register and reads their properties as a
// panel does. Lives on the main thread; its bus calls are answered while the event loop runs.
class StatusNotifierHost : public QDBusVirtualObject {
public:
    // Where the item answers: a bus name (possibly the caller's unique name) and an object path on
    // it.
    struct Item {
        QString service;
        QString path;
    };

    // The object is registered before the name is claimed, so a call sent as soon as the name
    // appears finds a handler; registered_ is true only when both succeed.
    StatusNotifierHost() : bus_(QDBusConnection::sessionBus()) {
        registered_ = bus_.registerVirtualObject(QString::fromLatin1(watcherPath), this) &&
                      bus_.registerService(QString::fromLatin1(watcherName));
    }
    // The name is released first, so no new call is routed to an object that is about to go.
    ~StatusNotifierHost() override {
        bus_.unregisterService(QString::fromLatin1(watcherName));
        bus_.unregisterObject(QString::fromLatin1(watcherPath));
    }

    bool registered() const { return registered_; }
    const std::vector<Item>& items() const { return items_; }

    // A property of the first item, read now; invalid when it has none or does not answer.
    QVariant itemProperty(const char* name) const {
        // No registered item yields an invalid QVariant.
        if (items_.empty()) return {};
        auto get = QDBusMessage::createMethodCall(items_.front().service, items_.front().path,
                                                  QStringLiteral("org.freedesktop.DBus.Properties"),
                                                  QStringLiteral("Get"));
        get << QStringLiteral("org.kde.StatusNotifierItem") << QString::fromLatin1(name);
        // Blocks for up to five seconds; an error reply or a reply without arguments gives an
        // invalid value.
        const QDBusMessage reply = bus_.call(get, QDBus::Block, 5000);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
        // Properties.Get wraps the value in a variant, which is unwrapped here.
        return reply.arguments().constFirst().value<QDBusVariant>().variant();
    }
    // The sizes of the item's IconPixmap images.
    std::vector<QSize> iconPixmapSizes() const {
        std::vector<QSize> sizes;
        const QVariant value = itemProperty("IconPixmap");
        // A missing or failed property is not a QDBusArgument, so the result is empty; otherwise
        // it is read as an array of (width, height, bytes) structures.
        if (!value.canConvert<QDBusArgument>()) return sizes;
        const auto argument = value.value<QDBusArgument>();
        argument.beginArray();
        while (!argument.atEnd()) {
            int width = 0, height = 0;
            QByteArray pixels;
            argument.beginStructure();
            argument >> width >> height >> pixels;
            argument.endStructure();
            // Only images with four bytes per pixel are kept: a 22×22 image needs 1936 bytes, and
            // any other length is skipped.
            if (pixels.size() == qsizetype(width) * height * 4) sizes.emplace_back(width, height);
        }
        argument.endArray();
        return sizes;
    }

    QString introspect(const QString&) const override {
        return QStringLiteral(
            "<interface name=\"org.kde.StatusNotifierWatcher\">"
            "<method name=\"RegisterStatusNotifierItem\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<method name=\"RegisterStatusNotifierHost\"><arg name=\"service\" type=\"s\" direction=\"in\"/></method>"
            "<property name=\"RegisteredStatusNotifierItems\" type=\"as\" access=\"read\"/>"
            "<property name=\"IsStatusNotifierHostRegistered\" type=\"b\" access=\"read\"/>"
            "<property name=\"ProtocolVersion\" type=\"i\" access=\"read\"/>"
            "<signal name=\"StatusNotifierItemRegistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierItemUnregistered\"><arg type=\"s\"/></signal>"
            "<signal name=\"StatusNotifierHostRegistered\"/>"
            "</interface>");
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        // "org.example.App" becomes {"org.example.App", "/StatusNotifierItem"}, while "/Tray" sent
        // from ":1.42" becomes {":1.42", "/Tray"}. A repeated registration is appended again.
        if (member == QLatin1String("RegisterStatusNotifierItem") && message.arguments().size() == 1) {
            // Either a bus name (the item at the usual path) or a path on the caller's connection.
            const QString named = message.arguments().constFirst().toString();
            Item item = named.startsWith(QLatin1Char('/')) ? Item{message.service(), named}
                                                           : Item{named, QStringLiteral("/StatusNotifierItem")};
            items_.push_back(item);
            connection.send(message.createReply());
            return true;
        }
        // Acknowledged, but nothing is stored.
        if (member == QLatin1String("RegisterStatusNotifierHost")) {
            connection.send(message.createReply());
            return true;
        }
        if (message.interface() == QLatin1String("org.freedesktop.DBus.Properties")) {
            // Every value is fixed except the item list, which is rebuilt on each request.
            QVariantMap all{{QStringLiteral("IsStatusNotifierHostRegistered"), true},
                            {QStringLiteral("ProtocolVersion"), 0},
                            {QStringLiteral("RegisteredStatusNotifierItems"), registeredItems()}};
            if (member == QLatin1String("GetAll")) {
                connection.send(message.createReply(QVariant::fromValue(all)));
                return true;
            }
            if (member == QLatin1String("Get") && message.arguments().size() == 2) {
                const QString name = message.arguments().at(1).toString();
                // An unknown property name returns false, leaving the message unhandled.
                if (!all.contains(name)) return false;
                connection.send(message.createReply(QVariant::fromValue(QDBusVariant(all.value(name)))));
                return true;
            }
        }
        // Any other member, or Get with the wrong argument count, is left unhandled.
        return false;
    }

private:
    static constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";
    static constexpr const char* watcherPath = "/StatusNotifierWatcher";

    // Each entry joins service and path, for example ":1.42" and "/Tray" give ":1.42/Tray".
    QStringList registeredItems() const {
        QStringList names;
        for (const Item& item : items_) names << item.service + item.path;
        return names;
    }

    QDBusConnection bus_;
    bool registered_ = false;
    // Kept in registration order; itemProperty reads only the first entry.
    std::vector<Item> items_;
};

}  // namespace parlo::test
