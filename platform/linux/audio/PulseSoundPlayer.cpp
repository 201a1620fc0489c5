#include "linux/audio/PulseSoundPlayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>

#include "linux/audio/PulseConnection.h"

namespace parlo {

namespace {

constexpr std::chrono::milliseconds kConnectTimeout{2000};

struct Sound {
    std::string_view name;
    std::string_view sampleName;
};
constexpr Sound kSounds[] = {{"Tink", "parlo-tink"}, {"Pop", "parlo-pop"}};

// Rises over `attack` seconds, then decays with time constant `decay`, and fades to zero over the
// last 5 ms so the sound does not end in a click.
double envelope(double t, double length, double attack, double decay) {
    const double rise = std::min(1.0, t / attack);
    const double fall = std::exp(-std::max(0.0, t - attack) / decay);
    const double tail = std::clamp((length - t) / 0.005, 0.0, 1.0);
    return rise * fall * tail;
}

std::vector<float> synthesize(double length, const std::function<double(double)>& sample) {
    const auto frames = static_cast<std::size_t>(length * PulseSoundPlayer::sampleRate);
    std::vector<float> out(frames);
    for (std::size_t i = 0; i < frames; ++i) out[i] = static_cast<float>(sample(double(i) / PulseSoundPlayer::sampleRate));
    return out;
}

void signalLoop(pa_stream*, void* mainloop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0); }
void signalLoopOnRequest(pa_stream*, size_t, void* mainloop) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(mainloop), 0);
}

// With the connection's lock held: stores the samples in the server's cache under `name`.
bool upload(const PulseConnection& connection, const std::string& name, const std::vector<float>& samples) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, PulseSoundPlayer::sampleRate, 1};
    pa_stream* stream = pa_stream_new(connection.context(), name.c_str(), &spec, nullptr);
    if (!stream) return false;
    pa_stream_set_state_callback(stream, signalLoop, connection.mainloop());
    pa_stream_set_write_callback(stream, signalLoopOnRequest, connection.mainloop());
    const auto* bytes = reinterpret_cast<const char*>(samples.data());
    const std::size_t total = samples.size() * sizeof(float);
    bool ok = pa_stream_connect_upload(stream, total) == 0 &&
              connection.waitUntil([stream] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; }) &&
              pa_stream_get_state(stream) == PA_STREAM_READY;
    std::size_t written = 0;
    while (ok && written < total) {
        ok = connection.waitUntil([stream] {
            return pa_stream_writable_size(stream) > 0 || pa_stream_get_state(stream) != PA_STREAM_READY;
        }) && pa_stream_get_state(stream) == PA_STREAM_READY;
        if (!ok) break;
        const std::size_t chunk = std::min(total - written, pa_stream_writable_size(stream));
        ok = pa_stream_write(stream, bytes + written, chunk, nullptr, 0, PA_SEEK_RELATIVE) == 0;
        written += chunk;
    }
    // The server keeps the sample once the upload ends with the stream terminated.
    ok = ok && pa_stream_finish_upload(stream) == 0 &&
         connection.waitUntil([stream] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream)); }) &&
         pa_stream_get_state(stream) == PA_STREAM_TERMINATED;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    return ok;
}

}  // namespace

std::string PulseSoundPlayer::sampleName(std::string_view name) {
    for (const auto& sound : kSounds)
        if (sound.name == name) return std::string(sound.sampleName);
    return {};
}

std::vector<float> PulseSoundPlayer::samples(std::string_view name) {
    constexpr double twoPi = 2 * std::numbers::pi;
    if (name == "Tink") {
        // A bright ping: a 2.4 kHz tone with an inharmonic overtone, gone within 60 ms.
        constexpr double length = 0.060;
        return synthesize(length, [](double t) {
            const double tone = std::sin(twoPi * 2400 * t) + 0.3 * std::sin(twoPi * 6100 * t);
            return 0.35 * envelope(t, length, 0.002, 0.014) * tone;
        });
    }
    if (name == "Pop") {
        // A soft pop: a tone gliding from 500 Hz down to 180 Hz over 80 ms.
        constexpr double length = 0.080;
        constexpr double start = 500, end = 180;
        const double glide = std::log(end / start) / length;
        return synthesize(length, [glide](double t) {
            // Phase of an exponential glide: the integral of start * e^(glide t).
            const double phase = twoPi * start * (std::exp(glide * t) - 1) / glide;
            return 0.45 * envelope(t, length, 0.003, 0.022) * std::sin(phase);
        });
    }
    return {};
}

PulseSoundPlayer::PulseSoundPlayer() : connection_(PulseConnection::connect(kConnectTimeout)) {
    if (!connection_) return;
    PulseConnection::Lock lock(*connection_);
    for (const auto& sound : kSounds)
        if (upload(*connection_, std::string(sound.sampleName), samples(sound.name)))
            uploaded_.emplace_back(sound.name);
}

PulseSoundPlayer::~PulseSoundPlayer() = default;

bool PulseSoundPlayer::hasSound(std::string_view name) const {
    return std::find(uploaded_.begin(), uploaded_.end(), name) != uploaded_.end();
}

void PulseSoundPlayer::play(std::string_view name) {
    if (!hasSound(name)) return;
    const std::string sample = sampleName(name);
    PulseConnection::Lock lock(*connection_);
    if (pa_context_get_state(connection_->context()) != PA_CONTEXT_READY) return;
    // Played as an event sound, so the desktop's volume for event sounds applies.
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "event");
    pa_proplist_sets(properties, PA_PROP_EVENT_ID, sample.c_str());
    // Fire and forget: the reply is not waited for.
    if (pa_operation* operation = pa_context_play_sample_with_proplist(connection_->context(), sample.c_str(), nullptr,
                                                                        PA_VOLUME_NORM, properties, nullptr, nullptr))
        pa_operation_unref(operation);
    pa_proplist_free(properties);
}

}  // namespace parlo
