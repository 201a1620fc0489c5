// A small window for the insertion tests: a text field and a button, driven over standard input,
// one command per line, each answered on standard output. It also plays the other application that
// owns the clipboard. "--fields N" adds N more text fields below, for a window as crowded as a
// large form.
//   focus field|button|last   give the widget keyboard focus       → ok
//                        (last: the last of the "--fields" fields)
//   field                the field's text                          → field:<text>
//   clear                empty the field                           → ok
//   lastkey              modifiers and key of the last key press   → key:<ctrl+shift+...+key>
//   own-rich             own the clipboard with four formats       → ok
//   own-text <text>      own the clipboard with plain text         → ok
//   formats              every clipboard format as hex             → clip:<format>=<hex>... end
//   selection            the primary selection's text              → selection:<text>
//   own-selection <text> own the primary selection with the text   → ok
//   changed              once the field holds text: when it changed and when the key press
//                        before it came, on the monotonic clock   → changed:<change ns> <key ns>
//                        <key stamped by the display server, ns> <text>
#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <string>
#include <unistd.h>
#include <utility>

namespace {

QString lastKey = "none";

long long monotonicNanos() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

// The last key press as it reached the widget, and when it was stamped: the X server, and a Wayland
// compositor passing on the stamp its sender gave, count milliseconds on the same monotonic clock,
// wrapped at 32 bits, so the stamp's age says how long the event took to get here.
long long keyArrived = 0;
long long keyStamped = 0;
long long textChanged = 0;

class KeyRecorder : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            keyArrived = monotonicNanos();
            const auto age = static_cast<std::uint32_t>(keyArrived / 1000000) - static_cast<std::uint32_t>(key->timestamp());
            keyStamped = age < 60000 ? keyArrived - static_cast<long long>(age) * 1000000 : 0;
            if (key->key() != Qt::Key_Control && key->key() != Qt::Key_Shift &&
                key->key() != Qt::Key_Alt && key->key() != Qt::Key_AltGr) {
                QString text;
                if (key->modifiers() & Qt::ControlModifier) text += "ctrl+";
                if (key->modifiers() & Qt::ShiftModifier) text += "shift+";
                if (key->modifiers() & Qt::AltModifier) text += "alt+";
                text += QKeySequence(key->key()).toString();
                lastKey = text;
            }
        }
        return QObject::eventFilter(watched, event);
    }
};

void reply(const QString& line) {
    std::fputs((line.toStdString() + "\n").c_str(), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The name AT-SPI gives the application ("konsole"), where its window list gives none.
    if (const auto at = QCoreApplication::arguments().indexOf("--application-name"); at >= 0)
        QCoreApplication::setApplicationName(QCoreApplication::arguments().value(at + 1));
    QWidget window;
    window.setWindowTitle("Parlo insertion test");
    auto* layout = new QHBoxLayout(&window);
    auto* field = new QLineEdit;
    field->setAccessibleName("field");
    auto* button = new QPushButton("Button");
    layout->addWidget(field);
    layout->addWidget(button);
    QLineEdit* last = field;
    const QStringList arguments = QCoreApplication::arguments();
    if (const auto at = arguments.indexOf("--fields"); at >= 0 && at + 1 < arguments.size()) {
        auto* form = new QWidget;
        auto* column = new QVBoxLayout(form);
        for (int i = arguments[at + 1].toInt(); i > 0; --i) column->addWidget(last = new QLineEdit);
        layout->addWidget(form);
    }
    KeyRecorder recorder;
    field->installEventFilter(&recorder);
    button->installEventFilter(&recorder);
    window.show();
    // Answers a "changed" that came before the text did.
    std::function<void()> answerChange;
    QObject::connect(field, &QLineEdit::textChanged, [&](const QString& text) {
        if (text.isEmpty()) return;
        textChanged = monotonicNanos();
        if (answerChange) std::exchange(answerChange, nullptr)();
    });

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t count = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        std::size_t end;
        while ((end = pending.find('\n')) != std::string::npos) {
            const QString command = QString::fromStdString(pending.substr(0, end));
            pending.erase(0, end + 1);
            QClipboard* clipboard = QApplication::clipboard();
            if (command == "focus field" || command == "focus button" || command == "focus last") {
                // The window may not be mapped yet; without a window manager activation is a
                // plain input-focus request, repeated until Qt sees the window active.
                QElapsedTimer waited;
                waited.start();
                while (!window.isActiveWindow() && waited.elapsed() < 5000) {
                    window.raise();
                    window.activateWindow();
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
                }
                QWidget* target = command.endsWith("field") ? static_cast<QWidget*>(field)
                                  : command.endsWith("last")  ? static_cast<QWidget*>(last)
                                                              : button;
                target->setFocus();
                reply(window.isActiveWindow() ? "ok" : "error: window not active");
            } else if (command == "field") {
                reply("field:" + field->text());
            } else if (command == "changed") {
                answerChange = [&] {
                    reply(QString("changed:%1 %2 %3 %4").arg(textChanged).arg(keyArrived).arg(keyStamped).arg(field->text()));
                };
                if (!field->text().isEmpty()) std::exchange(answerChange, nullptr)();
            } else if (command == "clear") {
                field->clear();
                textChanged = 0;
                reply("ok");
            } else if (command == "lastkey") {
                reply("key:" + lastKey);
            } else if (command == "own-rich") {
                auto* data = new QMimeData;
                data->setData("text/plain", "helper text");
                data->setData("text/html", "<b>helper</b> text");
                data->setData("image/png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
                data->setData("application/x-parlo-test", QByteArray("custom\0bytes", 12));
                clipboard->setMimeData(data);
                reply("ok");
            } else if (command.startsWith("own-text ")) {
                clipboard->setText(command.mid(9));
                reply("ok");
            } else if (command == "formats") {
                const QMimeData* data = clipboard->mimeData();
                if (data)
                    for (const QString& format : data->formats())
                        reply("clip:" + format + "=" + QString::fromLatin1(data->data(format).toHex()));
                reply("end");
            } else if (command.startsWith("own-selection ")) {
                clipboard->setText(command.mid(14), QClipboard::Selection);
                reply("ok");
            } else if (command == "selection") {
                reply("selection:" + clipboard->text(QClipboard::Selection));
            } else {
                reply("error: unknown command " + command);
            }
        }
    });
    reply("ready");
    return app.exec();
}
