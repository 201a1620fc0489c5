/*
 * Builds model download addresses from a configurable endpoint and vets names and addresses before
 * use. Addresses are joined as strings with the model name percent-escaped. isAllowedAddress
 * parses a URL with libcurl's URL API and admits https to any host, but plain http only to
 * loopback hosts.
 */
#include "speech/ModelSource.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>

namespace parlo {

namespace {

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// The name goes into one path segment: anything beyond the unreserved characters is escaped, so a
// '?' or '#' in a name cannot turn the rest into a query or fragment.
std::string escapedPathSegment(std::string_view text) {
    // Each byte outside the unreserved set becomes %XY from its two nibbles: a space, 0x20, gives
    // hex[2] and hex[0], so %20.
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 0x0F];
        }
    }
    return out;
}

struct UrlDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;

CurlText urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return CurlText();
    return CurlText(text);
}

bool isDottedLoopbackV4(std::string_view host) {
    // 127.0.0.0/8 in the dotted-quad form the URL parser normalises to.
    if (!host.starts_with("127.")) return false;
    int parts = 0;
    std::size_t digits = 0;
    for (char c : host) {
        if (c == '.') {
            if (digits == 0) return false;
            ++parts;
            digits = 0;
        } else if (c >= '0' && c <= '9' && digits < 3) {
            ++digits;
        } else {
            return false;
        }
    }
    return parts == 3 && digits > 0;
}

}  // namespace

std::string ModelSource::endpoint() {
    // PARLO_MODEL_ENDPOINT wins over HF_ENDPOINT, and an empty variable counts as unset. Trailing
    // slashes are then stripped because every caller appends a path that starts with one.
    std::string value = environmentValue("PARLO_MODEL_ENDPOINT");
    if (value.empty()) value = environmentValue("HF_ENDPOINT");
    if (value.empty()) value = std::string(defaultEndpoint);
    while (!value.empty() && value.back() == '/') value.pop_back();
    return value;
}

std::string ModelSource::speechModelBaseAddress() {
    return endpoint() + "/ggerganov/whisper.cpp/resolve/main/";
}

std::string ModelSource::speechModelAddress(std::string_view modelName) {
    return speechModelBaseAddress() + "ggml-" + escapedPathSegment(modelName) + ".bin";
}

std::string ModelSource::vadModelAddress() {
    return endpoint() + "/ggml-org/whisper-vad/resolve/main/" + std::string(vadFileName);
}

bool ModelSource::isSafeModelName(std::string_view modelName) {
    // These checks keep the name to a single path component with no parent reference or control
    // bytes.
    if (modelName.empty() || modelName.front() == '.') return false;
    if (modelName.find("..") != std::string_view::npos) return false;
    for (unsigned char c : modelName) {
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return false;
    }
    return true;
}

bool ModelSource::isLoopbackHost(std::string_view host) {
    return host == "localhost" || host == "[::1]" || isDottedLoopbackV4(host);
}

bool ModelSource::isAllowedAddress(const std::string& address) {
    std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
    // An unparsable address, or one without a host, is refused.
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return false;
    CurlText scheme = urlPart(url.get(), CURLUPART_SCHEME);
    CurlText host = urlPart(url.get(), CURLUPART_HOST);
    if (!scheme || !host || *host.get() == '\0') return false;
    std::string_view schemeText(scheme.get());
    // https is allowed for any host. The host is lowercased only for the http loopback test, so
    // LOCALHOST matches.
    if (schemeText == "https") return true;
    std::string hostText(host.get());
    for (char& c : hostText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return schemeText == "http" && isLoopbackHost(hostText);
}

}  // namespace parlo
