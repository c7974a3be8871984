#pragma once

// A cpp-httplib server on 127.0.0.1 and a free port, listening on a thread of its own for one test: plain
// HTTP, or HTTPS with the certificate and key files it is given.

#include <httplib.h>

#include <string>
#include <thread>
#include <type_traits>
#include <utility>

namespace halvern::patcher::testing {

template <typename Server>
class BasicLocalServer {
public:
    template <typename... ServerArguments>
    explicit BasicLocalServer(ServerArguments&&... arguments)
        : server_(std::forward<ServerArguments>(arguments)...),
          port_(server_.bind_to_any_port("127.0.0.1")) {}
    ~BasicLocalServer() { stop(); }

    Server& routes() { return server_; }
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
        const char* scheme = std::is_same_v<Server, httplib::Server> ? "http" : "https";
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    Server server_;
    int port_;
    std::thread listener_;
};

using LocalHttpServer = BasicLocalServer<httplib::Server>;
#ifdef CPPHTTPLIB_OPENSSL_SUPPORT
using LocalHttpsServer = BasicLocalServer<httplib::SSLServer>;
#endif

}  // namespace halvern::patcher::testing
