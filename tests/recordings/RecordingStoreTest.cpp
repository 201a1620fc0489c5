/*
 * Tests RecordingStore's static functions, which name, list, prune and delete recordings in a
 * "recordings" folder under the test home's support directory. Fixture helpers create stub files
 * there, list names in the order listRecordings returns them, and list every directory entry, so a
 * test can see which files the store left alone. A half-hour time zone is set at static
 * initialization so that local time and UTC stamps cannot be confused. Further cases cover
 * concurrent naming and pruning, keeping a failed take, and the stderr warnings printed when files
 * or the directory cannot be handled.
 */
#include "audio/RecordingStore.h"

#include "support/TempHome.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ctime>
#include <fstream>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

// A zone with a half-hour offset, set before anything reads the time zone, so local time and
// UTC differ and a mix-up between them shows.
const bool kZoneSet = [] {
    ::setenv("TZ", "Asia/Kolkata", 1);
    ::tzset();
    return true;
}();

class RecordingStoreTest : public ::testing::Test {
protected:
    fs::path dir() const { return home.supportDir() / "recordings"; }

    // Creates the recordings directory if needed and writes a four-byte stub. The tests rely on
    // names, not contents.
    fs::path touch(const std::string& name) {
        fs::create_directories(dir());
        std::ofstream(dir() / name) << "RIFF";
        return dir() / name;
    }

    // Filenames in the order listRecordings returns them, newest first.
    std::vector<std::string> listedNames() {
        std::vector<std::string> names;
        for (const auto& r : RecordingStore::listRecordings()) names.push_back(r.url.filename().string());
        return names;
    }

    // Every entry, matching or not, so the tests can check that foreign files survive.
    std::set<std::string> filesOnDisk() {
        std::set<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir())) names.insert(entry.path().filename().string());
        return names;
    }

    test::TempHome home;
};

// Formats a time in the local zone the way a recording name stamps it, 17 characters, e.g.
// "2025-03-07-142503".
std::string localStamp(system_clock::time_point t) {
    const std::time_t seconds = system_clock::to_time_t(t);
    std::tm tm{};
    ::localtime_r(&seconds, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d-%H%M%S", &tm);
    return buffer;
}

TEST_F(RecordingStoreTest, NewRecordingIsNamedForLocalTimeInPrivateDirectory) {
    // Touching kZoneSet ties this test to the zone setup, which the stamp comparison below depends
    // on.
    ASSERT_TRUE(kZoneSet);
    const auto before = system_clock::now();
    const fs::path url = RecordingStore::newRecordingURL();
    const auto after = system_clock::now();

    EXPECT_EQ(url.parent_path(), dir());
    EXPECT_EQ(RecordingStore::recordingsDir(), dir());
    struct stat info{};
    ASSERT_EQ(::stat(dir().c_str(), &info), 0) << "directory created";
    // The directory must be owner-only, 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const std::string name = url.filename().string();
    ASSERT_THAT(name, ::testing::MatchesRegex("recording-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}-[0-9A-F]{8}[.]wav"));
    // "recording-" is 10 characters and the stamp is 17. Either stamp is accepted, since the
    // second may tick over during the call.
    EXPECT_THAT(name.substr(10, 17), ::testing::AnyOf(localStamp(before), localStamp(after)));

    // Names are only names: the recorder creates the file. Once it exists it lists at its time.
    std::ofstream(url) << "RIFF";
    const auto listed = RecordingStore::listRecordings();
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].url, url);
    // The date comes from a name with second resolution, so it can be up to a second earlier than
    // `before`.
    EXPECT_GE(listed[0].date, time_point_cast<seconds>(before));
    EXPECT_LE(listed[0].date, after);
}

TEST_F(RecordingStoreTest, NamesInTheSameSecondDiffer) {
    std::set<std::string> suffixes;
    std::set<std::string> tempNames;
    for (int i = 0; i < 50; ++i) {
        const std::string name = RecordingStore::newRecordingURL().stem().string();
        // The last 8 characters are the hex suffix; 50 different ones, made within about the same
        // second, show that the suffix varies.
        suffixes.insert(name.substr(name.size() - 8));
        tempNames.insert(RecordingStore::tempRecordingURL().string());
    }
    EXPECT_EQ(suffixes.size(), 50u);
    EXPECT_EQ(tempNames.size(), 50u);
}

TEST_F(RecordingStoreTest, TempRecordingLivesInTemporaryDirectoryAndCreatesNothing) {
    const fs::path url = RecordingStore::tempRecordingURL();
    EXPECT_EQ(url.parent_path(), fs::temp_directory_path());
    EXPECT_THAT(url.filename().string(), ::testing::MatchesRegex("dorvik-recording-[0-9A-F]{8}[.]wav"));
    EXPECT_FALSE(fs::exists(url));
    // Asking for a temp name must not create the support directory.
    EXPECT_FALSE(fs::exists(home.supportDir()));
}

