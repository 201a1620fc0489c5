/*
 * Reads and writes one Wayland selection, the clipboard or the primary, through the data-control
 * protocol using raw proxy requests and hand-built listener tables. Device events fill offers_
 * with each offer's types and, on a selection event for the followed selection, make that offer
 * current_ and bump changeCount_. Reading asks the current offer to write one type into a pipe and
 * reads the other end here with a deadline and a size budget. Writing creates a source offering
 * every type, keeps its bytes in sources_ and answers each send from a detached thread.
 */
#include "WaylandDataControlPasteboard.h"

#include "text/PhaseTrace.h"

#include <wayland-client.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace parlo {

namespace {

// Request numbers, the same in both data-control variants.
enum : std::uint32_t {
    // Passed as opcodes to wl_proxy_marshal_flags, so a wrong value sends a different request, not
    // an error.
    kManagerCreateSource = 0,
    kManagerGetDevice = 1,
    kDeviceSetSelection = 0,
    kDeviceDestroy = 1,
    kDeviceSetPrimarySelection = 2,
    kSourceOffer = 0,
    kSourceDestroy = 1,
    kOfferReceive = 0,
    kOfferDestroy = 1,
};

// Event tables in the order the interfaces declare their events.
struct DeviceListener {
    // libwayland calls the listener's entries by position, so a missing or reordered field would
    // call the wrong function.
    void (*dataOffer)(void*, wl_proxy*, wl_proxy*);
    void (*selection)(void*, wl_proxy*, wl_proxy*);
    void (*finished)(void*, wl_proxy*);
    void (*primarySelection)(void*, wl_proxy*, wl_proxy*);
};
struct OfferListener {
    void (*offer)(void*, wl_proxy*, const char*);
};
struct SourceListener {
    void (*send)(void*, wl_proxy*, const char*, int);
    void (*cancelled)(void*, wl_proxy*);
};

// WL_MARSHAL_FLAG_DESTROY also frees the proxy, so it must not be used after this call.
void destroy(wl_proxy* proxy, std::uint32_t opcode) {
    wl_proxy_marshal_flags(proxy, opcode, nullptr, wl_proxy_get_version(proxy), WL_MARSHAL_FLAG_DESTROY);
}

// Writes one type for a reader, off the session's thread: a reader that takes its time (or a
// 50 MB image) must not hold up the compositor's other events.
void serve(std::shared_ptr<const std::string> bytes, int fd, std::string type) {
    // The reader may hand over a non-blocking pipe; this thread is there to wait on it.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The shared bytes stay alive for the thread even if the source is cancelled and erased first.
    std::thread([bytes = std::move(bytes), fd, type = std::move(type)] {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        // Blocked for this thread only, so a closed pipe makes write fail with an error instead of
        // the signal ending the process.
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);  // a reader that leaves early is no error
        std::size_t written = 0;
        while (written < bytes->size()) {
            const ssize_t count = ::write(fd, bytes->data() + written, bytes->size() - written);
            if (count < 0 && errno == EINTR) continue;
            // A failed or zero write stops the loop; the descriptor is closed either way, which
            // the reader sees as the end of the data.
            if (count <= 0) break;
            written += static_cast<std::size_t>(count);
        }
        ::close(fd);
        PhaseTrace::mark("clipboard data written: " + type);
    }).detach();
}

}  // namespace

const std::vector<std::string>& WaylandDataControlPasteboard::textTypes() {
    static const std::vector<std::string> types{"text/plain;charset=utf-8", "text/plain", "UTF8_STRING", "TEXT",
                                                "STRING"};
    return types;
}

std::shared_ptr<WaylandDataControlPasteboard> WaylandDataControlPasteboard::create(
    std::shared_ptr<WaylandSession> session, Selection selection) {
    // Null when the session, the protocol or the seat is missing, when the primary selection is
    // asked for but unsupported, or when no device could be made.
    if (!session || !session->dataControl() || !session->seat()) return nullptr;
    if (selection == Selection::primary && !session->dataControl()->hasPrimarySelection) return nullptr;
    std::shared_ptr<WaylandDataControlPasteboard> pasteboard(
        new WaylandDataControlPasteboard(std::move(session), selection));
    return pasteboard->device_ ? pasteboard : nullptr;
}

WaylandDataControlPasteboard::WaylandDataControlPasteboard(std::shared_ptr<WaylandSession> session,
                                                           Selection selection)
    : session_(std::move(session)), selection_(selection), protocol_(*session_->dataControl()) {
    session_->invoke([&] {
        static const DeviceListener listener{&dataOffer, &selectionEvent, &finished, &primarySelectionEvent};
        // Creates the device for the seat; the static listener outlives every device, and this
        // object is its data, so callbacks find it.
        device_ = wl_proxy_marshal_flags(protocol_.manager, kManagerGetDevice, protocol_.device, protocol_.version, 0,
                                         nullptr, session_->seat());
        if (!device_) return;
        wl_proxy_add_listener(device_, reinterpret_cast<void (**)(void)>(const_cast<DeviceListener*>(&listener)),
                              this);
        session_->roundtrip();  // the current selection arrives now
    });
}

