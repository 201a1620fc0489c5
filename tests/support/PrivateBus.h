#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/SpawnedProcess.h"

namespace parlo::test {

// A message bus of its own for one test, so names and signals cannot meet those of other tests on
// the shared session bus. Stopped by its process id. address() is empty when it did not start.
class PrivateBus {
public:
    enum class Activation { installedServices, none };

    // `none`: no service is started on demand, so a name is owned only by what the test starts
    // (an installed desktop portal would otherwise answer in place of a test's stand-in).
    explicit PrivateBus(Activation activation = Activation::installedServices)
        : daemon_(arguments(activation, config_)) {
        // The daemon prints its address once it listens.
        address_ = daemon_.readLine();
    }
    ~PrivateBus() {
        daemon_.stop();
        if (!config_.empty()) ::unlink(config_.c_str());
    }

    const std::string& address() const { return address_; }
    // Ends the bus as a logout or a crashed daemon would; its clients see their connection close.
    void stop() { daemon_.stop(); }

private:
    static std::vector<std::string> arguments(Activation activation, std::string& config) {
        std::vector<std::string> command{"dbus-daemon", "--nofork", "--nopidfile", "--print-address"};
        if (activation == Activation::installedServices) {
            command.push_back("--session");
            return command;
        }
        char path[] = "/tmp/parlo-bus-XXXXXX";
        const int fd = ::mkstemp(path);
        if (fd < 0) return command;
        config = path;
        const std::string text =
            "<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen>"
            "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n";
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        if (written) command.push_back("--config-file=" + config);
        return command;
    }

    std::string config_;  // before the daemon: its configuration is written first
    SpawnedProcess daemon_;
    std::string address_;
};

}  // namespace parlo::test
