/*
 * Tests AudioDeviceManager's static helpers against FakeAudioHardware's device list.
 * listInputDevices is checked against one table whose rows each vary one device property. The
 * table shows which devices count as recording inputs, that hardware order is kept, and that
 * failed system reads drop a device or empty the list rather than throw. resolveConfiguredDeviceID
 * and getDeviceUID are checked for how a stored UID, a legacy id or neither map to a device id.
 */
#include "audio/AudioDeviceManager.h"
#include "fakes/FakeAudioHardware.h"

#include <gtest/gtest.h>

namespace parlo {
namespace {

using test::FakeAudioHardware;
using Device = FakeAudioHardware::Device;
constexpr std::uint32_t kMic = kAudioStreamTerminalTypeMicrophone;
constexpr std::uint32_t kSpeaker = kAudioStreamTerminalTypeSpeaker;

// One row of the listing table: the fake device and whether listInputDevices should keep it.
struct ListingCase {
    const char* what;
    Device device;
    bool listed;
};

// Ids start at 10 in table order so the listing order is checkable.
const std::vector<ListingCase>& listingCases() {
    // Read together, the rows require a type-0 input on a built-in device to be kept only with no
    // output terminal or one whose type cannot be read. They also drop aggregate, virtual and
    // nameless devices but keep one without a UID, and let a single microphone among playback-type
    // inputs suffice.
    static const std::vector<ListingCase> cases = {
        {"USB headset: microphone input, speaker output", {10, "usb-headset", "Headset", kAudioDeviceTransportTypeUSB, {kMic}, {kSpeaker}}, true},
        {"built-in speakers: type-0 input beside a speaker output", {11, "bi-spk", "Speakers", kAudioDeviceTransportTypeBuiltIn, {0}, {kSpeaker}}, false},
        {"built-in microphone: type-0 input, no output", {12, "bi-mic", "Built-in Mic", kAudioDeviceTransportTypeBuiltIn, {0}, {}}, true},
        {"built-in type-0 input, output type unreadable", {13, "bi-odd", "Odd", kAudioDeviceTransportTypeBuiltIn, {0}, {std::nullopt}}, true},
        {"built-in type-0 input, USB output terminal", {14, "bi-usbout", "Dock", kAudioDeviceTransportTypeBuiltIn, {0}, {0x0305}}, false},
        {"type-0 input on a non-built-in device", {15, "usb-zero", "USB Zero", kAudioDeviceTransportTypeUSB, {0}, {kSpeaker}}, true},
        {"type-0 input, transport unreadable", {16, "t-unknown", "No Transport", std::nullopt, {0}, {kSpeaker}}, true},
        {"input terminal type unreadable", {17, "unreadable", "Mystery", kAudioDeviceTransportTypeUSB, {std::nullopt}, {}}, true},
        {"monitor: only playback-type inputs", {18, "monitor", "Monitor", kAudioDeviceTransportTypeUnknown, {0x0301, kAudioStreamTerminalTypeHeadphones}, {}}, false},
        {"playback input then a microphone", {19, "mixed", "Mixed", kAudioDeviceTransportTypeUSB, {kAudioStreamTerminalTypeLFESpeaker, kMic}, {}}, true},
        {"aggregate device with a microphone", {20, "aggregate", "Aggregate", kAudioDeviceTransportTypeAggregate, {kMic}, {}}, false},
        {"virtual device with a microphone", {21, "virtual", "Virtual", kAudioDeviceTransportTypeVirtual, {kMic}, {}}, false},
        {"filter source (transport unknown) with a microphone", {22, "noise-cancel", "Noise Cancel", kAudioDeviceTransportTypeUnknown, {kMic}, {}}, true},
        {"name unreadable", {23, "nameless", std::nullopt, kAudioDeviceTransportTypeUSB, {kMic}, {}}, false},
        {"UID without a string", {24, std::nullopt, "No UID", kAudioDeviceTransportTypeBluetooth, {kAudioStreamTerminalTypeHeadsetMicrophone}, {}}, true},
        {"no input streams", {25, "output-only", "Output Only", kAudioDeviceTransportTypeUSB, {}, {kSpeaker}}, false},
        {"stream list unreadable", {26, "broken", "Broken", kAudioDeviceTransportTypeUSB, {kMic}, {}, true}, false},
        {"receiver speaker input", {27, "receiver", "Receiver", kAudioDeviceTransportTypeBuiltIn, {kAudioStreamTerminalTypeReceiverSpeaker}, {}}, false},
    };
    return cases;
}

TEST(AudioDeviceManagerTest, ListsRecordingDevicesInHardwareOrder) {
    FakeAudioHardware hardware;
    for (const auto& c : listingCases()) hardware.devices.push_back(c.device);
    hardware.defaultInputDevice = 12;

    auto listed = AudioDeviceManager::listInputDevices(hardware);

    std::vector<AudioInputDevice> expected;
    for (const auto& c : listingCases())
        if (c.listed) expected.push_back({c.device.id, c.device.uid, *c.device.name, c.device.id == 12});
    EXPECT_EQ(listed, expected);
    // The second pass names each mismatching row, which the whole-vector comparison above cannot.
    for (const auto& c : listingCases()) {
        bool found = std::any_of(listed.begin(), listed.end(), [&](const auto& d) { return d.id == c.device.id; });
        EXPECT_EQ(found, c.listed) << c.what;
    }
}

TEST(AudioDeviceManagerTest, FailedSystemReadsAreAbsorbed) {
    FakeAudioHardware hardware;
    hardware.devices = {{10, "mic", "Mic", kAudioDeviceTransportTypeUSB, {kMic}, {}}};
    // No default input readable: nothing is marked default.
    auto listed = AudioDeviceManager::listInputDevices(hardware);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_FALSE(listed[0].isDefault);

    hardware.deviceListFails = true;
    // A failing device list yields an empty result rather than an exception.
    EXPECT_TRUE(AudioDeviceManager::listInputDevices(hardware).empty());
}

TEST(AudioDeviceManagerTest, ResolvesTheConfiguredDevice) {
    struct Case {
        const char* what;
        std::optional<std::string> uid;
        std::optional<AudioObjectID> legacyID;
        std::optional<AudioObjectID> expected;
    };
    // A configured UID wins over the legacy id and is matched only among devices listInputDevices
    // keeps, so the virtual device's UID resolves to nothing; the legacy id is returned only when
    // no UID is set, even 57, which no device has.
    const Case cases[] = {
        {"no UID: legacy ID as is", std::nullopt, 57, 57},
        {"nothing configured", std::nullopt, std::nullopt, std::nullopt},
        {"UID of a listed device", "usb-headset", 57, 10},
        {"UID nobody carries: no fallback to the legacy ID", "ABC", 57, std::nullopt},
        {"UID of a device that is not listed", "virtual", std::nullopt, std::nullopt},
    };
    FakeAudioHardware hardware;
    hardware.devices = {{10, "usb-headset", "Headset", kAudioDeviceTransportTypeUSB, {kMic}, {}},
                        {11, "virtual", "Virtual", kAudioDeviceTransportTypeVirtual, {kMic}, {}},
                        {12, std::nullopt, "No UID", kAudioDeviceTransportTypeUSB, {kMic}, {}}};
    for (const auto& c : cases)
        EXPECT_EQ(AudioDeviceManager::resolveConfiguredDeviceID(hardware, c.uid, c.legacyID), c.expected) << c.what;
}

TEST(AudioDeviceManagerTest, LegacyIDResolvesWithoutTouchingTheHardware) {
    FakeAudioHardware hardware;
    EXPECT_EQ(AudioDeviceManager::resolveConfiguredDeviceID(hardware, std::nullopt, 57), 57u);
    // Zero property reads shows the legacy id is returned without being checked against the
    // hardware.
    EXPECT_EQ(hardware.propertyReads(), 0);
}

TEST(AudioDeviceManagerTest, ReadsDeviceUID) {
    FakeAudioHardware hardware;
    hardware.devices = {{10, "usb-headset", "Headset", kAudioDeviceTransportTypeUSB, {kMic}, {}},
                        {11, std::nullopt, "No UID", kAudioDeviceTransportTypeUSB, {kMic}, {}}};
    EXPECT_EQ(AudioDeviceManager::getDeviceUID(hardware, 10), "usb-headset");
    // A device without a UID string and an id no device has (99) both give nullopt.
    EXPECT_EQ(AudioDeviceManager::getDeviceUID(hardware, 11), std::nullopt);
    EXPECT_EQ(AudioDeviceManager::getDeviceUID(hardware, 99), std::nullopt);
}

}  // namespace
}  // namespace parlo
