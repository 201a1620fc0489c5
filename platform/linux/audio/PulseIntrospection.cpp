/*
 * Runs blocking queries against the sound server and copies each answer into plain values the
 * caller owns. Every public function takes the loop's lock, starts one introspection request with
 * a collector on its own stack as userdata, and hands the operation to the connection's await,
 * which waits until it finishes, the connection dies or the reply timeout passes. The callbacks
 * run on the loop's thread and fill the collector. A failed await yields none or an empty list,
 * and the collector can stay on the stack because await cancels an operation it gave up on before
 * returning.
 */
#include "linux/audio/PulseIntrospection.h"

namespace parlo {
namespace {

// A null name becomes empty, and a null description falls back to the name. A source counts as a
// monitor when it names a sink it mirrors. The bus stays empty when the properties lack one.
PulseSourceInfo copySource(const pa_source_info& info) {
    PulseSourceInfo out;
    out.index = info.index;
    out.name = info.name ? info.name : "";
    out.description = info.description ? info.description : out.name;
    out.isMonitor = info.monitor_of_sink != PA_INVALID_INDEX;
    out.isHardware = (info.flags & PA_SOURCE_HARDWARE) != 0;
    if (const char* bus = info.proplist ? pa_proplist_gets(info.proplist, PA_PROP_DEVICE_BUS) : nullptr) out.bus = bus;
    out.rate = info.sample_spec.rate;
    out.channels = info.sample_spec.channels;
    return out;
}

struct SourceCollector {
    pa_threaded_mainloop* mainloop;
    std::vector<PulseSourceInfo> found;
};

// Called once per entry with eol 0, then once more with eol nonzero. Only that last call signals,
// so the waiter wakes after the whole list has arrived.
void collectSource(pa_context*, const pa_source_info* info, int eol, void* userdata) {
    auto* collector = static_cast<SourceCollector*>(userdata);
    if (eol == 0 && info) collector->found.push_back(copySource(*info));
    if (eol != 0) pa_threaded_mainloop_signal(collector->mainloop, 0);
}

struct SinkCollector {
    pa_threaded_mainloop* mainloop;
    std::optional<std::uint32_t> index;
    std::optional<std::string> name;
    std::optional<std::string> description;
};

// Each field stays unset unless an entry arrived. The description falls back to the name, then to
// an empty string, but the name is set only when the server gave one.
void collectSink(pa_context*, const pa_sink_info* info, int eol, void* userdata) {
    auto* collector = static_cast<SinkCollector*>(userdata);
    if (eol == 0 && info) {
        collector->index = info->index;
        if (info->name) collector->name = info->name;
        collector->description = info->description ? info->description : (info->name ? info->name : "");
    }
    if (eol != 0) pa_threaded_mainloop_signal(collector->mainloop, 0);
}

// A query that matched no source yields none rather than an empty record.
std::optional<PulseSourceInfo> first(std::vector<PulseSourceInfo> found) {
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

}  // namespace

std::vector<PulseSourceInfo> PulseIntrospection::sources(const PulseConnection& connection) {
    // The lock must be the caller's only level, since a wait under a nested lock never wakes.
    PulseConnection::Lock lock(connection);
    SourceCollector collector{connection.mainloop(), {}};
    if (!connection.await(pa_context_get_source_info_list(connection.context(), collectSource, &collector))) return {};
    return std::move(collector.found);
}

std::optional<PulseSourceInfo> PulseIntrospection::source(const PulseConnection& connection, std::uint32_t index) {
    PulseConnection::Lock lock(connection);
    SourceCollector collector{connection.mainloop(), {}};
    if (!connection.await(pa_context_get_source_info_by_index(connection.context(), index, collectSource, &collector)))
        return std::nullopt;
    return first(std::move(collector.found));
}

std::optional<PulseSourceInfo> PulseIntrospection::source(const PulseConnection& connection, const std::string& name) {
    PulseConnection::Lock lock(connection);
    SourceCollector collector{connection.mainloop(), {}};
    if (!connection.await(
            pa_context_get_source_info_by_name(connection.context(), name.c_str(), collectSource, &collector)))
        return std::nullopt;
    return first(std::move(collector.found));
}

std::optional<std::uint32_t> PulseIntrospection::sinkIndex(const PulseConnection& connection, const std::string& name) {
    PulseConnection::Lock lock(connection);
    SinkCollector collector{connection.mainloop(), {}, {}, {}};
    if (!connection.await(pa_context_get_sink_info_by_name(connection.context(), name.c_str(), collectSink, &collector)))
        return std::nullopt;
    return collector.index;
}

std::optional<std::string> PulseIntrospection::sinkDescription(const PulseConnection& connection, std::uint32_t index) {
    PulseConnection::Lock lock(connection);
    SinkCollector collector{connection.mainloop(), {}, {}, {}};
    if (!connection.await(pa_context_get_sink_info_by_index(connection.context(), index, collectSink, &collector)))
        return std::nullopt;
    return collector.description;
}

std::optional<std::string> PulseIntrospection::sinkName(const PulseConnection& connection, std::uint32_t index) {
    PulseConnection::Lock lock(connection);
    SinkCollector collector{connection.mainloop(), {}, {}, {}};
    if (!connection.await(pa_context_get_sink_info_by_index(connection.context(), index, collectSink, &collector)))
        return std::nullopt;
    return collector.name;
}

// The server-info callback runs once with no end-of-list marker, so it signals on every call. A
// null default name becomes an empty string, so an empty field means the server named no default.
std::optional<PulseIntrospection::Defaults> PulseIntrospection::defaults(const PulseConnection& connection) {
    PulseConnection::Lock lock(connection);
    struct Collector {
        pa_threaded_mainloop* mainloop;
        std::optional<Defaults> defaults;
    } collector{connection.mainloop(), {}};
    auto callback = [](pa_context*, const pa_server_info* info, void* userdata) {
        auto* c = static_cast<Collector*>(userdata);
        if (info) {
            c->defaults = Defaults{info->default_source_name ? info->default_source_name : "",
                                   info->default_sink_name ? info->default_sink_name : ""};
        }
        pa_threaded_mainloop_signal(c->mainloop, 0);
    };
    if (!connection.await(pa_context_get_server_info(connection.context(), callback, &collector))) return std::nullopt;
    return collector.defaults;
}

}  // namespace parlo
