/*
 * Names, lists and prunes the recordings kept in the support directory, and keeps at most one
 * failed take there. One shared date formatter writes the date part of each name and parses it
 * back in recordingFrom, which is how listRecordings turns file names into dated Recording values
 * sorted newest first. Pruning and every removal go through that listing, so only names the parser
 * accepts are deleted, and an unreadable directory deletes nothing.
 */
#include "audio/RecordingStore.h"

#include "identity/AppIdentity.h"
#include "text/Diagnostics.h"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <system_error>

namespace parlo {

namespace {

constexpr std::string_view kPrefix = "recording-";
constexpr int32_t kDateLength = 17;  // yyyy-MM-dd-HHmmss
constexpr std::string_view kFailedSuffix = "-failed.wav";
// The canonical WAV header size; keepFailedTake drops takes no larger than this as holding no
// audio.
constexpr std::uintmax_t kWavHeaderBytes = 44;

// One formatter names and parses, so a name always reads back as the time it was written with.
// ICU formatters are not safe to share between threads, hence the lock.
class DateFormatter {
public:
    static DateFormatter& shared() {
        static DateFormatter formatter;
        return formatter;
    }

    std::string format(std::chrono::system_clock::time_point time) {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
        icu::UnicodeString text;
        std::lock_guard lock(mutex_);
        // When the formatter could not be built, the date part comes out empty rather than
        // failing.
        if (format_) format_->format(static_cast<UDate>(ms.count()), text);
        std::string out;
        return text.toUTF8String(out);
    }

    std::optional<std::chrono::system_clock::time_point> parse(const icu::UnicodeString& text) {
        std::lock_guard lock(mutex_);
        if (!format_) return std::nullopt;
        icu::ParsePosition position(0);
        const UDate date = format_->parse(text, position);
        // The whole text must be the date; a partial match is not a recording time.
        if (position.getErrorIndex() >= 0 || position.getIndex() != text.length()) return std::nullopt;
        // ICU gives milliseconds since the epoch as a double; this converts them back to the
        // clock's own tick.
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(
                std::chrono::duration<double, std::milli>(date)));
    }

private:
    DateFormatter() {
        UErrorCode status = U_ZERO_ERROR;
        // A fixed POSIX locale keeps the digits and calendar the same whatever the user's region.
        auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"yyyy-MM-dd-HHmmss"),
                                                              icu::Locale("en_US_POSIX"), status);
        if (U_FAILURE(status)) return;
        // The default time zone: names record local time.
        format->adoptTimeZone(icu::TimeZone::createDefault());
        // Strict parsing rejects out-of-range fields such as a thirteenth month instead of rolling
        // them over.
        format->setLenient(false);
        format_ = std::move(format);
    }

    std::mutex mutex_;
    std::unique_ptr<icu::SimpleDateFormat> format_;
};

// Eight upper-case hex digits, the random head of a version-4 UUID: two recordings in the same
// second still get different names.
std::string randomSuffix() {
    thread_local std::random_device source;
    std::uniform_int_distribution<std::uint32_t> dist;
    char buffer[9];
    std::snprintf(buffer, sizeof buffer, "%08X", dist(source));
    return buffer;
}

std::optional<Recording> recordingFrom(const std::filesystem::path& path) {
    const std::string fileName = path.filename().string();
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // The extension is matched in any case, but the prefix only exactly.
    if (extension != ".wav" || !fileName.starts_with(kPrefix)) return std::nullopt;

    const std::string stem = path.stem().string().substr(kPrefix.size());
    const auto text = icu::UnicodeString::fromUTF8(stem);
    // The date is the first 17 code points of the stem, whether it goes on with a random suffix or
    // -failed; a shorter stem yields a shorter text that must still parse whole.
    const int32_t end = text.moveIndex32(0, kDateLength);  // 17 characters at most
    auto date = DateFormatter::shared().parse(icu::UnicodeString(text, 0, end));
    if (!date) return std::nullopt;
    return Recording{path, *date};
}

}  // namespace

std::filesystem::path RecordingStore::recordingsDir() {
    return AppIdentity::supportDirectory() / "recordings";
}

void RecordingStore::ensureDirectory() {
    const auto dir = recordingsDir();
    try {
        AppIdentity::createSupportDirectory();
        // Only the last level is made here, owner-only; the support directory is created just
        // before.
        if (::mkdir(dir.c_str(), 0700) != 0) {
            const int error = errno;
            std::error_code ec;
            if (error != EEXIST) throw std::system_error(error, std::generic_category(), dir.string());
            // An existing entry counts only if it is a directory; a plain file of that name is
            // reported as ENOTDIR.
            if (!std::filesystem::is_directory(dir, ec))
                throw std::system_error(ENOTDIR, std::generic_category(), dir.string());
        }
    } catch (const std::exception& e) {
        Diagnostics::warn(std::string("could not create recordings directory: ") + e.what());
    }
}

