#pragma once

#include <optional>
#include <string>

namespace parlo {

// The user info of the "ParloDownloadStatus" notification, in one of three shapes: progress (text and
// percent), cleared (nothing set) or a failed download (problem).
struct DownloadStatus {
    std::optional<std::string> text;
    std::optional<double> percent;
    std::optional<std::string> problem;

    static DownloadStatus progress(std::string text, double percent) { return {std::move(text), percent, {}}; }
    static DownloadStatus cleared() { return {}; }
    static DownloadStatus failed(std::string problem) { return {{}, {}, std::move(problem)}; }

    friend bool operator==(const DownloadStatus&, const DownloadStatus&) = default;
};

}  // namespace parlo
