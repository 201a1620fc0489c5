#pragma once

#include "ports/ChildProcess.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

namespace parlo::test {

// The private sound server of scripts/test-env.sh, driven with its own command-line clients.
struct SoundServer {
    // Runs pactl (or another of the server's clients, such as pacmd); the output with trailing
    // whitespace removed, or none when it failed.
    static std::optional<std::string> pactl(const std::string& arguments, const std::string& tool = "pactl") {
        std::vector<std::string> words;
        std::istringstream split(arguments);
        for (std::string word; split >> word;) words.push_back(word);
        std::string output;
        bool succeeded = false;
        ChildProcess::Options options;
        options.mergeStandardError = true;
        try {
            auto run = ChildProcess::run(tool, words, options);
            output = std::move(run.standardOutput);
            succeeded = run.succeeded();
        } catch (const std::system_error& error) {
            output = error.what();
        }
        if (!succeeded) {
            ADD_FAILURE() << tool << " " << arguments << ": " << output;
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
    // ones and let the head start run out before they record. Given a folder, each reader also
    // keeps what it hears there (reference(source): raw float mono at kReferenceRate), a second
    // opinion on what the server delivered.
    class LowLatencyReaders {
    public:
        static constexpr unsigned kReferenceRate = 44100;

        explicit LowLatencyReaders(const std::vector<std::string>& sources, std::filesystem::path keepIn = {})
            : keepIn_(std::move(keepIn)) {
            for (const auto& source : sources) {
                std::vector<std::string> args = {"--latency-msec=10", "--device=" + source};
                std::filesystem::path output = "/dev/null";
                if (keepIn_.empty()) {
                    args.insert(args.end(), {"--file-format=wav", "/dev/null"});
                } else {
                    args.insert(args.end(), {"--raw", "--format=float32le", "--channels=1",
                                             "--rate=" + std::to_string(kReferenceRate)});
                    output = reference(source);
                }
                try {
                    readers_.push_back(ChildProcess::start("parec", args, output));
                } catch (const std::system_error& error) {
                    ADD_FAILURE() << "cannot start parec: " << error.what();
                }
            }
            // A busy machine may take seconds to start a reader: with copies kept, wait until each
            // hears audio at the pace of real time; without, give the head start its time.
            if (keepIn_.empty()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2100));
                return;
            }
            for (const auto& source : sources)
                if (!waitUntilLive(source, std::chrono::seconds(20)))
                    ADD_FAILURE() << "the reader of " << source << " never heard audio at the pace of real time";
        }
        LowLatencyReaders(const LowLatencyReaders&) = delete;
        LowLatencyReaders& operator=(const LowLatencyReaders&) = delete;

        // With a folder: waits (up to `limit`) until the reader of `source` hears audio at the pace of
        // real time, that is once the source's head start has run out.
        bool waitUntilLive(const std::string& source, std::chrono::milliseconds limit = std::chrono::seconds(8)) const {
            const auto deadline = std::chrono::steady_clock::now() + limit;
            std::size_t before = heard(source).size();
            while (std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const std::size_t now = heard(source).size();
                const double grew = double(now - before) / kReferenceRate;
                before = now;
                if (grew > 0.1 && grew < 0.3) return true;
            }
            return false;
        }

        std::filesystem::path reference(const std::string& source) const { return keepIn_ / (source + ".raw"); }
        // What the reader of `source` has heard so far.
        std::vector<float> heard(const std::string& source) const {
            std::ifstream in(reference(source), std::ios::binary);
            std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
            std::vector<float> samples(bytes.size() / sizeof(float));
            // Nothing heard yet leaves both buffers without storage, which memcpy may not be given.
            if (!samples.empty()) std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
            return samples;
        }

    private:
        std::filesystem::path keepIn_;
        std::vector<ChildProcess> readers_;  // each is stopped and reaped with it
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
