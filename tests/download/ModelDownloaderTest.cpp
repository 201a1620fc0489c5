/*
 * Tests ModelDownloader::download and downloadVAD in-process against the fixture's loopback
 * server. Each test checks the printed lines, the final file, the models directory's permissions,
 * progress callbacks, or how failures are reported. outcomeOf turns a download into one string:
 * "ok", a ModelDownloadError's message, or a ModelNetworkError's message prefixed with "network:
 * ", so each case compares one value. The TLS test builds its own home and an https server with a
 * fresh self-signed certificate made by openssl. Standard output is captured around downloads so
 * the downloader's lines stay out of the test log.
 */
#include "LoopbackModelServer.h"
#include "ModelServerTest.h"
#include "support/CapturedDiagnostics.h"
#include "support/ScopedEnvironment.h"
#include "support/Files.h"
#include "support/TempHome.h"

#include "ports/ChildProcess.h"
#include "speech/ModelDownloadError.h"
#include "speech/ModelDownloader.h"
#include "speech/ModelNetworkError.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <netinet/in.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace parlo {
namespace {

namespace fs = std::filesystem;
using test::LoopbackModelServer;
using test::ScopedEnvironment;

constexpr const char* kHttp404Text =
    "Download failed with HTTP status 404. The model file was not found on the server.";
constexpr const char* kInvalidText =
    "Downloaded file is not a valid GGML model (possibly a proxy error page). Check your network "
    "connection or try downloading from a different network.";

// The path the downloader asks for; routes use it so the server answers exactly there.
std::string speechPath(const std::string& name) {
    return "/ggerganov/whisper.cpp/resolve/main/ggml-" + name + ".bin";
}

// A model-shaped body: a magic word, then enough bytes to arrive in many chunks.
std::string modelBytes(const std::string& magic = "lmgg", std::size_t size = 300 * 1024) {
    // The magic word counts toward size, so the default body is exactly 307200 bytes: the 4 magic
    // bytes, then random bytes. Seed 42 makes them the same on every run.
    std::string bytes = magic;
    std::mt19937 random(42);
    while (bytes.size() < size) bytes += static_cast<char>(random() & 0xFF);
    return bytes;
}

using test::readFile;
using test::writeFile;

LoopbackModelServer::Handler serve(std::string body, int status = 200) {
    // Every response gets the given status along with the body, so a non-200 status can carry a
    // good model body.
    return [body = std::move(body), status](const httplib::Request&, httplib::Response& response) {
        response.status = status;
        response.set_content(body, "application/octet-stream");
    };
}

// With a short note in the body, as the model host and its CDN send.
LoopbackModelServer::Handler redirectTo(std::string location) {
    return [location = std::move(location)](const httplib::Request&, httplib::Response& response) {
        // The location may be a bare path on this server or a full URL; the tests below use both
        // forms.
        response.set_redirect(location, 302);
        response.set_content("Found. Redirecting to " + location, "text/plain");
    };
}

// What a download ended with: "ok", the description of a ModelDownloadError, or "network: ...".
std::string outcomeOf(const std::function<void()>& download) {
    // Exceptions of other types propagate and fail the test.
    try {
        download();
        return "ok";
    } catch (const ModelDownloadError& error) {
        return error.what();
    } catch (const ModelNetworkError& error) {
        return std::string("network: ") + error.what();
    }
}

class ModelDownloaderTest : public test::ModelServerTest {
protected:
    std::vector<std::string> modelDirectoryEntries() const {
        std::vector<std::string> names;
        std::error_code ignored;
        // A missing models directory is ignored and gives an empty list, which counts as nothing
        // left behind.
        for (const auto& entry : fs::directory_iterator(models, ignored)) names.push_back(entry.path().filename());
        return names;
    }
};

TEST_F(ModelDownloaderTest, DownloadsIntoThePrivateModelDirectoryWithProgress) {
    const std::string body = modelBytes();
    server.route(speechPath("base.en"), serve(body));
    std::vector<double> progress;

    testing::internal::CaptureStdout();
    ModelDownloader::download("base.en", [&](double percent) { progress.push_back(percent); });
    const std::string output = testing::internal::GetCapturedStdout();

    const fs::path destination = models / "ggml-base.en.bin";
    EXPECT_EQ(output, "Downloading ggml-base.en.bin from " + server.endpoint() + speechPath("base.en") +
                          "...\nModel downloaded to " + destination.string() + "\n");
    EXPECT_EQ(readFile(destination), body);
    EXPECT_EQ(modelDirectoryEntries(), std::vector<std::string>{"ggml-base.en.bin"});
    struct stat info {};
    ASSERT_EQ(::stat(models.c_str(), &info), 0);
    // The models directory must be created with owner-only permissions, 0700.
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Progress must arrive in several calls, never go down, start above 0 and end at exactly 100.
    ASSERT_GT(progress.size(), 1u);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_GT(progress.front(), 0.0);
    EXPECT_DOUBLE_EQ(progress.back(), 100.0);
}

TEST_F(ModelDownloaderTest, FailedDownloadsLeaveNothingInTheModelDirectory) {
    const std::string body = modelBytes();
    struct Case {
        const char* name;
        LoopbackModelServer::Handler handler;  // none: the server's 404 page
        std::string expected;
    };
    // Each case uses its own model name, so its route and expected file cannot collide with
    // another case's.
    const Case cases[] = {
        {"missing", nullptr, kHttp404Text},
        {"html", serve("<!DOCTYPE html><html><body>Proxy error</body></html>"), kInvalidText},
        {"short", serve("GGU"), kInvalidText},
        {"bigendian", serve(modelBytes("ggml")), kInvalidText},
        // Only 200 counts, even with a good model body.
        {"nonauthoritative", serve(body, 203),
         "Download failed with HTTP status 203. Check your network connection or proxy settings."},
        {"servererror", serve(body, 500),
         "Download failed with HTTP status 500. Check your network connection or proxy settings."},
        // The final response decides, not the first.
        {"redirectedtomissing", redirectTo("/cdn/gone.bin"), kHttp404Text},
        {"dropped",
         [body](const httplib::Request&, httplib::Response& response) {
             // The announced length is the whole body but only half is written, so the client sees
             // the connection end short.
             response.set_content_provider(body.size(), "application/octet-stream",
                                           [body](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                               if (offset > 0) return false;  // hang up halfway
                                               sink.write(body.data(), body.size() / 2);
                                               return true;
                                           });
         },
         "network: The connection to the download server broke off before the model arrived in full. Try again."},
        {"redirectloop", redirectTo(speechPath("redirectloop")),
         "network: The download server kept sending the download elsewhere, so it was stopped. Try again later."},
    };
    for (const auto& c : cases) {
        // Cases without a handler stay unrouted, so the server's own 404 page answers.
        if (c.handler) server.route(speechPath(c.name), c.handler);
        test::CapturedDiagnostics diagnostics;
        testing::internal::CaptureStdout();
        const std::string outcome = outcomeOf([&] { ModelDownloader::download(c.name); });
        // The captured standard output is thrown away; only the outcome and standard error matter
        // here.
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(outcome, c.expected) << c.name;
        // The user reads a sentence; the HTTP client's own words stay on standard error.
        const auto warnings = diagnostics.standardError();
        // A network error must add exactly one warning line with the prefix and some text after
        // it; other failures must print none.
        if (c.expected.starts_with("network: ")) {
            ASSERT_EQ(warnings.size(), 1u) << c.name;
            EXPECT_TRUE(warnings[0].starts_with("Warning: Model download failed: ") &&
                        warnings[0].size() > std::string("Warning: Model download failed: ").size())
                << warnings[0];
        } else {
            EXPECT_TRUE(warnings.empty()) << c.name << ": " << warnings.front();
        }
        // Every case, including a connection broken partway through, must leave no partial or
        // temporary file.
        EXPECT_TRUE(modelDirectoryEntries().empty()) << c.name;
    }
}

TEST_F(ModelDownloaderTest, AcceptsEachGgmlGeneration) {
    // Each accepted magic word gets its own name; a 4096-byte body is enough for each.
    for (const char* magic : {"lmgg", "tjgg", "GGUF"}) {
        const std::string name = std::string("gen-") + magic;
        server.route(speechPath(name), serve(modelBytes(magic, 4096)));
        testing::internal::CaptureStdout();
        EXPECT_EQ(outcomeOf([&] { ModelDownloader::download(name); }), "ok") << magic;
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(fs::exists(models / ("ggml-" + name + ".bin"))) << magic;
    }
}

TEST_F(ModelDownloaderTest, UnannouncedSizeCompletesWithoutProgress) {
    const std::string body = modelBytes();
    server.route(speechPath("chunked"), [body](const httplib::Request&, httplib::Response& response) {
        // Chunked transfer announces no length, so no percentage can be computed. The body goes
        // out in 8192-byte pieces, and sink.done() ends the response once the offset reaches the
        // body size.
        response.set_chunked_content_provider("application/octet-stream",
                                              [body](std::size_t offset, httplib::DataSink& sink) {
                                                  if (offset >= body.size()) {
                                                      sink.done();
                                                      return true;
                                                  }
                                                  sink.write(body.data() + offset, std::min<std::size_t>(
                                                                                      8192, body.size() - offset));
                                                  return true;
                                              });
    });
    int progressCalls = 0;
    testing::internal::CaptureStdout();
    ModelDownloader::download("chunked", [&](double) { ++progressCalls; });
    testing::internal::GetCapturedStdout();
    // No progress calls at all, yet the whole body must arrive intact.
    EXPECT_EQ(progressCalls, 0);
    EXPECT_EQ(readFile(models / "ggml-chunked.bin"), body);
}

TEST_F(ModelDownloaderTest, FollowsRedirectsToTheFile) {
    const std::string body = modelBytes();
    server.route(speechPath("small"), redirectTo("/cdn/blob-1"));
    // The first hop is a bare path and the second a full URL on the same server, so both forms of
    // location must be followed.
    server.route("/cdn/blob-1", redirectTo(server.endpoint() + "/cdn/blob-2"));
    server.route("/cdn/blob-2", serve(body));
    testing::internal::CaptureStdout();
    ModelDownloader::download("small");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readFile(models / "ggml-small.bin"), body);
    // Each hop shows up as its own request, in order.
    EXPECT_EQ(server.requests(), (std::vector<std::string>{speechPath("small"), "/cdn/blob-1", "/cdn/blob-2"}));
}

