#pragma once

#include "platform/ChildProcess.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace parlo::test {

// The private sound server of scripts/test-env.sh, driven with its own command-line clients.
struct SoundServer {
    // Runs pactl with the space-separated arguments; the output with trailing whitespace removed,
    // or none when it failed.
    static std::optional<std::string> pactl(const std::string& arguments) {
        std::vector<std::string> words;
        std::istringstream split(arguments);
        for (std::string word; split >> word;) words.push_back(word);
        std::string output;
        bool succeeded = false;
        ChildProcess::Options options;
        options.mergeStandardError = true;
        try {
            auto run = ChildProcess::run("pactl", words, options);
            output = std::move(run.standardOutput);
            succeeded = run.succeeded();
        } catch (const std::system_error& error) {
            output = error.what();
        }
        if (!succeeded) {
            ADD_FAILURE() << "pactl " << arguments << ": " << output;
            return std::nullopt;
        }
        while (!output.empty() && std::isspace(static_cast<unsigned char>(output.back()))) output.pop_back();
        return output;
    }

    // A module loaded for one test and unloaded at the end of it (unless the test unloaded it).
    class Module {
    public:
        explicit Module(const std::string& arguments) {
            if (auto index = pactl("load-module " + arguments)) index_ = *index;
        }
        ~Module() { unload(); }
        Module(const Module&) = delete;
        Module& operator=(const Module&) = delete;
        bool loaded() const { return !index_.empty(); }
        void unload() {
            if (!index_.empty()) pactl("unload-module " + index_);
            index_.clear();
        }

    private:
        std::string index_;
    };

    // The server's virtual devices render up to two seconds ahead while no low-latency stream
    // listens, and a stream that attaches then gets nothing until that time has passed. A real
    // microphone delivers from the start, so the tests keep a low-latency reader on the virtual
    // ones and let the head start run out before they record. (One reader for the whole session
    // would not do: the server moves it whenever a test changes the default source.)
    class LowLatencyReaders {
    public:
        explicit LowLatencyReaders(const std::vector<std::string>& sources) {
            for (const auto& source : sources) {
                try {
                    readers_.push_back(ChildProcess::start(
                        "parec", {"--latency-msec=10", "--device=" + source, "--file-format=wav", "/dev/null"}));
                } catch (const std::system_error& error) {
                    ADD_FAILURE() << "cannot start parec: " << error.what();
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        }

    private:
        std::vector<ChildProcess> readers_;  // stopped and reaped with the object
    };

    // Plays a WAV file into a sink at the file's own rate and waits until it has been played. A
    // short playback latency keeps the null sink from rendering seconds ahead in one burst, which
    // would hand the monitor the start of the file before the recording listens.
    static bool play(const std::string& file, const std::string& sink) {
        ChildProcess::Options options;
        options.passOutputThrough = true;
        try {
            return ChildProcess::run("paplay", {"--latency-msec=20", "--device=" + sink, file}, options).succeeded();
        } catch (const std::system_error&) {
            return false;
        }
    }
};

}  // namespace parlo::test
