#pragma once

#include "linux/audio/PulseConnection.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace parlo {

// What the server says about one source, copied out of its callback.
struct PulseSourceInfo {
    std::uint32_t index = 0;
    std::string name;
    std::string description;
    bool isMonitor = false;  // plays back what an output plays
    bool isHardware = false;
    std::string bus;  // "usb", "pci", "bluetooth", ... or empty
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
};

// Blocking queries on a connection; callable from any thread but the connection's own. Each takes
// the loop's lock itself. A failed or refused query gives none (or an empty list).
class PulseIntrospection {
public:
    PulseIntrospection() = delete;

    static std::vector<PulseSourceInfo> sources(const PulseConnection& connection);
    static std::optional<PulseSourceInfo> source(const PulseConnection& connection, std::uint32_t index);
    static std::optional<PulseSourceInfo> source(const PulseConnection& connection, const std::string& name);
    static std::optional<std::uint32_t> sinkIndex(const PulseConnection& connection, const std::string& name);
    static std::optional<std::string> sinkDescription(const PulseConnection& connection, std::uint32_t index);
    static std::optional<std::string> sinkName(const PulseConnection& connection, std::uint32_t index);

    struct Defaults {
        std::string source;
        std::string sink;
    };
    static std::optional<Defaults> defaults(const PulseConnection& connection);
};

}  // namespace parlo
