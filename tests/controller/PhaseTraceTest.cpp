/*
 * Drives one dictation through the controller harness with the PARLO_TRACE environment variable
 * set or left without a value, and checks which phase lines reach standard output. The phases
 * helper keeps only captured lines that start with "Trace: " and takes the text between that
 * prefix and the last " +", so the timing suffix ending in " ms" is dropped. The environment and
 * capture objects are made before dictate() and settle(), so every line the dictation prints falls
 * inside them.
 */
#include "ControllerHarness.h"

#include "support/CapturedDiagnostics.h"
#include "support/ScopedEnvironment.h"

#include <gmock/gmock.h>

namespace parlo {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

class PhaseTraceTest : public test::ControllerHarness {
protected:
    // The phase names of the trace lines, in the order they came.
    static std::vector<std::string> phases(const test::CapturedDiagnostics& captured) {
        std::vector<std::string> names;
        for (const std::string& line : captured.standardOutput()) {
            // rfind at position 0 only tests whether the line starts with the prefix; any other
            // output is skipped.
            if (line.rfind("Trace: ", 0) != 0) continue;
            const std::size_t offset = line.rfind(" +");
            EXPECT_NE(offset, std::string::npos) << line;
            EXPECT_EQ(line.substr(line.size() - 3), " ms") << line;
            // The name runs from index 7, just past "Trace: ", up to the last " +"; for "Trace:
            // release seen +12 ms" that gives "release seen".
            names.push_back(line.substr(7, offset - 7));
        }
        return names;
    }
};

TEST_F(PhaseTraceTest, EveryPhaseFromReleaseToPasteIsTracedInOrder) {
    auto delegate = launch();
    const test::ScopedEnvironment trace("PARLO_TRACE", "1");
    const test::CapturedDiagnostics captured;
    dictate();
    settle();
    EXPECT_EQ(pastes, 1);
    EXPECT_THAT(phases(captured),
                ElementsAre("release seen", "capture stopped, recording closed", "screen lock asked",
                            "transcription started", "clean-up done", "text reached the main thread",
                            "screen lock asked before the clipboard", "focused element asked", "clipboard owned",
                            "paste key: Control+V", "screen lock asked before the keystroke",
                            "paste keystroke sent", "status and menu updated"));
}

// A dictation left on the clipboard says so.
TEST_F(PhaseTraceTest, ADictationLeftOnTheClipboardIsTracedAsCopied) {
    auto delegate = launch();
    focusedTextInput = false;
    const test::ScopedEnvironment trace("PARLO_TRACE", "1");
    const test::CapturedDiagnostics captured;
    dictate();
    settle();
    EXPECT_EQ(pastes, 0);
    const auto names = phases(captured);
    ASSERT_GE(names.size(), 2u);
    // Only the last two names are compared; the size assertion above keeps names.end() - 2 from
    // reaching before the first element.
    EXPECT_THAT(std::vector(names.end() - 2, names.end()),
                ElementsAre("copied: the dictation is left on the clipboard", "status and menu updated"));
}

TEST_F(PhaseTraceTest, NothingIsTracedUnlessAskedFor) {
    auto delegate = launch();
    const test::ScopedEnvironment trace("PARLO_TRACE", std::nullopt);
    const test::CapturedDiagnostics captured;
    dictate();
    settle();
    EXPECT_EQ(pastes, 1);
    // With PARLO_TRACE given no value, the paste still happens, but no output line carries the
    // trace prefix.
    EXPECT_THAT(phases(captured), IsEmpty());
}

}  // namespace
}  // namespace parlo
