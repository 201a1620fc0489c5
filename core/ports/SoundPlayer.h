#pragma once

#include <string_view>

namespace parlo {

// Plays the application's short feedback sounds ("Tink" when a recording starts, "Pop" when it
// stops). Never blocks the caller: a sound that cannot be played is simply not heard.
class SoundPlayer {
public:
    virtual ~SoundPlayer() = default;
    // False when this player has no sound of that name.
    virtual bool hasSound(std::string_view name) const = 0;
    virtual void play(std::string_view name) = 0;
};

}  // namespace parlo
