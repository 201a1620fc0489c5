#pragma once

#include "ports/SoundPlayer.h"

#include <memory>
#include <optional>
#include <string>

namespace parlo {

// The two feedback sounds of a dictation. A sound the player does not have is never played.
class RecordingSoundFeedback {
public:
    explicit RecordingSoundFeedback(std::shared_ptr<SoundPlayer> player);

    void playStarted() const;
    void playStopped() const;

    const std::optional<std::string>& started() const { return started_; }
    const std::optional<std::string>& stopped() const { return stopped_; }

    static constexpr const char* startedSoundName = "Tink";
    static constexpr const char* stoppedSoundName = "Pop";

private:
    std::shared_ptr<SoundPlayer> player_;
    std::optional<std::string> started_;
    std::optional<std::string> stopped_;
};

}  // namespace parlo
