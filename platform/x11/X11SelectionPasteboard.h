#pragma once

#include "ports/TextInsertionPasteboard.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace parlo {

// The X CLIPBOARD through a connection of its own, read and served on its own thread, so it works
// in an application whose windows are not X windows: on a Wayland desktop that bridges X
// selections to its own clients (XWayland), this is a clipboard reached without a focused window.
// Every type the owner offers is read in full, byte for byte (large ones in parts); what we set is
// served from our own copy until another client takes the selection.
//
// A selection that cannot be read whole (past `sizeLimit` bytes in all, or an owner that does not
// answer within `readTimeoutMs` per type) is never taken from its owner: setString and writeItems
// then refuse and clearContents leaves it, so the clipboard is either restored exactly or never
// touched. Any thread; calls wait for the connection's thread.
class X11SelectionPasteboard : public TextInsertionPasteboard {
public:
    static constexpr std::size_t sizeLimit = 32u << 20;
    static constexpr int readTimeoutMs = 2000;

    // Null when no X display answers at `displayName` (empty: DISPLAY), or it lacks the
    // selection-change extension.
    static std::shared_ptr<X11SelectionPasteboard> create(const std::string& displayName = {});
    ~X11SelectionPasteboard() override;
    X11SelectionPasteboard(const X11SelectionPasteboard&) = delete;
    X11SelectionPasteboard& operator=(const X11SelectionPasteboard&) = delete;

    std::optional<std::vector<PasteboardItem>> pasteboardItems() const override;
    std::int64_t changeCount() const override { return changeCount_.load(); }
    std::int64_t clearContents() override;
    bool setString(const std::string& text, const std::string& type) override;
    bool writeItems(const std::vector<PasteboardItem>& items) override;

    struct Connection;

private:
    using Contents = std::vector<std::pair<std::string, std::string>>;
    explicit X11SelectionPasteboard(const std::string& displayName);
    void run();
    void invoke(const std::function<void()>& task) const;
    bool own(Contents contents);
    bool untouchable() const { return changeCount_.load() == unreadableChange_.load(); }

    std::unique_ptr<Connection> connection_;
    std::atomic<std::int64_t> changeCount_{0};
    mutable std::atomic<std::int64_t> unreadableChange_{-1};
    std::atomic<bool> running_{true};
    int wakePipe_[2] = {-1, -1};
    mutable std::mutex tasksMutex_;
    mutable std::deque<std::function<void()>> tasks_;
    std::thread thread_;
};

}  // namespace parlo
