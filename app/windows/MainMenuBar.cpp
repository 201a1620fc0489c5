/*
 * Builds a window's own menu bar out of actions whose handlers are connected with that window as
 * context, so they go when the window is destroyed. Settings and Quit call the caller's Actions,
 * the Edit items are sent by slot name to whichever widget has focus, and Close closes the window
 * holding the bar.
 */
#include "MainMenuBar.h"

#include <QApplication>
#include <QKeySequence>
#include <QMetaObject>
#include <QWidget>

namespace parlo::app {

namespace {

// Text fields have these as slots; whatever else has focus is left alone.
void sendToFocusedField(const char* slot) {
    QWidget* focus = QApplication::focusWidget();
    if (!focus) return;
    // indexOfMethod needs the full signature, so "copy" becomes "copy()"; a focused widget without
    // such a slot, such as a button, gets nothing.
    const QByteArray signature = QByteArray(slot) + "()";
    if (focus->metaObject()->indexOfMethod(signature.constData()) >= 0) QMetaObject::invokeMethod(focus, slot);
}

}  // namespace

QMenuBar* MainMenuBar::create(QWidget* window, const Actions& actions) {
    auto* bar = new QMenuBar(window);

    QMenu* application = bar->addMenu(QStringLiteral("Parlo"));
    QAction* settings = application->addAction(QStringLiteral("Settings…"));
    settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
    // The function is captured by copy, so the action does not depend on the Actions object
    // outliving create; an empty openSettings makes the item do nothing.
    QObject::connect(settings, &QAction::triggered, window, [open = actions.openSettings] {
        if (open) open();
    });
    application->addSeparator();
    QAction* quit = application->addAction(QStringLiteral("Quit Parlo"));
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    // An empty quit falls back to ending the Qt event loop.
    QObject::connect(quit, &QAction::triggered, window, [quitApplication = actions.quit] {
        if (quitApplication) quitApplication();
        else QCoreApplication::quit();
    });

    QMenu* edit = bar->addMenu(QStringLiteral("Edit"));
    struct Item {
        const char* title;
        QKeySequence key;
        const char* slot;
    };
    const Item items[] = {{"Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), "undo"},
                          {"Redo", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), "redo"},
                          {nullptr, {}, nullptr},
                          {"Cut", QKeySequence(Qt::CTRL | Qt::Key_X), "cut"},
                          {"Copy", QKeySequence(Qt::CTRL | Qt::Key_C), "copy"},
                          {"Paste", QKeySequence(Qt::CTRL | Qt::Key_V), "paste"},
                          {"Select All", QKeySequence(Qt::CTRL | Qt::Key_A), "selectAll"}};
    for (const Item& item : items) {
        if (!item.title) {
            edit->addSeparator();
            continue;
        }
        QAction* action = edit->addAction(QString::fromUtf8(item.title));
        action->setShortcut(item.key);
        // The slot name points at a string literal, so the captured pointer stays valid for the
        // action's whole life.
        QObject::connect(action, &QAction::triggered, window, [slot = item.slot] { sendToFocusedField(slot); });
    }

    QMenu* windowMenu = bar->addMenu(QStringLiteral("Window"));
    QAction* close = windowMenu->addAction(QStringLiteral("Close"));
    close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
    QObject::connect(close, &QAction::triggered, window, [window] { window->close(); });
    return bar;
}

}  // namespace parlo::app
