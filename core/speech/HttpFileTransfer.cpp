/*
 * Downloads one URL into an already open file with libcurl and follows redirects by hand. fetch
 * sets up a single easy handle and loops over hops. Each hop resets a BodySink, which receiveBody
 * fills as data arrives, deciding from the first chunk whether the response is a 200 worth
 * keeping. After each hop, fetch rethrows anything the callback recorded, follows a redirect if
 * one was named, and otherwise returns the status or turns a libcurl failure into a
 * ModelNetworkError.
 */
#include "speech/HttpFileTransfer.h"

#include "speech/ModelDownloadError.h"
#include "speech/ModelNetworkError.h"
#include "speech/ModelSource.h"
#include "text/Diagnostics.h"

#include <curl/curl.h>

#include <cerrno>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

namespace parlo {

namespace {

void initialiseCurlOnce() {
    static std::once_flag once;
    // curl_global_init is not thread-safe, so call_once runs it exactly once however many threads
    // download.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl's words ("transfer closed with 30277632 bytes remaining to read") mean little to a user:
// the user gets a sentence about what to do, standard error keeps the words for whoever looks closer.
std::string sentenceFor(CURLcode code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return "Could not reach the download server. Check your network connection or proxy settings.";
    case CURLE_OPERATION_TIMEDOUT:
        return "The download stopped because no data arrived for a minute. Check your network connection and "
               "try again.";
    case CURLE_PEER_FAILED_VERIFICATION:
        return "The download server's certificate is not trusted, so nothing was downloaded. Check the "
               "computer's date and your network's proxy settings.";
    case CURLE_SSL_CONNECT_ERROR:
        return "A secure connection to the download server could not be made. Check your network's proxy "
               "settings and try again.";
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
        return "The connection to the download server broke off before the model arrived in full. Try again.";
    case CURLE_TOO_MANY_REDIRECTS:
        return "The download server kept sending the download elsewhere, so it was stopped. Try again later.";
    default:
        return "The model could not be downloaded. Check your network connection and try again.";
    }
}

[[noreturn]] void failTransfer(CURLcode code, const char* detail) {
    // A null or empty error buffer falls back to libcurl's generic text for the code.
    const std::string words = detail && *detail ? detail : curl_easy_strerror(code);
    Diagnostics::warn("Model download failed: " + words);
    throw ModelNetworkError(code, sentenceFor(code), words);
}

struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// State of one hop, shared with the body callback.
struct BodySink {
    CURL* curl = nullptr;
    std::FILE* out = nullptr;
    const HttpFileTransfer::Progress* progress = nullptr;
    bool started = false;
    bool refused = false;  // not a 200: the body is not ours to keep
    bool redirect = false;
    std::int64_t discarded = 0;
    // The errno of a failed fwrite, which fetch reports as std::system_error.
    int writeError = 0;
    // An exception from the progress callback, kept here so fetch rethrows it instead of letting
    // it pass through libcurl.
    std::exception_ptr callbackFailure;
    std::int64_t written = 0;
    // The content length of a 200 response, or -1 when it is not announced or is zero.
    std::int64_t expected = -1;
};

bool isFollowedRedirect(long status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The client names a redirect's target only once that response has been read to its end, so a
// redirect's short note is read and dropped; a larger one is cut off like any other body.
constexpr std::int64_t maxRedirectBody = 64 * 1024;

std::size_t receiveBody(char* data, std::size_t size, std::size_t count, void* context) {
    auto& sink = *static_cast<BodySink*>(context);
    const std::size_t length = size * count;
    // The status is read once, on the first chunk, because the whole body belongs to that
    // response.
    if (!sink.started) {
        sink.started = true;
        long status = 0;
        curl_easy_getinfo(sink.curl, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) {
            sink.refused = true;
            sink.redirect = isFollowedRedirect(status);
        } else {
            curl_off_t expected = -1;
            curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &expected);
            sink.expected = expected > 0 ? expected : -1;
        }
    }
    if (sink.refused) {
        // Error pages can be large; stop reading them.
        sink.discarded += static_cast<std::int64_t>(length);
        // Returning less than length makes libcurl abort the transfer. A redirect body is accepted
        // only while the running total stays at or under 64 KiB; any other refused body stops at
        // its first chunk.
        return sink.redirect && sink.discarded <= maxRedirectBody ? length : 0;
    }
    if (std::fwrite(data, 1, length, sink.out) != length) {
        sink.writeError = errno != 0 ? errno : EIO;
        return 0;
    }
    sink.written += static_cast<std::int64_t>(length);
    if (sink.progress && *sink.progress) {
        try {
            (*sink.progress)(sink.written, sink.expected);
        } catch (...) {
            sink.callbackFailure = std::current_exception();
            return 0;
        }
    }
    return length;
}

}  // namespace

long HttpFileTransfer::fetch(const std::string& address, std::FILE* out, const Progress& progress) {
    initialiseCurlOnce();
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) failTransfer(CURLE_FAILED_INIT, nullptr);
    CURL* curl = handle.get();

    char errorText[CURL_ERROR_SIZE] = {};
    BodySink sink;
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    // No signals are used for time-outs, which matters in a program with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // The loop below follows redirects instead, so every target passes isAllowedAddress.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "Parlo");
    // No overall limit: a large model on a slow line takes long. A stalled one gives up after a
    // minute without data.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 60L);
    // Below 1 byte per second for 60 seconds, libcurl ends the transfer with
    // CURLE_OPERATION_TIMEDOUT.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &receiveBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);

    std::string current = address;
    for (int hop = 0;; ++hop) {
        if (!ModelSource::isAllowedAddress(current)) throw ModelDownloadError::downloadFailed();
        curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
        // The sink is fresh for each hop, so a redirect's discarded bytes and first-chunk decision
        // do not carry into the next response. Redirect bodies never reach out, so the file holds
        // only the final 200 body.
        sink = BodySink();
        sink.curl = curl;
        sink.out = out;
        sink.progress = &progress;
        // Cleared so that a failure on this hop is not described by the previous hop's text.
        errorText[0] = '\0';

        const CURLcode result = curl_easy_perform(curl);
        // Callback failures are checked before the CURLcode, which in these cases only reports the
        // write error caused by returning 0.
        if (sink.callbackFailure) std::rethrow_exception(sink.callbackFailure);
        if (sink.writeError != 0)
            throw std::system_error(sink.writeError, std::generic_category(),
                                    "Writing the downloaded model failed");

        long status = 0;
        // The status comes from the handle, not the sink, so a response with no body, where
        // receiveBody never ran, is still classified.
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        if (isFollowedRedirect(status)) {
            char* location = nullptr;
            curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
            // A redirect status without a Location ends here like any other non-200 response.
            if (location) {
                // Hops 0 to 9 may redirect, so ten redirects are followed and an eleventh fails.
                if (hop == maxRedirects)
                    failTransfer(CURLE_TOO_MANY_REDIRECTS, nullptr);
                current = location;
                continue;
            }
        }
        // A refused response returns its status even though libcurl reports the abort its callback
        // caused; whoever called fetch decides what a non-200 means.
        if (sink.refused) return status;
        if (result != CURLE_OK)
            failTransfer(result, errorText);
        return status;
    }
}

}  // namespace parlo
