/*
 * Holds the process-wide shared monitor pointer behind a mutex; shared() hands out a copy of the
 * pointer, so a caller keeps its monitor alive even after setShared() replaces it.
 */
#include "platform/KeyEventMonitor.h"

#include <mutex>

namespace parlo {

namespace {
std::mutex sharedMutex;
std::shared_ptr<KeyEventMonitor>& sharedMonitor() {
    static std::shared_ptr<KeyEventMonitor> monitor;
    return monitor;
}
}  // namespace

std::shared_ptr<KeyEventMonitor> KeyEventMonitor::shared() {
    std::lock_guard lock(sharedMutex);
    return sharedMonitor();
}

void KeyEventMonitor::setShared(std::shared_ptr<KeyEventMonitor> monitor) {
    std::lock_guard lock(sharedMutex);
    sharedMonitor() = std::move(monitor);
}

}  // namespace parlo
