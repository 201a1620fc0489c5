#include "PortalClipboardPasteboard.h"

#include "PortalRemoteDesktop.h"
#include "PortalRequest.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <thread>
#include <unistd.h>

namespace parlo {

namespace {

using Clock = std::chrono::steady_clock;

const QString portalService = QLatin1String(PortalRequest::service);
const QString portalPath = QLatin1String(PortalRequest::path);
const QString clipboardInterface = QLatin1String(PortalRemoteDesktop::clipboardInterface);

QDBusMessage clipboardCall(const QString& method) {
    return QDBusMessage::createMethodCall(portalService, portalPath, clipboardInterface, method);
}

// Writes one transfer off the main thread, so a slow reader (or a 30 MB image) holds up nothing,
// and tells the portal how it went. A reader that stops taking is left after `writeTimeoutMs`.
void serve(std::shared_ptr<const std::string> bytes, int fd, QDBusConnection bus, QString session, uint serial) {
    std::thread([bytes = std::move(bytes), fd, bus = std::move(bus), session = std::move(session), serial] {
        sigset_t pipeSignal;
        sigemptyset(&pipeSignal);
        sigaddset(&pipeSignal, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);  // a reader that leaves early is no error
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
        std::size_t written = 0;
        auto deadline = Clock::now() + std::chrono::milliseconds(PortalClipboardPasteboard::writeTimeoutMs);
        while (written < bytes->size()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd writable{fd, POLLOUT, 0};
            if (left <= 0 || ::poll(&writable, 1, static_cast<int>(left)) < 0) {
                if (errno == EINTR && left > 0) continue;
                break;
            }
            const ssize_t count = ::write(fd, bytes->data() + written, bytes->size() - written);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count <= 0) break;
            written += static_cast<std::size_t>(count);
            deadline = Clock::now() + std::chrono::milliseconds(PortalClipboardPasteboard::writeTimeoutMs);
        }
        ::close(fd);
        QDBusMessage done = clipboardCall(QStringLiteral("SelectionWriteDone"));
        done << QVariant::fromValue(QDBusObjectPath(session)) << serial << (written == bytes->size());
        bus.send(done);
    }).detach();
}

}  // namespace

PortalClipboardPasteboard::PortalClipboardPasteboard(std::shared_ptr<PortalRemoteDesktop> session,
                                                     std::shared_ptr<TextInsertionPasteboard> fallback)
    : session_(std::move(session)), fallback_(std::move(fallback)) {
    // The portal names the session in each signal; ours is picked out there.
    // The slots take an object path: a type QtDBus refuses to connect until it is registered.
    qRegisterMetaType<QDBusObjectPath>();
    QDBusConnection bus = session_->bus();
    bus.connect(portalService, portalPath, clipboardInterface, QStringLiteral("SelectionOwnerChanged"), this,
                SLOT(ownerChanged(QDBusObjectPath, QVariantMap)));
    bus.connect(portalService, portalPath, clipboardInterface, QStringLiteral("SelectionTransfer"), this,
                SLOT(transfer(QDBusObjectPath, QString, uint)));
}

PortalClipboardPasteboard::~PortalClipboardPasteboard() {
    QDBusConnection bus = session_->bus();
    bus.disconnect(portalService, portalPath, clipboardInterface, QStringLiteral("SelectionOwnerChanged"), this,
                   SLOT(ownerChanged(QDBusObjectPath, QVariantMap)));
    bus.disconnect(portalService, portalPath, clipboardInterface, QStringLiteral("SelectionTransfer"), this,
                   SLOT(transfer(QDBusObjectPath, QString, uint)));
}

bool PortalClipboardPasteboard::routed() const {
    const bool routed = session_->clipboardEnabled();
    if (routed != lastRouted_) {
        lastRouted_ = routed;
        ++routeSwitches_;
    }
    if (routed) adopt(session_->sessionHandle());
    return routed;
}

void PortalClipboardPasteboard::adopt(const QString& session) const {
    if (session == handle_) return;
    // The desktop dropped what the old session offered; what the new one learns comes by signal.
    handle_ = session;
    types_.clear();
    ours_.reset();
    ++count_;
}

void PortalClipboardPasteboard::takeSignals() const {
    // Owner changes the bus has already delivered count before what follows.
    QCoreApplication::sendPostedEvents(const_cast<PortalClipboardPasteboard*>(this), 0);
}

void PortalClipboardPasteboard::ownerChanged(const QDBusObjectPath& session, const QVariantMap& options) {
    if (session.path().isEmpty() || session.path() != session_->sessionHandle()) return;
    adopt(session.path());
    // Our own selection was counted when we set it.
    if (options.value(QStringLiteral("session_is_owner")).toBool()) return;
    const auto types = qdbus_cast<QStringList>(options.value(QStringLiteral("mime_types")));
    // Only we end our offer; another application replaces it with one of its own, which has
    // types. Desktops may say so after they answered our next call: it is no change then.
    if (ours_ && types.isEmpty()) return;
    ours_.reset();
    types_.clear();
    // Some desktops list a type twice; it is one type.
    for (const QString& type : types) {
        const std::string name = type.toStdString();
        if (std::find(types_.begin(), types_.end(), name) == types_.end()) types_.push_back(name);
    }
    ++count_;
}