// Destroys every proxy still held: announced offers, the current one, live sources and the device;
// the flush is skipped once disconnected.
WaylandDataControlPasteboard::~WaylandDataControlPasteboard() {
    session_->invoke([&] {
        for (auto& [offer, types] : offers_) destroy(offer, kOfferDestroy);
        if (current_) destroy(current_, kOfferDestroy);
        for (auto& [source, contents] : sources_) destroy(source, kSourceDestroy);
        if (device_) destroy(device_, kDeviceDestroy);
        if (session_->isConnected()) wl_display_flush(session_->display());
    });
}

void WaylandDataControlPasteboard::dataOffer(void* data, wl_proxy*, wl_proxy* offer) {
    // An offer is announced before its types and its selection event; the listener then collects
    // the types, and the empty entry made here keeps an offer with no types.
    auto& self = *static_cast<WaylandDataControlPasteboard*>(data);
    static const OfferListener listener{&offerType};
    wl_proxy_add_listener(offer, reinterpret_cast<void (**)(void)>(const_cast<OfferListener*>(&listener)), &self);
    self.offers_[offer];
}

void WaylandDataControlPasteboard::offerType(void* data, wl_proxy* offer, const char* type) {
    auto& self = *static_cast<WaylandDataControlPasteboard*>(data);
    auto& types = self.offers_[offer];
    // Some compositors list a type twice; it is one type.
    if (std::find(types.begin(), types.end(), type) == types.end()) types.emplace_back(type);
}

void WaylandDataControlPasteboard::selectionEvent(void* data, wl_proxy*, wl_proxy* offer) {
    static_cast<WaylandDataControlPasteboard*>(data)->selectionOf(Selection::clipboard, offer);
}

void WaylandDataControlPasteboard::primarySelectionEvent(void* data, wl_proxy*, wl_proxy* offer) {
    static_cast<WaylandDataControlPasteboard*>(data)->selectionOf(Selection::primary, offer);
}

void WaylandDataControlPasteboard::selectionOf(Selection which, wl_proxy* offer) {
    if (which == selection_) {
        selectionChanged(offer);
    } else if (offer) {  // the other selection's, which a device of its own follows
        // Otherwise its entry and proxy would stay in offers_ for good.
        offers_.erase(offer);
        destroy(offer, kOfferDestroy);
    }
}

void WaylandDataControlPasteboard::selectionChanged(wl_proxy* offer) {
    // The replaced offer is no longer readable and is destroyed.
    if (current_) destroy(current_, kOfferDestroy);
    current_ = offer;
    currentTypes_.clear();
    if (offer) {
        currentTypes_ = std::move(offers_[offer]);
        offers_.erase(offer);
    }
    // A null offer means the selection is empty; the count still rises, so clearing counts as a
    // change, e.g. from 4 to 5.
    ++changeCount_;
}

void WaylandDataControlPasteboard::finished(void* data, wl_proxy* device) {
    auto& self = *static_cast<WaylandDataControlPasteboard*>(data);
    destroy(device, kDeviceDestroy);
    // With no device, clearContents and offer do nothing from now on.
    self.device_ = nullptr;
}

void WaylandDataControlPasteboard::send(void* data, wl_proxy* source, const char* type, int fd) {
    auto& self = *static_cast<WaylandDataControlPasteboard*>(data);
    PhaseTrace::mark(std::string("clipboard data asked: ") + type);
    // The first offered pair with this type is served; an unknown source or type closes the
    // descriptor at once, so the reader gets no data.
    const auto found = self.sources_.find(source);
    if (found != self.sources_.end())
        for (const auto& [offered, bytes] : *found->second)
            if (offered == type) {
                serve(std::make_shared<const std::string>(bytes), fd, type);
                return;
            }
    ::close(fd);
}

void WaylandDataControlPasteboard::cancelled(void* data, wl_proxy* source) {
    auto& self = *static_cast<WaylandDataControlPasteboard*>(data);
    // Erasing drops the contents; threads still writing hold their own copies.
    self.sources_.erase(source);
    destroy(source, kSourceDestroy);
}

