#pragma once

#include "support/DesktopPump.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace parlo::test {

// One installed copy of Parlo in a folder of its own, with the speech engine beside it and its
// support files prepared, and the running `parlo start` with its output collected.
class InstalledParlo {
public:
    // `executable` is the built parlo; its program library goes where it looks for it
    // (PARLO_PROGRAM_LIBRARY, beside the folder as lib/ is beside bin/), and `engine` becomes
    // Contents/Helpers/whisper-cli beside it.
    InstalledParlo(const std::filesystem::path& folder, const std::filesystem::path& executable,
                   const std::filesystem::path& engine) : folder_(folder) {
        std::filesystem::create_directories(folder_ / "Contents" / "Helpers");
        std::filesystem::copy_file(executable, this->executable(), std::filesystem::copy_options::overwrite_existing);
        // An executable of an older build, one file, has none.
        if (const auto built = executable.parent_path() / PARLO_PROGRAM_LIBRARY; std::filesystem::exists(built)) {
            const std::filesystem::path library = folder_ / PARLO_PROGRAM_LIBRARY;
            std::filesystem::create_directories(library.parent_path());
            // Through a new file: a copy of Parlo still running from an earlier install maps the old one.
            const std::filesystem::path fresh = library.string() + ".new";
            std::filesystem::copy_file(built, fresh, std::filesystem::copy_options::overwrite_existing);
            std::filesystem::rename(fresh, library);
        }
        std::filesystem::copy_file(engine, folder_ / "Contents" / "Helpers" / "whisper-cli",
                                   std::filesystem::copy_options::overwrite_existing);
    }

    std::filesystem::path executable() const { return folder_ / "parlo"; }

    // The test weights as the tiny.en model and the voice-activity model, in the support folder of
    // the home the test runs in, so no download is needed.
    static void placeTestModels(const std::filesystem::path& home) {
        const std::filesystem::path testdata = PARLO_TESTDATA_DIR;
        const std::filesystem::path models = home / ".local" / "share" / "Parlo" / "models";
        std::filesystem::create_directories(models);
        std::filesystem::copy_file(testdata / "ggml-tiny.en-testweights.bin", models / "ggml-tiny.en.bin");
        std::filesystem::copy_file(testdata / "ggml-silero-v6.2.0.bin", models / "ggml-silero-v6.2.0.bin");
    }
    // What the welcome window leaves behind once completed.
    static void markWelcomeCompleted(const std::filesystem::path& home) {
        std::filesystem::create_directories(home / ".config" / "Parlo");
        std::ofstream(home / ".config" / "Parlo" / "Parlo.conf") << "[General]\nwelcomeCompleted=true\n";
    }

    // Runs a configuration command to its end; returns its exit status.
    int command(const QStringList& arguments, QString* output = nullptr) {
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QString::fromStdString(executable().string()), arguments);
        process.waitForFinished(30000);
        if (output) *output = QString::fromUtf8(process.readAll());
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    bool start(const QProcessEnvironment& extra = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(extra);
        process_.setProcessEnvironment(environment);
        process_.start(QString::fromStdString(executable().string()), {"start"});
        return process_.waitForStarted(5000);
    }
    bool waitForLine(const QString& line, int timeoutMilliseconds = 30000) {
        return pumpUntil([&] {
            collect();
            return out_.split('\n').contains(line) || process_.state() == QProcess::NotRunning;
        }, timeoutMilliseconds) && out_.split('\n').contains(line);
    }
    // Exit status once the process has ended, -1 when it did not end in time or crashed.
    int waitForExit(int timeoutMilliseconds = 10000) {
        if (!pumpUntil([&] { return process_.state() == QProcess::NotRunning; }, timeoutMilliseconds)) return -1;
        collect();
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    qint64 processId() const { return process_.processId(); }
    // Nothing when it has ended: a process id of 0 would signal the whole test run's group.
    void signal(int number) {
        if (const auto pid = static_cast<pid_t>(process_.processId()); pid > 0) ::kill(pid, number);
    }
    const QString& out() {
        collect();
        return out_;
    }
    const QString& err() {
        collect();
        return err_;
    }

    ~InstalledParlo() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    void collect() {
        out_ += QString::fromUtf8(process_.readAllStandardOutput());
        err_ += QString::fromUtf8(process_.readAllStandardError());
    }

    std::filesystem::path folder_;
    QProcess process_;
    QString out_;
    QString err_;
};

}  // namespace parlo::test
