/*
 * Serves permission answers from public fields and counts requests, prompts and opened URLs. A
 * microphone request is answered on a new thread after 20 ms real time. The answer is
 * grantOnRequest as it stood at the moment of the request, and the destructor joins that thread.
 */
#pragma once

#include "ports/PermissionServices.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace parlo::test {

// Permission services with set answers; a microphone request is answered from another thread, as a
// system prompt would be.
class FakePermissionServices : public PermissionServices {
public:
    // A std::thread that is still joinable when destroyed terminates the program, so the pending
    // answer is waited for here.
    ~FakePermissionServices() override {
        if (answering.joinable()) answering.join();
    }
    MicrophoneAuthorization microphoneAuthorization() override { return microphone; }
    void requestMicrophoneAccess(std::function<void(bool)> completion) override {
        ++requests;
        // Both the completion and the grant are captured by value, so changing grantOnRequest
        // later does not alter this answer. The completion runs on the answering thread, not the
        // caller's.
        answering = std::thread([completion = std::move(completion), granted = grantOnRequest] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            completion(granted);
        });
    }
    bool isAccessibilityTrusted() override { return trusted; }
    void promptForAccessibility() override { ++prompts; }
    std::string accessibilitySettingsURL() const override { return "settings:accessibility"; }
    std::string microphoneSettingsURL() const override { return "settings:microphone"; }
    bool openURL(const std::string& url) override {
        opened.push_back(url);
        return true;
    }
    std::optional<std::vector<std::string>> accessibilityResetCommand() const override {
        return resetCommand;
    }

    MicrophoneAuthorization microphone = MicrophoneAuthorization::authorized;
    bool grantOnRequest = true;
    bool trusted = true;
    std::optional<std::vector<std::string>> resetCommand;
    int requests = 0;
    int prompts = 0;
    std::vector<std::string> opened;
    std::thread answering;
};

}  // namespace parlo::test