TEST_F(RecordingStoreTest, ListsOnlyKeptRecordingsNewestFirstInLocalTime) {
    touch("recording-2025-03-07-142503-AB12CD34.wav");
    touch("recording-2025-03-07-142504.wav");                // no random part
    touch("recording-2024-12-31-235959-00000000.WAV");       // extension case does not matter
    touch("recording-2025-03-08-090000-FFFFFFFF.wav");
    // Each foreign name breaks the pattern in one way: a word for the stamp, a capital prefix,
    // another extension, an impossible month, a short time, a space, a leading dot or an empty
    // stamp.
    const std::vector<std::string> foreign = {
        "recording-notes.wav",
        "Recording-2025-03-07-142503-AB12CD34.wav",
        "recording-2025-03-07-142503-AB12CD34.txt",
        "recording-2025-13-07-142503-AB12CD34.wav",  // no month 13
        "recording-2025-03-07-1425-AB12CD34.wav",
        "recording-2025-03-07 142503-AB12CD34.wav",
        ".recording-2025-03-07-142503-AB12CD34.wav",
        "recording-.wav",
        "notes.txt",
    };
    for (const auto& name : foreign) touch(name);

    // Sorted by stamp, newest first. The name without a random part, at 14:25:04, sorts above the
    // one at 14:25:03.
    EXPECT_EQ(listedNames(), (std::vector<std::string>{
                                 "recording-2025-03-08-090000-FFFFFFFF.wav",
                                 "recording-2025-03-07-142504.wav",
                                 "recording-2025-03-07-142503-AB12CD34.wav",
                                 "recording-2024-12-31-235959-00000000.WAV",
                             }));

    // 14:25:03 in Kolkata (UTC+05:30) is 08:55:03 UTC.
    const auto listed = RecordingStore::listRecordings();
    // The store reads the name's stamp as local time and returns the UTC instant.
    const auto expected = sys_days{year{2025} / 3 / 7} + 8h + 55min + 3s;
    EXPECT_EQ(listed[2].date, expected);
    EXPECT_EQ(localStamp(listed[2].date), "2025-03-07-142503");
}

TEST_F(RecordingStoreTest, PruneKeepsTheNewestAndLeavesOtherFilesAlone) {
    // The stamps are touched out of order, and all within the same moment on disk, so prune has to
    // order by the name's stamp.
    for (const char* stamp : {"2025-03-07-100001", "2025-03-07-100005", "2025-03-07-100003", "2025-03-07-100002",
                              "2025-03-07-100004"})
        touch(std::string("recording-") + stamp + "-AAAAAAAA.wav");
    touch("recording-notes.wav");
    touch("Recording-2025-03-07-142503-AB12CD34.wav");

    // Five recordings under a limit of 10 remove nothing; the 7 files include the two foreign
    // ones.
    RecordingStore::prune(10);
    EXPECT_EQ(filesOnDisk().size(), 7u);

    // A limit of 3 keeps the three newest stamps, 100003 to 100005, and never touches foreign
    // names.
    RecordingStore::prune(3);
    EXPECT_EQ(filesOnDisk(), (std::set<std::string>{
                                 "recording-2025-03-07-100003-AAAAAAAA.wav",
                                 "recording-2025-03-07-100004-AAAAAAAA.wav",
                                 "recording-2025-03-07-100005-AAAAAAAA.wav",
                                 "recording-notes.wav",
                                 "Recording-2025-03-07-142503-AB12CD34.wav",
                             }));

    // Removes every matching recording; foreign files remain.
    RecordingStore::deleteAllRecordings();
    EXPECT_EQ(filesOnDisk(),
              (std::set<std::string>{"recording-notes.wav", "Recording-2025-03-07-142503-AB12CD34.wav"}));
}

// The controller names files on the main thread while transcription tasks prune in the background.
TEST_F(RecordingStoreTest, NamingAndPruningRunConcurrently) {
    // This file's stamp is earlier than any name made during the run, and the test expects it to
    // be pruned.
    touch("recording-2025-03-07-142503-AB12CD34.wav");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 50; ++i) {
                std::ofstream(RecordingStore::newRecordingURL()) << "RIFF";
                // Each of 4 threads makes 50 files and prunes to 5 after each one.
                RecordingStore::prune(5);
            }
        });
    for (auto& thread : threads) thread.join();
    const auto listed = RecordingStore::listRecordings();
    // The last prune saw every file; names from the same second tie, so racing prunes may take more.
    EXPECT_LE(listed.size(), 5u);
    EXPECT_GE(listed.size(), 1u);
    EXPECT_FALSE(fs::exists(dir() / "recording-2025-03-07-142503-AB12CD34.wav"));
}