TEST_F(ModelDownloaderTest, RedirectToPlainHttpElsewhereIsRefused) {
    // A redirect to plain http on another host ends in the generic failure and writes no file.
    server.route(speechPath("tiny"), redirectTo("http://models.example/ggml-tiny.bin"));
    testing::internal::CaptureStdout();
    EXPECT_EQ(outcomeOf([] { ModelDownloader::download("tiny"); }), "Failed to download model");
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(modelDirectoryEntries().empty());
}

TEST_F(ModelDownloaderTest, ExistingFilesAreDecidedWithoutTheNetwork) {
    const std::string valid = modelBytes("GGUF", 64);
    // Each name finds something different at its destination: a valid file, bytes too short, an
    // HTML page, a directory and a FIFO.
    writeFile(models / "ggml-base.bin", valid);
    writeFile(models / "ggml-tiny.bin", "abc");
    writeFile(models / "ggml-small.bin", "<html>");
    fs::create_directories(models / "ggml-medium.bin");
    ASSERT_EQ(::mkfifo((models / "ggml-tiny.en.bin").c_str(), 0600), 0);  // must not wait for a writer
    for (const char* name : {"base", "tiny", "small", "medium", "tiny.en"})
        server.route(speechPath(name), serve(modelBytes()));
    int progressCalls = 0;

    testing::internal::CaptureStdout();
    // A valid existing file is reported and kept as it is.
    ModelDownloader::download("base", [&](double) { ++progressCalls; });
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Model already exists at " + (models / "ggml-base.bin").string() + "\n");

    // Nothing was downloaded, so the error says what is in the way.
    const std::vector<std::pair<std::string, std::string>> inTheWay{
        {"tiny", (models / "ggml-tiny.bin").string() + " is not a valid GGML model"},
        {"small", (models / "ggml-small.bin").string() + " is not a valid GGML model"},
        {"medium", (models / "ggml-medium.bin").string() + " is not a regular file"},
        {"tiny.en", (models / "ggml-tiny.en.bin").string() + " is not a regular file"},
    };
    // Invalid contents and non-regular files are errors naming the path; none of them is replaced
    // or fetched.
    for (const auto& [name, description] : inTheWay)
        EXPECT_EQ(outcomeOf([&] { ModelDownloader::download(name, [&](double) { ++progressCalls; }); }), description);

    // Across all five names there must be no progress calls and no requests, and the files in the
    // way must be left untouched.
    EXPECT_EQ(progressCalls, 0);
    EXPECT_TRUE(server.requests().empty());
    EXPECT_EQ(readFile(models / "ggml-base.bin"), valid);
    EXPECT_EQ(readFile(models / "ggml-tiny.bin"), "abc");
    EXPECT_TRUE(fs::is_fifo(models / "ggml-tiny.en.bin"));
}

