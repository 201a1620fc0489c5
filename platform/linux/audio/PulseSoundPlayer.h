#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ports/SoundPlayer.h"

namespace parlo {

class PulseConnection;

// The two feedback sounds, made in code and kept in the sound server's sample cache: "Tink" (a
// short high ping) and "Pop" (a short lower pop). play() only asks the server to play its copy, so
// it never waits on the server and starts no process. Without a server there are no sounds.
// Construction connects and uploads, waiting on the server for a bounded time: build it at start.
// hasSound and play: any one thread at a time (the main thread).
class PulseSoundPlayer : public SoundPlayer {
public:
    static constexpr unsigned sampleRate = 48000;

    PulseSoundPlayer();
    ~PulseSoundPlayer() override;
    PulseSoundPlayer(const PulseSoundPlayer&) = delete;
    PulseSoundPlayer& operator=(const PulseSoundPlayer&) = delete;

    bool hasSound(std::string_view name) const override;
    void play(std::string_view name) override;

    // The name of a sound in the server's sample cache ("parlo-tink"), empty for an unknown sound.
    static std::string sampleName(std::string_view name);
    // The sound's mono samples at sampleRate; empty for an unknown sound.
    static std::vector<float> samples(std::string_view name);

private:
    std::shared_ptr<PulseConnection> connection_;
    std::vector<std::string> uploaded_;
};

}  // namespace parlo
