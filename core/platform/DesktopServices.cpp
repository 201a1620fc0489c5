/*
 * Keeps one process-wide DesktopServices set, which install() replaces and current() copies out;
 * both hold the same mutex, so a copy is never taken halfway through a replacement.
 */
#include "platform/DesktopServices.h"

#include <mutex>

namespace parlo {

namespace {
std::mutex& servicesMutex() {
    static std::mutex mutex;
    return mutex;
}
DesktopServices& installed() {
    static DesktopServices services;
    return services;
}
}  // namespace

void DesktopServices::install(DesktopServices services) {
    std::lock_guard lock(servicesMutex());
    installed() = std::move(services);
}

DesktopServices DesktopServices::current() {
    std::lock_guard lock(servicesMutex());
    return installed();
}

}  // namespace parlo