// The failed take outlives the launch clean-up, and a success removes it only when the take that
// succeeded was released after it was kept: a run still going then may fail later.
TEST_F(RecordingStoreTest, TheFailedTakeStaysUntilALaterSuccess) {
    const fs::path take = home.path() / "take.wav";
    std::ofstream(take) << std::string(200, 'x');
    // The two clock readings bracket the moment the take is kept, and so serve as release times
    // before and after it.
    const auto releasedBefore = fs::file_time_type::clock::now();
    const auto kept = RecordingStore::keepFailedTake(take);
    ASSERT_TRUE(kept);
    const auto releasedAfter = fs::file_time_type::clock::now();
    touch("recording-2025-03-07-100003-AAAAAAAA.wav");

    // Removes the plain recording but leaves the kept take, which now lives in the recordings
    // directory.
    RecordingStore::deleteAllButFailedTake();
    EXPECT_EQ(filesOnDisk(), std::set<std::string>{kept->filename().string()});
    // A release time earlier than the keep leaves the take in place; only a later one removes it.
    RecordingStore::removeFailedTake(releasedBefore);
    EXPECT_TRUE(fs::exists(*kept)) << "released before it failed";
    RecordingStore::removeFailedTake(releasedAfter);
    EXPECT_FALSE(fs::exists(*kept));
}

TEST_F(RecordingStoreTest, FailedDeletionWarnsAndCarriesOn) {
    // A non-empty directory wearing a recording's name cannot be removed as a file.
    const fs::path stuck = dir() / "recording-2025-01-01-000000-DEADBEEF.wav";
    fs::create_directories(stuck);
    std::ofstream(stuck / "inside") << "x";
    touch("recording-2025-01-01-000001-AAAAAAAA.wav");
    touch("recording-2025-01-02-000000-BBBBBBBB.wav");

    ::testing::internal::CaptureStderr();
    // Keeping 1 of 3 removes AAAAAAAA and fails on the directory. It prints exactly one warning
    // line and carries on.
    RecordingStore::prune(1);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, ::testing::StartsWith("Warning: could not remove old recording " + stuck.string() + ": "));
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(filesOnDisk(), (std::set<std::string>{"recording-2025-01-01-000000-DEADBEEF.wav",
                                                    "recording-2025-01-02-000000-BBBBBBBB.wav"}));

    ::testing::internal::CaptureStderr();
    // deleteAllRecordings removes BBBBBBBB and warns about the directory it cannot remove.
    RecordingStore::deleteAllRecordings();
    err = ::testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, ::testing::StartsWith("Warning: could not remove recording " + stuck.string() + ": "));
    EXPECT_EQ(filesOnDisk(), (std::set<std::string>{"recording-2025-01-01-000000-DEADBEEF.wav"}));
}

TEST_F(RecordingStoreTest, UncreatableDirectoryWarnsAndListsNothing) {
    // A plain file where the support directory belongs.
    fs::create_directories(home.supportDir().parent_path());
    // A plain file at the support directory path makes creating the recordings directory fail.
    std::ofstream(home.supportDir()) << "in the way";

    ::testing::internal::CaptureStderr();
    const auto listed = RecordingStore::listRecordings();
    const fs::path url = RecordingStore::newRecordingURL();
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_TRUE(listed.empty());
    EXPECT_THAT(err, ::testing::StartsWith("Warning: could not create recordings directory: "));
    // One warning from listRecordings and one from newRecordingURL, since each tries to create the
    // directory.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
    EXPECT_EQ(url.parent_path(), dir()) << "a name is still given; the recorder reports the failure";

    ::testing::internal::CaptureStderr();
    RecordingStore::prune(0);
    RecordingStore::deleteAllRecordings();
    ::testing::internal::GetCapturedStderr();
    // Prune and delete must not remove the blocking file.
    EXPECT_TRUE(fs::is_regular_file(home.supportDir())) << "nothing in the way is touched";
}

TEST_F(RecordingStoreTest, RecordingsDirectoryThatIsAFileWarns) {
    fs::create_directories(home.supportDir());
    std::ofstream(dir()) << "in the way";
    ::testing::internal::CaptureStderr();
    RecordingStore::ensureDirectory();
    const std::string err = ::testing::internal::GetCapturedStderr();
    // The exact text is the path followed by the system's message for ENOTDIR.
    EXPECT_EQ(err, "Warning: could not create recordings directory: " + dir().string() + ": Not a directory\n");
}

}  // namespace
}  // namespace parlo
