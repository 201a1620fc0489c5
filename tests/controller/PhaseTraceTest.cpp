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
            if (line.rfind("Trace: ", 0) != 0) continue;
            const std::size_t offset = line.rfind(" +");
            EXPECT_NE(offset, std::string::npos) << line;
            EXPECT_EQ(line.substr(line.size() - 3), " ms") << line;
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
                            "screen lock asked before the keystroke", "paste keystroke sent",
                            "status and menu updated"));
}

TEST_F(PhaseTraceTest, NothingIsTracedUnlessAskedFor) {
    auto delegate = launch();
    const test::ScopedEnvironment trace("PARLO_TRACE", std::nullopt);
    const test::CapturedDiagnostics captured;
    dictate();
    settle();
    EXPECT_EQ(pastes, 1);
    EXPECT_THAT(phases(captured), IsEmpty());
}

}  // namespace
}  // namespace parlo
