#include "linux/desktop/LinuxPermissionServices.h"

#include "identity/BuildInfo.h"
#include "identity/InstalledResources.h"
#include "x11/X11Connection.h"
#include "ports/ChildProcess.h"

#include <pulse/pulseaudio.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace parlo {

namespace {

struct RecordProbe {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    enum class Outcome { pending, accepted, refused } outcome = Outcome::pending;
};

void streamState(pa_stream* stream, void* userdata) {
    auto* probe = static_cast<RecordProbe*>(userdata);
    switch (pa_stream_get_state(stream)) {
    case PA_STREAM_READY:
        probe->outcome = RecordProbe::Outcome::accepted;
        break;
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
        probe->outcome = RecordProbe::Outcome::refused;
        break;
    default:
        break;
    }
}

void contextState(pa_context* context, void* userdata) {
    auto* probe = static_cast<RecordProbe*>(userdata);
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_READY: {
        const pa_sample_spec spec{PA_SAMPLE_S16LE, 16000, 1};
        probe->stream = pa_stream_new(context, "Parlo permission check", &spec, nullptr);
        if (!probe->stream) {
            probe->outcome = RecordProbe::Outcome::refused;
            return;
        }
        pa_stream_set_state_callback(probe->stream, streamState, probe);
        // Corked: the stream is only opened, no audio flows.
        if (pa_stream_connect_record(probe->stream, nullptr, nullptr, PA_STREAM_START_CORKED) < 0)
            probe->outcome = RecordProbe::Outcome::refused;
        break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
        probe->outcome = RecordProbe::Outcome::refused;
        break;
    default:
        break;
    }
}

void timedOut(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* probe = static_cast<RecordProbe*>(userdata);
    if (probe->outcome == RecordProbe::Outcome::pending) probe->outcome = RecordProbe::Outcome::refused;
}

}  // namespace

LinuxPermissionServices::LinuxPermissionServices(std::string helpURL, std::shared_ptr<X11Connection> display)
    : helpURL_(helpURL.empty() ? defaultHelpURL() : std::move(helpURL)), display_(std::move(display)) {}

MicrophoneAuthorization LinuxPermissionServices::microphoneAuthorization() {
    return soundServerAcceptsRecording() ? MicrophoneAuthorization::authorized
                                         : MicrophoneAuthorization::denied;
}

void LinuxPermissionServices::requestMicrophoneAccess(std::function<void(bool)> completion) {
    completion(microphoneAuthorization() == MicrophoneAuthorization::authorized);
}

bool LinuxPermissionServices::isAccessibilityTrusted() {
    return display_ ? display_->hasInputExtensions() : displayHasInputExtensions();
}

bool LinuxPermissionServices::soundServerAcceptsRecording(int timeoutMilliseconds) {
    RecordProbe probe;
    probe.loop = pa_mainloop_new();
    if (!probe.loop) return false;
    pa_mainloop_api* api = pa_mainloop_get_api(probe.loop);
    probe.context = pa_context_new(api, "Parlo");
    if (probe.context) {
        pa_context_set_state_callback(probe.context, contextState, &probe);
        if (pa_context_connect(probe.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            probe.outcome = RecordProbe::Outcome::refused;
        timeval deadline{};
        pa_timeval_add(pa_gettimeofday(&deadline), static_cast<pa_usec_t>(timeoutMilliseconds) * 1000);
        pa_time_event* timer = api->time_new(api, &deadline, timedOut, &probe);
        while (probe.outcome == RecordProbe::Outcome::pending)
            if (pa_mainloop_iterate(probe.loop, 1, nullptr) < 0) probe.outcome = RecordProbe::Outcome::refused;
        if (timer) api->time_free(timer);
        if (probe.stream) {
            pa_stream_set_state_callback(probe.stream, nullptr, nullptr);
            pa_stream_disconnect(probe.stream);
            pa_stream_unref(probe.stream);
        }
        pa_context_set_state_callback(probe.context, nullptr, nullptr);
        pa_context_disconnect(probe.context);
        pa_context_unref(probe.context);
    }
    pa_mainloop_free(probe.loop);
    return probe.outcome == RecordProbe::Outcome::accepted;
}

bool LinuxPermissionServices::displayHasInputExtensions() {
    return X11Connection().hasInputExtensions();
}

bool LinuxPermissionServices::openURL(const std::string& url) {
    if (url.empty() || url.front() == '-') return false;
    try {
        ChildProcess::start("xdg-open", {url}).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

std::string LinuxPermissionServices::defaultHelpURL() {
    if (const auto page = InstalledResources::helpPage()) return "file://" + page->string();
    return std::string(BuildInfo::homepageURL);
}

}  // namespace parlo
