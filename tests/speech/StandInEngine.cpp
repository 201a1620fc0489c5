// A stand-in for the speech engine, for the paths the real one cannot be made to take on demand.
// PARLO_STAND_IN_MODE picks the behaviour; PARLO_STAND_IN_ARGS, when set, names a file that receives
// the command line, one argument per line; PARLO_STAND_IN_WAIT_POLICY names one that receives the
// OMP_WAIT_POLICY and PARLO_ENGINE_WAIT it was started with; PARLO_STAND_IN_TEXT replaces the sentence of
// "text", and PARLO_STAND_IN_TEXT_FILE, when set, names a file whose content replaces it at each run.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <ctime>
#include <unistd.h>

namespace {

void writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
        if (count <= 0) std::_Exit(3);
        done += static_cast<std::size_t>(count);
    }
}

}  // namespace

int main(int argc, char** argv) {
    timespec started{};
    ::clock_gettime(CLOCK_MONOTONIC, &started);
    if (const char* argsFile = std::getenv("PARLO_STAND_IN_ARGS")) {
        if (FILE* file = std::fopen(argsFile, "w")) {
            for (int i = 1; i < argc; ++i) std::fprintf(file, "%s\n", argv[i]);
            std::fclose(file);
        }
    }
    if (const char* policyFile = std::getenv("PARLO_STAND_IN_WAIT_POLICY")) {
        if (FILE* file = std::fopen(policyFile, "w")) {
            for (const char* name : {"OMP_WAIT_POLICY", "PARLO_ENGINE_WAIT"}) {
                const char* value = std::getenv(name);
                std::fprintf(file, "%s\n", value ? value : "(unset)");
            }
            std::fclose(file);
        }
    }
    const char* modeValue = std::getenv("PARLO_STAND_IN_MODE");
    const std::string mode = modeValue ? modeValue : "text";

    if (mode == "text") {
        const char* text = std::getenv("PARLO_STAND_IN_TEXT");
        std::string answer = text ? std::string(text) + "\n" : "  Hello [BLANK_AUDIO] world \n";
        if (const char* textFile = std::getenv("PARLO_STAND_IN_TEXT_FILE")) {
            answer.clear();
            if (FILE* file = std::fopen(textFile, "r")) {
                char buffer[4096];
                for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) answer.append(buffer, n);
                std::fclose(file);
            }
            answer += "\n";
        }
        writeAll(1, answer);
        // The run's own span on the machine-wide clock, so a benchmark can leave it out.
        if (const char* timesFile = std::getenv("PARLO_STAND_IN_TIMES")) {
            if (FILE* file = std::fopen(timesFile, "a")) {
                timespec end{};
                ::clock_gettime(CLOCK_MONOTONIC, &end);
                std::fprintf(file, "%lld %lld\n", static_cast<long long>(started.tv_sec) * 1000000000LL + started.tv_nsec,
                             static_cast<long long>(end.tv_sec) * 1000000000LL + end.tv_nsec);
                std::fclose(file);
            }
        }
        return 0;
    }
    if (mode == "blank") {
        writeAll(1, "\n[BLANK_AUDIO]\n");
        return 0;
    }
    if (mode == "invalid-utf8") {
        writeAll(1, "caf\xC3 \xFF\n");
        return 0;
    }
    if (mode == "fail") {
        writeAll(1, "some text anyway\n");
        writeAll(2, "error: failed to open\n");
        return 1;
    }
    if (mode == "fail-silently") return 2;
    if (mode == "flood") {
        // Far more than a pipe holds, on both streams: stderr first, so a reader that waits for
        // standard output to end before touching standard error would never see the end.
        const std::string errChunk(64 * 1024, 'e');
        const std::string outChunk = std::string(64 * 1024 - 1, 'o') + " ";
        for (int i = 0; i < 64; ++i) writeAll(2, errChunk);
        for (int i = 0; i < 64; ++i) {
            writeAll(1, outChunk);
            writeAll(2, errChunk);
        }
        return 0;
    }
    if (mode == "slow") {
        // A long run that leaves its process id behind, so a test can tell whether it outlived
        // the application that started it.
        if (const char* pidFile = std::getenv("PARLO_STAND_IN_PID")) {
            if (FILE* file = std::fopen(pidFile, "w")) {
                std::fprintf(file, "%d\n", static_cast<int>(::getpid()));
                std::fclose(file);
            }
        }
        ::sleep(60);
        writeAll(1, "too late\n");
        return 0;
    }
    if (mode == "signal") {
        writeAll(1, "partial\n");
        ::kill(::getpid(), SIGKILL);
        ::pause();
    }
    writeAll(2, "unknown mode\n");
    return 99;
}