TEST_F(ModelDownloaderTest, UnsafeNamesAreRefusedBeforeAnyFileOrNetworkAccess) {
    // An empty name, separators of either kind, a leading dot and a newline must each be refused
    // with the generic message.
    for (const char* name : {"", "../../escape", "sub/dir", ".hidden", "a\\b", "new\nline"}) {
        EXPECT_EQ(outcomeOf([&] { ModelDownloader::download(name); }), "Failed to download model") << name;
    }
    EXPECT_TRUE(server.requests().empty());
    // The refusal comes before the support directory is even created.
    EXPECT_FALSE(fs::exists(home.supportDir()));
}

TEST_F(ModelDownloaderTest, NameCharactersStayInTheFileName) {
    server.route(speechPath("odd?name#x"), serve(modelBytes()));
    testing::internal::CaptureStdout();
    ModelDownloader::download("odd?name#x");
    testing::internal::GetCapturedStdout();
    // A '?' or '#' must reach the server inside the path instead of starting a query or fragment,
    // and must stay literal in the file name.
    EXPECT_TRUE(fs::exists(models / "ggml-odd?name#x.bin"));
    EXPECT_EQ(server.requests(), std::vector<std::string>{speechPath("odd?name#x")});
}

TEST_F(ModelDownloaderTest, PlainHttpEndpointElsewhereIsRefused) {
    ScopedEnvironment insecure("PARLO_MODEL_ENDPOINT", "http://models.example");
    testing::internal::CaptureStdout();
    // An http endpoint on a host other than loopback is refused before anything is printed.
    EXPECT_EQ(outcomeOf([] { ModelDownloader::download("base.en"); }), "Failed to download model");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(modelDirectoryEntries().empty());
}