std::optional<std::string> WaylandDataControlPasteboard::receive(const std::string& type, std::int64_t change,
                                                                 std::size_t budget) const {
    int fds[2] = {-1, -1};
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    // Only our end waits with a deadline; the owner's end blocks as owners expect.
    ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    bool asked = false;
    // The write end goes to the owner and our copy is closed after the request, so the read end
    // sees end of file when the owner closes its copy.
    session_->invoke([&] {
        // Nothing is asked when there is no selection, the selection changed since the caller's
        // count, or the session is disconnected.
        if (!current_ || changeCount_.load() != change || !session_->isConnected()) return;
        wl_proxy_marshal_flags(current_, kOfferReceive, nullptr, wl_proxy_get_version(current_), 0, type.c_str(),
                               fds[1]);
        // EAGAIN from the flush still counts as asked: the request stays queued.
        asked = wl_display_flush(session_->display()) >= 0 || errno == EAGAIN;
    });
    ::close(fds[1]);
    std::string bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readTimeoutMs);
    while (asked) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable{fds[0], POLLIN, 0};
        if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[65536];
        const ssize_t count = ::read(fds[0], buffer, sizeof buffer);
        if (count == 0) {
            ::close(fds[0]);
            return bytes;
        }
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        // Exceeding the budget fails the read: with a budget of 100 and 90 bytes read, a chunk of
        // 20 ends it with nullopt.
        if (count < 0 || bytes.size() + static_cast<std::size_t>(count) > budget) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fds[0]);
    return std::nullopt;
}

std::optional<std::vector<PasteboardItem>> WaylandDataControlPasteboard::pasteboardItems() const {
    std::vector<std::string> types;
    std::int64_t change = 0;
    bool owned = false;
    session_->invoke([&] {
        change = changeCount_.load();
        owned = current_ != nullptr;
        types = currentTypes_;
    });
    if (!session_->isConnected()) return std::nullopt;
    // No selection reads as an empty list, not as a failure.
    if (!owned) return std::vector<PasteboardItem>{};
    PasteboardItem item;
    std::size_t total = 0;
    for (const std::string& type : types) {
        // Each type may use what earlier types left of sizeLimit: with a limit of 1000 and 600
        // bytes read, the next may take up to 400.
        auto bytes = receive(type, change, sizeLimit - total);
        if (!bytes) {
            unreadableChange_ = change;
            return std::nullopt;
        }
        total += bytes->size();
        item.setData(std::move(*bytes), type);
    }
    if (changeCount_.load() != change) return std::nullopt;  // replaced while we read: not what was there
    return std::vector<PasteboardItem>{std::move(item)};
}

std::int64_t WaylandDataControlPasteboard::clearContents() {
    session_->invoke([&] {
        // Only a present selection is cleared, and not when untouchable().
        if (!device_ || untouchable() || !current_) return;
        const std::uint32_t opcode = selection_ == Selection::clipboard ? kDeviceSetSelection : kDeviceSetPrimarySelection;
        // A null source empties the selection.
        wl_proxy_marshal_flags(device_, opcode, nullptr, wl_proxy_get_version(device_), 0, nullptr);
        // The roundtrip lets the compositor's answer arrive before the count is read.
        session_->roundtrip();
    });
    return changeCount_.load();
}

std::vector<std::pair<std::string, std::string>> WaylandDataControlPasteboard::textContents(const std::string& text) {
    Contents contents;
    for (const std::string& type : textTypes()) contents.emplace_back(type, text);
    contents.emplace_back("x-kde-passwordManagerHint", "secret");
    return contents;
}

bool WaylandDataControlPasteboard::setString(const std::string& text, const std::string&) {
    return offer(textContents(text));
}

bool WaylandDataControlPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    if (items.empty()) return true;
    // One selection holds one item: the first is the one that was read.
    return offer(items.front().readableData());
}

bool WaylandDataControlPasteboard::offer(Contents contents) {
    bool offered = false;
    session_->invoke([&] {
        // Nothing is offered without a device, when untouchable(), or once disconnected; the
        // result is then false.
        if (!device_ || untouchable() || !session_->isConnected()) return;
        wl_proxy* source = wl_proxy_marshal_flags(protocol_.manager, kManagerCreateSource, protocol_.source,
                                                  protocol_.version, 0, nullptr);
        if (!source) return;
        static const SourceListener listener{&send, &cancelled};
        wl_proxy_add_listener(source, reinterpret_cast<void (**)(void)>(const_cast<SourceListener*>(&listener)), this);
        for (const auto& [type, bytes] : contents)
            wl_proxy_marshal_flags(source, kSourceOffer, nullptr, protocol_.version, 0, type.c_str());
        // Stored before the selection is set, so a send request finds the contents; the types were
        // offered above from the same contents before the move.
        sources_.emplace(source, std::make_shared<const Contents>(std::move(contents)));
        const std::uint32_t opcode = selection_ == Selection::clipboard ? kDeviceSetSelection : kDeviceSetPrimarySelection;
        wl_proxy_marshal_flags(device_, opcode, nullptr, wl_proxy_get_version(device_), 0, source);
        // Our own selection comes back as a change; it is counted before the caller reads the count.
        offered = session_->roundtrip();
    });
    return offered;
}

}  // namespace parlo
