/*
 * Names the key that sway's loaded configuration binds to starting a push-to-talk take. find asks
 * sway for its configuration through swaymsg, inSwayConfig scans that text line by line, and
 * remembered wraps find in a cache shared by all copies of the returned function.
 */
#include "CompositorPttBinding.h"

#include "ports/ChildProcess.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <regex>
#include <sstream>
#include <system_error>

namespace parlo {

std::optional<std::string> CompositorPttBinding::find() {
    const char* socket = std::getenv("SWAYSOCK");
    // An unset or empty SWAYSOCK means there is no sway to ask.
    if (!socket || !*socket) return std::nullopt;
    ChildProcess::Options options;
    options.timeLimit = std::chrono::seconds(2);
    try {
        const auto run = ChildProcess::run("swaymsg", {"-s", socket, "-r", "-t", "get_config"}, options);
        if (!run.succeeded()) return std::nullopt;
        // With exceptions off, bad JSON parses to a discarded value, which fails the is_object
        // check.
        const auto answer = nlohmann::json::parse(run.standardOutput, nullptr, false);
        if (!answer.is_object() || !answer.contains("config") || !answer["config"].is_string()) return std::nullopt;
        return inSwayConfig(answer["config"].get<std::string>());
    } catch (const std::system_error&) {
        return std::nullopt;  // no swaymsg
    }
}

std::function<std::optional<std::string>()> CompositorPttBinding::remembered(std::chrono::seconds maxAge) {
    struct Answer {
        std::chrono::steady_clock::time_point at;
        std::optional<std::string> key;
        bool asked = false;
    };
    return [maxAge, answer = std::make_shared<Answer>()] {
        const auto now = std::chrono::steady_clock::now();
        // Asks again when never asked or when the answer is at least maxAge old; with maxAge 30 s,
        // a call 31 s after the last lookup runs swaymsg again. An absent key is cached too.
        if (!answer->asked || now - answer->at >= maxAge) *answer = {now, find(), true};
        return answer->key;
    };
}

std::optional<std::string> CompositorPttBinding::inSwayConfig(const std::string& text) {
    // bindsym [--flags…] KEY exec … parlo ptt press|toggle; a --release binding ends a take.
    static const std::regex binding(R"(^\s*bindsym\s+((?:--[a-z-]+(?:=\S+)?\s+)*)(\S+)\s+exec\s+(.*)$)");
    // parlo must start the command or follow whitespace, a slash or a quote, so "/usr/bin/parlo
    // ptt toggle" matches.
    static const std::regex starts(R"((^|[\s/'"])parlo\s+ptt\s+(press|toggle)\b)");
    std::istringstream lines(text);
    std::smatch match;
    for (std::string line; std::getline(lines, line);) {
        if (!std::regex_match(line, match, binding)) continue;
        if (match[1].str().find("--release") != std::string::npos) continue;
        const std::string command = match[3];
        if (std::regex_search(command, starts)) return match[2].str();
    }
    return std::nullopt;
}

}  // namespace parlo
