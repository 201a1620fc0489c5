#pragma once

#include "ports/TextInsertionPasteboard.h"

#include <QClipboard>
#include <QObject>

namespace parlo {

// The desktop clipboard (the CLIPBOARD selection by default) through Qt. One X selection holds one
// item, with every format its owner offers. The change count rises on each change by any client:
// Qt reports other clients' changes through XFixes, our own writes are counted here. Dictated text
// carries the "x-kde-passwordManagerHint" = "secret" format so clipboard managers keep it out of
// their history. Main thread; needs a QGuiApplication.
class QtPasteboard : public QObject, public TextInsertionPasteboard {
    Q_OBJECT
public:
    explicit QtPasteboard(QClipboard::Mode mode = QClipboard::Clipboard, QObject* parent = nullptr);

    std::optional<std::vector<PasteboardItem>> pasteboardItems() const override;
    std::int64_t changeCount() const override { return changeCount_; }
    std::int64_t clearContents() override;
    bool setString(const std::string& text, const std::string& type) override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;

    static constexpr const char* secretHintType = "x-kde-passwordManagerHint";

private:
    bool publish(class QMimeData* data);

    QClipboard::Mode mode_;
    std::int64_t changeCount_ = 0;
    bool writing_ = false;
};

}  // namespace parlo
