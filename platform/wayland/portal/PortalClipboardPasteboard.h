#pragma once

#include "ports/TextInsertionPasteboard.h"
#include "wayland/WaylandDataControlPasteboard.h"

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace parlo {

class PortalRemoteDesktop;

// The desktop's clipboard through the Clipboard portal on the RemoteDesktop session, the one way
// GNOME (45 and later) hands it to an application without a focused window. The session's owner
// changes tell the current types; each is read in full through the descriptor SelectionRead hands
// back. What we set is served from our own copy, written into the descriptor of each transfer the
// desktop asks for, until another client takes the selection.
//
// A selection that cannot be read whole (past `sizeLimit` bytes in all, or an owner that does not
// answer within `readTimeoutMs` per type) is never taken from its owner: setString and writeItems
// then refuse and clearContents leaves it. Until the desktop enables the clipboard on a started
// session (or where it never does), every call goes to `fallback`; with none, the calls fail.
// Made before the session starts: the desktop tells the selection it finds at Start only once.
// Main thread.
class PortalClipboardPasteboard : public QObject, public TextInsertionPasteboard {
    Q_OBJECT
public:
    // The same bounds as the other clipboards'.
    static constexpr std::size_t sizeLimit = WaylandDataControlPasteboard::sizeLimit;
    static constexpr int readTimeoutMs = WaylandDataControlPasteboard::readTimeoutMs;
    // A reader that takes nothing for this long is left with what it has.
    static constexpr int writeTimeoutMs = 10000;

    PortalClipboardPasteboard(std::shared_ptr<PortalRemoteDesktop> session,
                              std::shared_ptr<TextInsertionPasteboard> fallback);
    ~PortalClipboardPasteboard() override;

    // Whether the portal carries the clipboard now (else the fallback does).
    bool routed() const;

    std::optional<std::vector<PasteboardItem>> pasteboardItems() const override;
    std::int64_t changeCount() const override;
    std::int64_t clearContents() override;
    bool setString(const std::string& text, const std::string& type) override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;

private slots:
    void ownerChanged(const QDBusObjectPath& session, const QVariantMap& options);
    void transfer(const QDBusObjectPath& session, const QString& type, uint serial);

private:
    using Contents = std::vector<std::pair<std::string, std::string>>;
    bool offer(Contents contents);
    bool setSelection(const QVariantMap& options);
    void adopt(const QString& session) const;
    void takeSignals() const;
    std::optional<std::string> read(const std::string& type, std::size_t budget) const;
    bool untouchable() const { return count_ == unreadableChange_; }

    std::shared_ptr<PortalRemoteDesktop> session_;
    std::shared_ptr<TextInsertionPasteboard> fallback_;
    // The session the state below belongs to; a new session starts with nothing of ours.
    mutable QString handle_;
    mutable std::vector<std::string> types_;          // the current selection's, as last announced
    mutable std::shared_ptr<const Contents> ours_;    // set while we own the selection
    mutable std::int64_t count_ = 0;
    mutable std::int64_t unreadableChange_ = -1;
    // Counts switches between the portal and the fallback, so no count of one matches the other's.
    mutable bool lastRouted_ = false;
    mutable std::int64_t routeSwitches_ = 0;
};

}  // namespace parlo
