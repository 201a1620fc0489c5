/*
 * Resolves each feedback sound once, at construction, to its name or to nothing. Playing then
 * checks only the stored optional, so a null player or a missing sound makes playback do nothing.
 */
#include "controller/RecordingSoundFeedback.h"

namespace parlo {

namespace {

std::optional<std::string> available(const std::shared_ptr<SoundPlayer>& player, const char* name) {
    if (player && player->hasSound(name)) return std::string(name);
    return std::nullopt;
}

}  // namespace

RecordingSoundFeedback::RecordingSoundFeedback(std::shared_ptr<SoundPlayer> player)
    : player_(std::move(player)),
      started_(available(player_, startedSoundName)),
      stopped_(available(player_, stoppedSoundName)) {}

void RecordingSoundFeedback::playStarted() const {
    if (started_) player_->play(*started_);
}

void RecordingSoundFeedback::playStopped() const {
    if (stopped_) player_->play(*stopped_);
}

}  // namespace parlo
