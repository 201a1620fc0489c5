#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "WaylandSession.h"
#include "ports/TextInsertionPasteboard.h"

namespace parlo {

// The Wayland clipboard (or primary selection) through the compositor's data-control interface,
// which reaches it without a focused window. A selection holds one item with every type its owner
// offers; each is read in full, byte for byte. What we set is served from our own copy on the
// session's thread until another client takes the selection.
//
// A selection that cannot be read whole (past `sizeLimit` bytes in all, or an owner that does not
// answer within `readTimeoutMs` per type) is never taken from its owner: setString and
// writeItems then refuse and clearContents leaves it, so the user's clipboard is either restored
// exactly or never touched. Any thread; calls wait for the session's thread.
class WaylandDataControlPasteboard : public TextInsertionPasteboard {
public:
    enum class Selection { clipboard, primary };
    static constexpr std::size_t sizeLimit = 32u << 20;
    static constexpr int readTimeoutMs = 2000;
    // The types dictated text is offered under, as X11 and Wayland applications ask for text.
    static const std::vector<std::string>& textTypes();
    // Dictated text under every text type, marked for clipboard managers to keep out of their history.
    static std::vector<std::pair<std::string, std::string>> textContents(const std::string& text);

    // Null when the compositor offers no data control, or no primary selection through it.
    static std::shared_ptr<WaylandDataControlPasteboard> create(std::shared_ptr<WaylandSession> session,
                                                                Selection selection = Selection::clipboard);
    ~WaylandDataControlPasteboard() override;

    std::optional<std::vector<PasteboardItem>> pasteboardItems() const override;
    std::int64_t changeCount() const override { return changeCount_.load(); }
    std::int64_t clearContents() override;
    bool setString(const std::string& text, const std::string& type) override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;

private:
    using Contents = std::vector<std::pair<std::string, std::string>>;
    WaylandDataControlPasteboard(std::shared_ptr<WaylandSession> session, Selection selection);
    bool offer(Contents contents);
    bool untouchable() const { return changeCount_.load() == unreadableChange_.load(); }
    std::optional<std::string> receive(const std::string& type, std::int64_t change, std::size_t budget) const;

    // Event handlers, on the session's thread.
    static void dataOffer(void* data, wl_proxy* device, wl_proxy* offer);
    static void selectionEvent(void* data, wl_proxy* device, wl_proxy* offer);
    static void finished(void* data, wl_proxy* device);
    static void primarySelectionEvent(void* data, wl_proxy* device, wl_proxy* offer);
    static void offerType(void* data, wl_proxy* offer, const char* type);
    static void send(void* data, wl_proxy* source, const char* type, int fd);
    static void cancelled(void* data, wl_proxy* source);
    void selectionOf(Selection which, wl_proxy* offer);
    void selectionChanged(wl_proxy* offer);

    std::shared_ptr<WaylandSession> session_;
    const Selection selection_;
    const WaylandSession::DataControl protocol_;
    // Session thread only.
    wl_proxy* device_ = nullptr;
    std::map<wl_proxy*, std::vector<std::string>> offers_;  // announced offers and their types so far
    wl_proxy* current_ = nullptr;
    std::vector<std::string> currentTypes_;
    std::map<wl_proxy*, std::shared_ptr<const Contents>> sources_;  // ours, until cancelled
    std::atomic<std::int64_t> changeCount_{0};
    mutable std::atomic<std::int64_t> unreadableChange_{-1};
};

}  // namespace parlo
