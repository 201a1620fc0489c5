#include "audio/AudioHardware.h"
#include "linux/audio/PulseAudioHardware.h"
#include "support/TempHome.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

// A machine with no output at all reads its default output as 0. The voice-processing unit plays
// nothing here, so that must not stop it from recording.
TEST(PulseCaptureUnitTest, VoiceProcessingUnitTakesAMachineWithoutOutput) {
    PARLO_REQUIRE_TEST_ENV();
    PulseAudioHardware hardware;
    AudioComponentDescription description;
    description.componentType = kAudioUnitType_Output;
    description.componentSubType = kAudioUnitSubType_VoiceProcessingIO;
    const AudioComponent component = hardware.audioComponentFindNext(nullptr, description);
    ASSERT_NE(component, nullptr);
    AudioUnit unit = nullptr;
    ASSERT_EQ(hardware.audioComponentInstanceNew(component, &unit), 0);

    const AudioObjectID noOutput = 0;
    EXPECT_EQ(hardware.audioUnitSetProperty(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0,
                                            &noOutput, sizeof noOutput),
              0);
    const AudioObjectID notASink = 1;
    EXPECT_NE(hardware.audioUnitSetProperty(unit, kAudioOutputUnitProperty_CurrentDevice, kAudioUnitScope_Global, 0,
                                            &notASink, sizeof notASink),
              0);
    EXPECT_EQ(hardware.audioComponentInstanceDispose(unit), 0);
}

}  // namespace
}  // namespace parlo
