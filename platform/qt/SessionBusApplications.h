#pragma once

#include <QDBusConnection>

#include <string>

#include "ports/RunningApplications.h"

namespace parlo {

// Running applications on the session bus: each running copy owns the bus name equal to its
// bundle identifier, and its process is the one behind that name's connection. Without a bus
// nothing is found and nothing can be claimed. Calls block for at most a few seconds on a bus that
// does not answer. Main thread.
class SessionBusApplications : public RunningApplications {
public:
    SessionBusApplications();
    explicit SessionBusApplications(QDBusConnection bus);

    // Takes our own bundle identifier as a bus name. False when the bus is missing or another
    // connection owns it.
    bool claimBundleIdentifier();
    bool claim(const std::string& busName);

    // The one process owning the name, or none.
    std::vector<std::shared_ptr<RunningApplicationInstance>> withBundleIdentifier(
        const std::string& bundleIdentifier) override;

private:
    QDBusConnection bus_;
};

}  // namespace parlo
