#pragma once

// A cpp-httplib server on 127.0.0.1 and a free port, listening on a thread of its own for one test.

#include <httplib.h>

#include <string>
#include <thread>

namespace halvern::patcher::testing {

class LocalHttpServer {
public:
    LocalHttpServer() : port_(server_.bind_to_any_port("127.0.0.1")) {}
    ~LocalHttpServer() { stop(); }

    httplib::Server& routes() { return server_; }
    // Starts answering; add the routes first.
    void start() {
        listener_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    void stop() {
        server_.stop();
        if (listener_.joinable()) listener_.join();
    }
    std::string url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    httplib::Server server_;
    int port_;
    std::thread listener_;
};

}  // namespace halvern::patcher::testing
