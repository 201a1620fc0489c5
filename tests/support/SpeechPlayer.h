#pragma once

#include "support/DesktopPump.h"

#include <QProcess>
#include <QString>

#include <filesystem>

namespace parlo::test {

// The speech recording playing into the private sound server's virtual microphone for as long as
// this lives. It is playing once the constructor returns. The virtual microphone is a null sink's
// monitor: its first buffer reaches a new recording only after one to two seconds (a real
// microphone's within milliseconds), so a take here must be held for longer than that.
class SpeechPlayer {
public:
    SpeechPlayer() {
        const std::filesystem::path speech = std::filesystem::path(PARLO_TESTDATA_DIR) / "speech-11s-16k-mono.wav";
        // Low latency: a null sink renders at the pace of its most demanding client, and a player
        // with the default two-second buffer would let the microphone deliver in late bursts.
        player_.start("paplay", {"--latency-msec=20", "--device=virtmic", QString::fromStdString(speech.string())});
        player_.waitForStarted(5000);
        pumpUntil([] {
            QProcess list;
            list.start("pactl", {"list", "short", "sink-inputs"});
            list.waitForFinished(2000);
            return !list.readAllStandardOutput().trimmed().isEmpty();
        }, 5000);
        pumpFor(300);  // past the clip's leading silence and the stream's start
    }
    ~SpeechPlayer() {
        player_.kill();
        player_.waitForFinished(2000);
    }
    SpeechPlayer(const SpeechPlayer&) = delete;
    SpeechPlayer& operator=(const SpeechPlayer&) = delete;

private:
    QProcess player_;
};

}  // namespace parlo::test