TEST_F(ModelDownloaderTest, UnreachableServerIsANetworkError) {
    // A port that was free a moment ago: nothing listens there.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binding to port 0 lets the kernel pick a free loopback port. getsockname reads it back, and
    // closing the socket leaves nothing listening there.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    ScopedEnvironment closed("PARLO_MODEL_ENDPOINT", "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));

    testing::internal::CaptureStdout();
    const std::string outcome = outcomeOf([] { ModelDownloader::download("base.en"); });
    testing::internal::GetCapturedStdout();
    // A refused connection must be reported as an unreachable server, not as a broken download.
    EXPECT_EQ(outcome, "network: Could not reach the download server. Check your network connection or proxy "
                       "settings.");
    EXPECT_TRUE(modelDirectoryEntries().empty());
}

TEST(ModelDownloaderTlsTest, UntrustedCertificateIsRefused) {
    test::TempHome home;
    const fs::path certificate = home.path() / "cert.pem", key = home.path() / "key.pem";
    const auto made = ChildProcess::run("/usr/bin/openssl",
                                        {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                                         "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                                         key.string(), "-out", certificate.string()});
    ASSERT_EQ(made.terminationStatus, 0) << made.standardError;
    LoopbackModelServer server(LoopbackModelServer::Certificate{certificate, key});
    server.route(speechPath("base.en"), serve(modelBytes()));
    ScopedEnvironment endpoint("PARLO_MODEL_ENDPOINT", server.endpoint());

    testing::internal::CaptureStdout();
    const std::string outcome = outcomeOf([] { ModelDownloader::download("base.en"); });
    testing::internal::GetCapturedStdout();
    // The handshake fails before any HTTP request, so the server records none, and the message
    // must mention the certificate.
    EXPECT_TRUE(outcome.starts_with("network: ") && outcome.find("certificate") != std::string::npos) << outcome;
    EXPECT_TRUE(server.requests().empty());
    EXPECT_FALSE(fs::exists(home.supportDir() / "models" / "ggml-base.en.bin"));
}

TEST_F(ModelDownloaderTest, VoiceActivityModelComesFromItsOwnRepository) {
    const std::string vad = readFile(PARLO_TESTDATA_DIR "/ggml-silero-v6.2.0.bin");
    ASSERT_FALSE(vad.empty());
    // The voice-activity model has its own repository path; the test data file is served and
    // compared byte for byte after the download.
    server.route("/ggml-org/whisper-vad/resolve/main/ggml-silero-v6.2.0.bin", serve(vad));
    testing::internal::CaptureStdout();
    ModelDownloader::downloadVAD();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(readFile(models / "ggml-silero-v6.2.0.bin"), vad);
}

}  // namespace
}  // namespace parlo
