#include "QtPasteboard.h"

#include <QGuiApplication>
#include <QMimeData>
#include <QTimer>

#include <malloc.h>

namespace parlo {

namespace {

QByteArray bytes(const std::string& data) {
    return QByteArray(data.data(), static_cast<qsizetype>(data.size()));
}

// Formats Qt derives from others for its own use; saving them would double the data and their
// bytes do not round-trip. The X selection protocol's own targets come along in the owner's list
// too; every owner answers them itself, so written back they would be listed twice.
bool isDerivedFormat(const QString& format) {
    static const QStringList skipped{"application/x-qt-image", "TARGETS", "MULTIPLE", "TIMESTAMP",
                                     "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY"};
    return skipped.contains(format);
}

}  // namespace

QtPasteboard::QtPasteboard(QClipboard::Mode mode, QObject* parent) : QObject(parent), mode_(mode) {
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode changed) {
        if (changed == mode_ && !writing_) ++changeCount_;
    });
}

std::optional<std::vector<PasteboardItem>> QtPasteboard::pasteboardItems() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(mode_);
    if (!data) return std::nullopt;
    const QStringList formats = data->formats();
    if (formats.isEmpty()) return std::vector<PasteboardItem>{};
    PasteboardItem item;
    for (const QString& format : formats) {
        if (isDerivedFormat(format)) continue;
        const std::string type = format.toStdString();
        const QByteArray content = data->data(format);
        // Qt cannot tell an empty format from one the owner failed to convert.
        if (content.isEmpty()) item.addTypeWithoutData(type);
        else item.setData(content.toStdString(), type);
    }
    return std::vector<PasteboardItem>{std::move(item)};
}

std::int64_t QtPasteboard::clearContents() {
    writing_ = true;
    QGuiApplication::clipboard()->clear(mode_);
    writing_ = false;
    return ++changeCount_;
}

bool QtPasteboard::setString(const std::string& text, const std::string& type) {
    auto* data = new QMimeData;
    if (type == stringType) data->setText(QString::fromStdString(text));
    else data->setData(QString::fromStdString(type), bytes(text));
    data->setData(QString::fromLatin1(secretHintType), QByteArrayLiteral("secret"));
    return publish(data);
}

bool QtPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    // The selection has room for one item: later items add only the formats not yet present.
    auto* data = new QMimeData;
    std::size_t written = 0;
    for (const PasteboardItem& item : items) {
        for (const std::string& type : item.types()) {
            const QString format = QString::fromStdString(type);
            if (data->hasFormat(format)) continue;
            if (auto content = item.dataForType(type)) {
                data->setData(format, bytes(*content));
                written += content->size();
            }
        }
    }
    const bool owned = publish(data);
    // Writing items back is the end of a restore: the copy it was saved in goes once the restore
    // step returns, and the reads and copies of a large clipboard (an image of many megabytes) leave
    // that much free heap that the allocator would otherwise keep for the rest of the run.
    constexpr std::size_t kLargeClipboard = 1 << 20;
    if (written >= kLargeClipboard) QTimer::singleShot(0, [] { ::malloc_trim(0); });
    return owned;
}

bool QtPasteboard::publish(QMimeData* data) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    writing_ = true;
    clipboard->setMimeData(data, mode_);  // takes ownership
    writing_ = false;
    ++changeCount_;
    const bool owned = mode_ == QClipboard::Clipboard ? clipboard->ownsClipboard()
                       : mode_ == QClipboard::Selection ? clipboard->ownsSelection()
                                                        : true;
    return owned;
}

}  // namespace parlo
