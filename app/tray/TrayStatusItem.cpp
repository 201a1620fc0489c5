#include "TrayStatusItem.h"

#include "QtIconPainter.h"
#include "QtStatusImage.h"
#include "text/Diagnostics.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QPalette>
#include <QSystemTrayIcon>

#include <cstdio>

namespace parlo {
namespace {

QString menuText(const std::string& title) {
    // A lone "&" would mark a mnemonic.
    return QString::fromStdString(title).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

void addItems(QMenu* menu, const StatusMenu& items) {
    for (const auto& item : items) {
        if (item.separator) {
            menu->addSeparator();
            continue;
        }
        if (!item.submenu.empty()) {
            QMenu* sub = menu->addMenu(menuText(item.title));
            sub->setEnabled(item.enabled);
            addItems(sub, item.submenu);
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
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        static bool told = false;
        if (!told) Diagnostics::printErrorLine(noTrayMessage);
        told = true;
    }
    connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // A click opens the menu as a right click does.
        if (reason == QSystemTrayIcon::Trigger && menu_) menu_->popup(QCursor::pos());
    });
    qApp->installEventFilter(this);
}

TrayStatusItem::~TrayStatusItem() {
    if (qApp) qApp->removeEventFilter(this);
    tray_->setContextMenu(nullptr);
    delete menu_;
}

bool TrayStatusItem::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && appearanceChanged_) appearanceChanged_();
    return QObject::eventFilter(watched, event);
}

std::shared_ptr<const StatusImage> TrayStatusItem::draw(const IconDrawing& drawing) {
    const QColor colour = QGuiApplication::palette().color(QPalette::WindowText);
    return std::make_shared<QtStatusImage>(QtIconPainter::paint(drawing, colour, qApp->devicePixelRatio()));
}

void TrayStatusItem::setImage(std::shared_ptr<const StatusImage> image) {
    current_ = std::dynamic_pointer_cast<const QtStatusImage>(image);
    if (!current_) return;
    tray_->setIcon(current_->icon());
    // Shown with its first icon; a tray that appears later picks it up.
    if (!tray_->isVisible()) tray_->show();
}

void TrayStatusItem::setMenu(const StatusMenu& items) {
    auto* menu = new QMenu();
    addItems(menu, items);
    connect(menu, &QMenu::aboutToShow, this, &TrayStatusItem::menuAboutToShow);
    tray_->setContextMenu(menu);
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
