#pragma once

namespace parlo {

// The pipeline's own record of whether a recording is under way. It changes when a start or stop
// is requested, before the recorder is touched, so it never waits on the status item's state.
struct RecordingLifecycle {
    bool isRecording = false;
};

}  // namespace parlo
