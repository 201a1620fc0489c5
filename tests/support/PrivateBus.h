#pragma once

#include <string>

#include "support/SpawnedProcess.h"

namespace parlo::test {

// A message bus of its own for one test, so names and signals cannot meet those of other tests on
// the shared session bus. Stopped by its process id. address() is empty when it did not start.
class PrivateBus {
public:
    PrivateBus() : daemon_({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"}) {
        // The daemon prints its address once it listens.
        address_ = daemon_.readLine();
    }
    ~PrivateBus() { daemon_.stop(); }

    const std::string& address() const { return address_; }
    // Ends the bus as a logout or a crashed daemon would; its clients see their connection close.
    void stop() { daemon_.stop(); }

private:
    SpawnedProcess daemon_;
    std::string address_;
};

}  // namespace parlo::test
