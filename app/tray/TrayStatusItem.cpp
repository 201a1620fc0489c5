#include "TrayStatusItem.h"

#include "PortalColourScheme.h"
#include "QtIconPainter.h"
#include "QtStatusImage.h"
#include "TrayMenuPlacement.h"
#include "text/Diagnostics.h"
#include "x11/XEmbedTrayColours.h"

#include "menubar/StatusIcons.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPalette>
#include <QScreen>
#include <QSystemTrayIcon>

#include <qguiapplication_platform.h>
#include <xcb/xcb.h>

#include <cstdio>

namespace parlo {
namespace {

Display* x11Display() {
    const auto* x11 = qApp ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->display() : nullptr;
}

QString menuText(const std::string& title) {
    // A lone "&" would mark a mnemonic.
    return QString::fromStdString(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Every menu and submenu passes its key presses through `keys`.
void addItems(QMenu* menu, const StatusMenu& items, QObject* keys) {
    for (const auto& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        if (!item.submenu.empty()) {
            QMenu* sub = menu->addMenu(menuText(item.title));
            sub->installEventFilter(keys);
            sub->setEnabled(item.enabled);
            addItems(sub, item.submenu, keys);
            continue;
        }
        QAction* action = menu->addAction(menuText(item.title));
        action->setEnabled(item.enabled);
        if (!item.keyEquivalent.empty()) {
            action->setShortcut(QKeySequence(QStringLiteral("Ctrl+") + QString::fromStdString(item.keyEquivalent).toUpper()));
            action->setShortcutVisibleInContextMenu(true);
        }
        // The connection keeps its own copy: the action may rebuild the menu, replacing this one.
        if (item.action) QObject::connect(action, &QAction::triggered, action, [run = item.action] { run(); });
    }
}

}  // namespace

TrayStatusItem::TrayStatusItem(QObject* parent) : QObject(parent), tray_(std::make_unique<QSystemTrayIcon>()) {
    // Qt picks its StatusNotifierItem route once, as the icon is made: without a host then, only an
    // X11 tray that appears later can show it, and elsewhere showing it would only make Qt warn.
    showable_ = QSystemTrayIcon::isSystemTrayAvailable() || QGuiApplication::platformName() == QStringLiteral("xcb");
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        static bool told = false;
        if (!told) Diagnostics::printErrorLine(noTrayMessage);
        told = true;
    }
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A click opens the menu as a right click does; in an XEmbed tray both are ours to place.
        if (reason == QSystemTrayIcon::Trigger || (reason == QSystemTrayIcon::Context && !throughStatusNotifier_))
            openMenu();
    });
    qApp->installEventFilter(this);
    scheme_ = new PortalColourScheme(this);
    connect(scheme_, &PortalColourScheme::changed, this, [this] {
        if (appearanceChanged_) appearanceChanged_();
    });
    qApp->installNativeEventFilter(this);
    // Without X11 there is no other tray.
    throughStatusNotifier_ = !x11Display() || statusNotifierHostPresent();
}

void TrayStatusItem::openMenu() {
    if (!menu_) return;
    const QRect icon = tray_->geometry();
    // A StatusNotifierItem host does not say where its icon is.
    if (icon.width() <= 0 || icon.height() <= 0) {
        menu_->popup(QCursor::pos());
        return;
    }
    const QScreen* screen = QGuiApplication::screenAt(icon.center());
    if (!screen) screen = QGuiApplication::primaryScreen();
    menu_->ensurePolished();
    menu_->popup(TrayMenuPlacement::topLeft(icon, menu_->sizeHint(), screen->geometry(), screen->availableGeometry()));
}

bool TrayStatusItem::statusNotifierHostPresent() {
    auto get = QDBusMessage::createMethodCall(QStringLiteral("org.kde.StatusNotifierWatcher"),
                                              QStringLiteral("/StatusNotifierWatcher"),
                                              QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << QStringLiteral("org.kde.StatusNotifierWatcher") << QStringLiteral("IsStatusNotifierHostRegistered");
    get.setAutoStartService(false);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 1000);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

TrayStatusItem::~TrayStatusItem() {
    if (qApp) {
        qApp->removeEventFilter(this);
        qApp->removeNativeEventFilter(this);
    }
    tray_->setContextMenu(nullptr);
    delete menu_;
}

bool TrayStatusItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && appearanceChanged_) appearanceChanged_();
    // An open popup menu takes the keyboard, and Qt matches no shortcut of a menu that belongs to no
    // window, so the shortcuts it shows are matched here.
    if (event->type() == QEvent::KeyPress) {
        auto* menu = qobject_cast<QMenu*>(watched);
        const auto* key = static_cast<QKeyEvent*>(event);
        if (menu && key->modifiers() & Qt::ControlModifier && triggerShortcut(menu, QKeySequence(key->keyCombination())))
            return true;
    }
    return QObject::eventFilter(watched, event);
}

