#pragma once

#include "menubar/PanelAppearance.h"
#include "menubar/StatusItemView.h"

#include <QAbstractNativeEventFilter>
#include <QMenu>
#include <QObject>
#include <QPointer>

#include <memory>

class QSystemTrayIcon;

namespace parlo {

class PortalColourScheme;
class QtStatusImage;

// The status item in the desktop's system tray (StatusNotifierItem when the desktop has a host,
// XEmbed otherwise): shows the icons StatusBarController asks for at the screen's pixel ratio, in
// the panel's colour (the XEmbed tray's own foreground, else one for the desktop's light or dark
// scheme, else the palette's window text, outlined while the panel's own colours are unknown), and
// renders its menu into a QMenu that opens on either click beside the icon, off the panel; the
// menu's shortcuts work while it is open.
// Without a tray it says so once on standard error and stays hidden; the tray is used when one
// appears later. Create and use on the main thread after the QApplication.
//
//     auto tray = std::make_shared<TrayStatusItem>();
//     StatusBarController::Dependencies deps;
//     deps.view = tray;  // plus the main queue, defaults, pasteboard, windows, quit...
//     StatusBarController statusBar{deps};
class TrayStatusItem : public QObject, public StatusItemView, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    static constexpr const char* noTrayMessage =
        "Warning: No system tray found: Parlo keeps running; use the hotkey, and `parlo status` to check it.";

    explicit TrayStatusItem(QObject* parent = nullptr);
    ~TrayStatusItem() override;

    std::shared_ptr<const StatusImage> draw(const IconDrawing& drawing) override;
    void setImage(std::shared_ptr<const StatusImage> image) override;
    void setMenu(const StatusMenu& menu) override;
    void setFirstItemTitle(const std::string& title) override;
    void setAppearanceChangedHandler(std::function<void()> handler) override;

    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    QMenu* menu() const { return menu_; }
    // The image shown now; null before the first.
    const QtStatusImage* currentImage() const { return current_.get(); }

signals:
    // The menu is about to open (for tests and screenshots).
    void menuAboutToShow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    // What decides the colours icons are drawn in now; watches the tray's colours from then on.
    PanelAppearance panelAppearance();
    // A StatusNotifierItem host shows the item: asked once, as Qt decides once.
    static bool statusNotifierHostPresent();
    bool triggerShortcut(QMenu* menu, const QKeySequence& keys);
    // Beside the icon where the tray tells where it is, else at the pointer.
    void openMenu();

    PortalColourScheme* scheme_ = nullptr;
    unsigned long watchedTray_ = 0;
    bool throughStatusNotifier_ = false;
    std::unique_ptr<QSystemTrayIcon> tray_;
    bool showable_ = true;  // some tray can show the icon now or later
    QPointer<QMenu> menu_;
    std::shared_ptr<const QtStatusImage> current_;
    std::function<void()> appearanceChanged_;
};

}  // namespace parlo
