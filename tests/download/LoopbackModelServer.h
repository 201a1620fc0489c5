#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace parlo::test {

// A real HTTP server on 127.0.0.1, on a free port, serving whatever each test routes to a path.
// Unrouted paths answer 404. Every request's path is recorded.
class LoopbackModelServer {
public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    struct Certificate {
        std::filesystem::path certificate, privateKey;
    };

    // With a certificate the server speaks https.
    explicit LoopbackModelServer(std::optional<Certificate> tls = std::nullopt);
    ~LoopbackModelServer();
    LoopbackModelServer(const LoopbackModelServer&) = delete;
    LoopbackModelServer& operator=(const LoopbackModelServer&) = delete;

    void route(const std::string& path, Handler handler);
    std::string endpoint() const;  // "http://127.0.0.1:<port>" (or https)
    std::vector<std::string> requests() const;

private:
    std::unique_ptr<httplib::Server> server_;
    bool tls_ = false;
    int port_ = -1;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::map<std::string, Handler> routes_;
    std::vector<std::string> requests_;
};

}  // namespace parlo::test
