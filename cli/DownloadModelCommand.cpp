#include "DownloadModelCommand.h"

#include "Console.h"

#include "speech/ModelDownloader.h"

#include <cstdio>
#include <exception>
#include <string>

#include <unistd.h>

namespace parlo::cli {

namespace {

// A one-line bar on standard error, redrawn in place. Only for a terminal: piped standard error
// gets nothing, so the lines on standard output are all a script sees.
class ProgressBar {
public:
    void update(double percent) {
        if (finished_) return;
        int whole = static_cast<int>(percent);
        whole = whole < 0 ? 0 : (whole > 100 ? 100 : whole);
        if (whole == shown_) return;
        shown_ = whole;
        constexpr int width = 40;
        const int filled = whole * width / 100;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(width - filled), '.');
        std::fprintf(stderr, "\r[%s] %3d%%", bar.c_str(), whole);
        if (whole == 100) {
            std::fputc('\n', stderr);
            finished_ = true;
        }
        std::fflush(stderr);
    }

    // Ends a bar cut short, so the next line starts on its own.
    void end() {
        if (shown_ >= 0 && !finished_) {
            std::fputc('\n', stderr);
            std::fflush(stderr);
        }
        finished_ = true;
    }

private:
    int shown_ = -1;
    bool finished_ = false;
};

}  // namespace

int cmdDownloadModel(const std::string& size) {
    ProgressBar bar;
    ModelDownloader::ProgressCallback onProgress;
    if (::isatty(STDERR_FILENO)) onProgress = [&bar](double percent) { bar.update(percent); };
    try {
        ModelDownloader::download(size, onProgress);
    } catch (const std::exception& error) {
        bar.end();
        return failWith({std::string("Error: ") + error.what()});
    }
    bar.end();
    return 0;
}

}  // namespace parlo::cli