bool TrayStatusItem::triggerShortcut(QMenu* menu, const QKeySequence& keys) {
    for (QAction* action : menu->actions()) {
        if (!action->isEnabled() || action->menu() || action->shortcut().isEmpty() ||
            action->shortcut().matches(keys) != QKeySequence::ExactMatch)
            continue;
        // Closed first, as a click would close it: the action may open a window or quit.
        for (QWidget* open = menu; qobject_cast<QMenu*>(open); open = open->parentWidget()) open->close();
        if (menu_) menu_->close();
        action->trigger();
        return true;
    }
    return false;
}

bool TrayStatusItem::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !watchedTray_) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
    if (change->window == watchedTray_ && change->atom == XEmbedTrayColours::coloursAtom(x11Display()) &&
        appearanceChanged_)
        appearanceChanged_();
    return false;
}

PanelAppearance TrayStatusItem::panelAppearance() {
    const QColor text = QGuiApplication::palette().color(QPalette::WindowText);
    PanelAppearance panel;
    panel.toolkitText = {text.red(), text.green(), text.blue()};
    panel.scheme = scheme_->scheme();
    if (Display* display = x11Display()) {
        const int screen = XEmbedTrayColours::defaultScreen(display);
        panel.trayForeground = XEmbedTrayColours::foreground(display, screen);
        // A tray that changes its colours (or a new tray) redraws the icon.
        const unsigned long tray = XEmbedTrayColours::trayOwner(display, screen);
        if (tray != watchedTray_) {
            watchedTray_ = tray;
            if (tray) XEmbedTrayColours::watch(display, tray);
        }
    }
    return panel;
}

std::shared_ptr<const StatusImage> TrayStatusItem::draw(const IconDrawing& drawing) {
    const PanelAppearance panel = panelAppearance();
    const auto qColour = [](const PanelAppearance::Colour& c) { return QColor(c.red, c.green, c.blue); };
    const std::optional<PanelAppearance::Colour> outline = panel.outlineColour();
    QImage painted = QtIconPainter::paint(drawing, qColour(panel.iconColour()), qApp->devicePixelRatio(),
                                          outline ? std::optional(qColour(*outline)) : std::nullopt);
    // A StatusNotifierItem host draws a theme's symbolic icon in its panel's own colours; Qt sends
    // the icon's name with its pixels, so a host that cannot find the name still shows it. Where
    // the theme has no such icon the painted one goes.
    if (throughStatusNotifier_) {
        const QString name = QString::fromStdString(StatusIcons::symbolicName(drawing));
        if (!name.isEmpty() && QIcon::hasThemeIcon(name))
            return std::make_shared<QtStatusImage>(std::move(painted), QIcon::fromTheme(name));
    }
    return std::make_shared<QtStatusImage>(std::move(painted));
}

void TrayStatusItem::setImage(std::shared_ptr<const StatusImage> image) {
    current_ = std::dynamic_pointer_cast<const QtStatusImage>(image);
    if (!current_) return;
    tray_->setIcon(current_->icon());
    // Shown with its first icon; a tray that appears later picks it up.
    if (!tray_->isVisible() && showable_) tray_->show();
}

void TrayStatusItem::setMenu(const StatusMenu& items) {
    auto* menu = new QMenu();
    menu->installEventFilter(this);
    addItems(menu, items, this);
    connect(menu, &QMenu::aboutToShow, this, &TrayStatusItem::menuAboutToShow);
    // An XEmbed tray would open a context menu at the pointer, over the icon and the panel.
    if (throughStatusNotifier_) tray_->setContextMenu(menu);
    // An open menu stays until it closes; a closed one goes once control is back in the event loop,
    // since the action that rebuilt it may still be running.
    if (QMenu* old = menu_) {
        if (old->isVisible())
            connect(old, &QMenu::aboutToHide, old, &QObject::deleteLater);
        else
            old->deleteLater();
    }
    menu_ = menu;
}

void TrayStatusItem::setFirstItemTitle(const std::string& title) {
    if (menu_ && !menu_->actions().isEmpty()) menu_->actions().first()->setText(menuText(title));
}

void TrayStatusItem::setAppearanceChangedHandler(std::function<void()> handler) { appearanceChanged_ = std::move(handler); }

}  // namespace parlo