std::filesystem::path RecordingStore::newRecordingURL() {
    ensureDirectory();
    const std::string date = DateFormatter::shared().format(std::chrono::system_clock::now());
    return recordingsDir() / (std::string(kPrefix) + date + "-" + randomSuffix() + ".wav");
}

std::filesystem::path RecordingStore::tempRecordingURL() {
    std::error_code ec;
    auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) dir = "/tmp";
    return dir / ("dorvik-recording-" + randomSuffix() + ".wav");
}

std::vector<Recording> RecordingStore::listRecordings() {
    ensureDirectory();
    std::vector<Recording> recordings;
    std::error_code ec;
    std::filesystem::directory_iterator it(recordingsDir(), ec), end;
    // increment(ec) sets ec instead of throwing, ending the loop at the first unreadable entry.
    for (; !ec && it != end; it.increment(ec))
        if (auto recording = recordingFrom(it->path())) recordings.push_back(std::move(*recording));
    // From a partial listing, pruning could delete recordings that are not the oldest.
    if (ec) return {};
    // Stable, so recordings named in the same second keep their directory order.
    std::stable_sort(recordings.begin(), recordings.end(),
                     [](const Recording& a, const Recording& b) { return a.date > b.date; });
    return recordings;
}

void RecordingStore::prune(std::size_t maxCount) {
    const auto recordings = listRecordings();
    // Failed takes count too. With maxCount 10 and 12 recordings, indexes 10 and 11, the two
    // oldest, are removed; maxCount 0 removes all.
    for (std::size_t i = maxCount; i < recordings.size(); ++i) {
        std::error_code ec;
        std::filesystem::remove(recordings[i].url, ec);
        if (ec)
            Diagnostics::warn("could not remove old recording " + recordings[i].url.string() + ": " + ec.message());
    }
}

std::optional<std::filesystem::path> RecordingStore::keepFailedTake(const std::filesystem::path& take) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // file_size reports an error as the largest value, which passes the size test, so ec is
    // checked as well; 44 bytes or fewer is a header with no samples.
    if (fs::file_size(take, ec) <= kWavHeaderBytes || ec) {
        fs::remove(take, ec);
        return std::nullopt;
    }
    // Clearing first keeps one failed take: the new name has no random part, and an older one
    // would otherwise remain beside it.
    removeFailedTake();
    ensureDirectory();
    const fs::path kept = recordingsDir() / (std::string(kPrefix) + DateFormatter::shared().format(
                                                 std::chrono::system_clock::now()) + std::string(kFailedSuffix));
    fs::rename(take, kept, ec);
    if (ec) {
        // Another file system: a copy, made owner-only before any audio is in it.
        ec.clear();
        const int fd = ::open(kept.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);
        // overwrite_existing is needed because open has just created the file empty.
        if (fd < 0 || !fs::copy_file(take, kept, fs::copy_options::overwrite_existing, ec) || ec) {
            Diagnostics::warn("could not keep the recording " + take.string() + " in " + recordingsDir().string() +
                              (ec ? ": " + ec.message() : std::string()));
            fs::remove(kept, ec);
            return std::nullopt;
        }
        // The original is removed only once the copy succeeded; on failure the take stays where it
        // was.
        fs::remove(take, ec);
    }
    // Applied after a rename too, where the file keeps the mode it was written with.
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write, ec);
    // When it was kept, to the file system's full precision: a later take's success removes it,
    // one released before it failed does not.
    fs::last_write_time(kept, fs::file_time_type::clock::now(), ec);
    return kept;
}

bool RecordingStore::isFailedTake(const std::filesystem::path& url) {
    return url.filename().string().ends_with(kFailedSuffix);
}

void RecordingStore::removeWhere(const std::function<bool(const Recording&)>& which) {
    // Going through listRecordings means only parsable names are touched, and a listing that
    // failed removes nothing.
    for (const auto& recording : listRecordings()) {
        if (!which(recording)) continue;
        std::error_code ec;
        std::filesystem::remove(recording.url, ec);
        if (ec) Diagnostics::warn("could not remove recording " + recording.url.string() + ": " + ec.message());
    }
}

void RecordingStore::removeFailedTake(std::optional<std::filesystem::file_time_type> keptBefore) {
    removeWhere([&](const Recording& recording) {
        if (!isFailedTake(recording.url)) return false;
        std::error_code ec;
        // A time that cannot be read counts as kept before, so the take is removed.
        return !keptBefore || std::filesystem::last_write_time(recording.url, ec) < *keptBefore || ec;
    });
}

void RecordingStore::deleteAllButFailedTake() {
    removeWhere([](const Recording& recording) { return !isFailedTake(recording.url); });
}

void RecordingStore::deleteAllRecordings() {
    removeWhere([](const Recording&) { return true; });
}

}  // namespace parlo
