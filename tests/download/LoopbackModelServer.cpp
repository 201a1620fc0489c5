#include "LoopbackModelServer.h"

#include <stdexcept>

namespace parlo::test {

LoopbackModelServer::LoopbackModelServer(std::optional<Certificate> tls) : tls_(tls.has_value()) {
    if (tls)
        server_ = std::make_unique<httplib::SSLServer>(tls->certificate.c_str(), tls->privateKey.c_str());
    else
        server_ = std::make_unique<httplib::Server>();
    if (!server_->is_valid()) throw std::runtime_error("test server could not be set up");
    server_->Get(".*", [this](const httplib::Request& request, httplib::Response& response) {
        // The handler is copied out under the lock and called after the lock is released. A slow
        // or streaming handler therefore does not block route() or requests() called from the test
        // thread.
        Handler handler;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request.path);
            if (auto found = routes_.find(request.path); found != routes_.end()) handler = found->second;
        }
        if (handler) {
            handler(request, response);
        } else {
            response.status = 404;
            response.set_content("<html><body>Not Found</body></html>", "text/html");
        }
    });
    port_ = server_->bind_to_any_port("127.0.0.1");
    // A port of zero or less means binding failed; the constructor throws rather than leaving a
    // server that never listens.
    if (port_ <= 0) throw std::runtime_error("test server could not bind to 127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // stop() before the accept loop runs would be lost and the join would hang.
    while (!server_->is_running()) std::this_thread::yield();
}

LoopbackModelServer::~LoopbackModelServer() {
    server_->stop();
    thread_.join();
}

void LoopbackModelServer::route(const std::string& path, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(handler);
}

std::string LoopbackModelServer::endpoint() const {
    // The scheme follows whether the constructor was given a certificate.
    return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

std::vector<std::string> LoopbackModelServer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

}  // namespace parlo::test