void PortalClipboardPasteboard::transfer(const QDBusObjectPath& session, const QString& type, uint serial) {
    if (session.path().isEmpty() || session.path() != session_->sessionHandle()) return;
    std::shared_ptr<const std::string> bytes;
    if (ours_)
        for (const auto& [offered, data] : *ours_)
            if (offered == type.toStdString()) bytes = std::make_shared<const std::string>(data);
    QDBusConnection bus = session_->bus();
    if (!bytes) {
        QDBusMessage refused = clipboardCall(QStringLiteral("SelectionWriteDone"));
        refused << QVariant::fromValue(session) << serial << false;
        bus.send(refused);
        return;
    }
    QDBusMessage write = clipboardCall(QStringLiteral("SelectionWrite"));
    write << QVariant::fromValue(session) << serial;
    auto* pending = new QDBusPendingCallWatcher(bus.asyncCall(write, readTimeoutMs), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this,
            [pending, bytes, bus, handle = session.path(), serial] {
                pending->deleteLater();
                const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *pending;
                if (reply.isError() || !reply.value().isValid()) return;
                const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
                if (fd >= 0) serve(bytes, fd, bus, handle, serial);
            });
}

std::optional<std::string> PortalClipboardPasteboard::read(const std::string& type, std::size_t budget) const {
    QDBusMessage ask = clipboardCall(QStringLiteral("SelectionRead"));
    ask << QVariant::fromValue(QDBusObjectPath(handle_)) << QString::fromStdString(type);
    const QDBusReply<QDBusUnixFileDescriptor> reply = session_->bus().call(ask, QDBus::Block, readTimeoutMs);
    if (!reply.isValid() || !reply.value().isValid()) return std::nullopt;
    const int fd = ::fcntl(reply.value().fileDescriptor(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) return std::nullopt;
    // Only our end waits with a deadline; the owner writes as owners do.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    std::string bytes;
    const auto deadline = Clock::now() + std::chrono::milliseconds(readTimeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd readable{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&readable, 1, static_cast<int>(left)) <= 0) break;
        char buffer[65536];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0) {
            ::close(fd);
            return bytes;
        }
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        if (count < 0 || bytes.size() + static_cast<std::size_t>(count) > budget) break;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(fd);
    return std::nullopt;
}

std::optional<std::vector<PasteboardItem>> PortalClipboardPasteboard::pasteboardItems() const {
    if (!routed()) return fallback_ ? fallback_->pasteboardItems() : std::nullopt;
    takeSignals();
    const std::int64_t change = count_;
    PasteboardItem item;
    if (ours_) {
        for (const auto& [type, bytes] : *ours_) item.setData(bytes, type);
        return std::vector<PasteboardItem>{std::move(item)};
    }
    if (types_.empty()) return std::vector<PasteboardItem>{};
    std::size_t total = 0;
    for (const std::string& type : std::vector<std::string>(types_)) {
        auto bytes = read(type, sizeLimit - total);
        if (!bytes) {
            unreadableChange_ = change;
            return std::nullopt;
        }
        total += bytes->size();
        item.setData(std::move(*bytes), type);
    }
    takeSignals();
    if (count_ != change) return std::nullopt;  // replaced while we read: not what was there
    return std::vector<PasteboardItem>{std::move(item)};
}

std::int64_t PortalClipboardPasteboard::changeCount() const {
    // Apart by far more than either counts in a session's life.
    const bool portal = routed();
    return (routeSwitches_ << 40) + (portal ? count_ : fallback_ ? fallback_->changeCount() : 0);
}

std::int64_t PortalClipboardPasteboard::clearContents() {
    if (!routed()) {
        if (fallback_) fallback_->clearContents();
        return changeCount();
    }
    takeSignals();
    // Only what we hold is let go: an offer without types.
    if (!untouchable() && ours_ && setSelection({})) {
        ours_.reset();
        types_.clear();
    }
    return changeCount();
}

bool PortalClipboardPasteboard::setString(const std::string& text, const std::string& type) {
    if (!routed()) return fallback_ && fallback_->setString(text, type);
    return offer(WaylandDataControlPasteboard::textContents(text));
}

bool PortalClipboardPasteboard::writeItems(const std::vector<PasteboardItem>& items) {
    if (!routed()) return fallback_ && fallback_->writeItems(items);
    if (items.empty()) return true;
    // One selection holds one item: the first is the one that was read.
    return offer(items.front().readableData());
}

bool PortalClipboardPasteboard::offer(Contents contents) {
    // What the portal announced so far counts before our change, so the count the caller keeps
    // for its restore is ours: the end of our previous offer included, which the desktop
    // announces as a change of owner.
    takeSignals();
    if (untouchable() || contents.empty()) return false;
    QStringList types;
    for (const auto& [type, bytes] : contents) types << QString::fromStdString(type);
    if (!setSelection({{QStringLiteral("mime_types"), types}})) return false;
    ours_ = std::make_shared<const Contents>(std::move(contents));
    types_.clear();
    for (const auto& [type, bytes] : *ours_) types_.push_back(type);
    return true;
}

bool PortalClipboardPasteboard::setSelection(const QVariantMap& options) {
    QDBusMessage set = clipboardCall(QStringLiteral("SetSelection"));
    set << QVariant::fromValue(QDBusObjectPath(handle_)) << options;
    const QDBusMessage reply = session_->bus().call(set, QDBus::Block, readTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) return false;
    ++count_;
    return true;
}

}  // namespace parlo
