#pragma once

#include <string>
#include <utility>

namespace parlo {

// What the dictation pipeline is doing, as the status item shows it. Only the application
// controller writes it.
struct StatusBarState {
    enum class Kind { idle, recording, transcribing, downloading, waitingForPermission, copiedToClipboard, error };

    Kind kind = Kind::idle;
    std::string message;  // error only

    static StatusBarState idle() { return {Kind::idle, {}}; }
    static StatusBarState recording() { return {Kind::recording, {}}; }
    static StatusBarState transcribing() { return {Kind::transcribing, {}}; }
    static StatusBarState downloading() { return {Kind::downloading, {}}; }
    static StatusBarState waitingForPermission() { return {Kind::waitingForPermission, {}}; }
    static StatusBarState copiedToClipboard() { return {Kind::copiedToClipboard, {}}; }
    static StatusBarState error(std::string message) { return {Kind::error, std::move(message)}; }

    bool isError() const { return kind == Kind::error; }
    friend bool operator==(const StatusBarState&, const StatusBarState&) = default;
};

}  // namespace parlo
