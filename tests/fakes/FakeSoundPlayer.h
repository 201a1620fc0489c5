/*
 * Reports only Tink and Pop as available, and records every name it is asked to play, in order,
 * known or not.
 */
#pragma once

#include "ports/SoundPlayer.h"

#include <string>
#include <vector>

namespace parlo::test {

class FakeSoundPlayer : public SoundPlayer {
public:
    bool hasSound(std::string_view name) const override { return name == "Tink" || name == "Pop"; }
    void play(std::string_view name) override { played.emplace_back(name); }
    std::vector<std::string> played;
};

}  // namespace parlo::test
