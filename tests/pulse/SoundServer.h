#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <csignal>
#include <optional>
#include <thread>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace parlo::test {

// The private sound server of scripts/test-env.sh, driven with its own command-line clients.
struct SoundServer {
    // Runs pactl; the output with trailing whitespace removed, or none when it failed.
    static std::optional<std::string> pactl(const std::string& arguments) {
        std::string output;
        FILE* pipe = ::popen(("pactl " + arguments + " 2>&1").c_str(), "r");
        if (!pipe) return std::nullopt;
        std::array<char, 512> chunk;
        while (std::fgets(chunk.data(), chunk.size(), pipe)) output += chunk.data();
        if (::pclose(pipe) != 0) {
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
    // ones and let the head start run out before they record.
    class LowLatencyReaders {
    public:
        explicit LowLatencyReaders(const std::vector<std::string>& sources) {
            for (const auto& source : sources) {
                std::vector<std::string> args = {"parec", "--latency-msec=10", "--device=" + source,
                                                 "--file-format=wav", "/dev/null"};
                std::vector<char*> argv;
                for (auto& a : args) argv.push_back(a.data());
                argv.push_back(nullptr);
                pid_t pid = 0;
                if (::posix_spawnp(&pid, "parec", nullptr, nullptr, argv.data(), environ) == 0) pids_.push_back(pid);
                else ADD_FAILURE() << "cannot start parec";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2100));
        }
        ~LowLatencyReaders() {
            for (pid_t pid : pids_) ::kill(pid, SIGTERM);
            for (pid_t pid : pids_) ::waitpid(pid, nullptr, 0);
        }
        LowLatencyReaders(const LowLatencyReaders&) = delete;
        LowLatencyReaders& operator=(const LowLatencyReaders&) = delete;

    private:
        std::vector<pid_t> pids_;
    };

    // Plays a WAV file into a sink at the file's own rate and waits until it has been played. A
    // short playback latency keeps the null sink from rendering seconds ahead in one burst, which
    // would hand the monitor the start of the file before the recording listens.
    static bool play(const std::string& file, const std::string& sink) {
        std::vector<std::string> args = {"paplay", "--latency-msec=20", "--device=" + sink, file};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawnp(&pid, "paplay", nullptr, nullptr, argv.data(), environ) != 0) return false;
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid) return false;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

}  // namespace parlo::test
