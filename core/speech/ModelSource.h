#pragma once

#include <string>
#include <string_view>

namespace parlo {

// Where model files come from. The host is PARLO_MODEL_ENDPOINT, else HF_ENDPOINT (mirror users
// already set it), else the public model host.
struct ModelSource {
    static constexpr std::string_view defaultEndpoint = "https://huggingface.co";
    static constexpr std::string_view vadFileName = "ggml-silero-v6.2.0.bin";

    static std::string endpoint();  // without a trailing '/'
    static std::string speechModelBaseAddress();  // ends in "/resolve/main/"
    static std::string speechModelAddress(std::string_view modelName);
    static std::string vadModelAddress();

    // A model name becomes a file name and part of an address: refuse anything that could leave
    // the models directory or hide the file.
    static bool isSafeModelName(std::string_view modelName);

    // An absolute http(s) address whose transport keeps the file from being swapped on the way:
    // https anywhere, plain http only to this machine.
    static bool isAllowedAddress(const std::string& address);

    static bool isLoopbackHost(std::string_view host);
};

}  // namespace parlo
