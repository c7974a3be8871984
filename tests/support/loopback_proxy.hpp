#pragma once

// A forward proxy on 127.0.0.1 for one test. It answers the absolute-form requests a client sends through a
// proxy ("GET http://host/path HTTP/1.1") from a table of bodies by URL (the query left out), 404 for any
// other, and keeps each request it saw as "METHOD URL". It never connects anywhere itself.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/local_http_server.hpp"

namespace halvern::patcher::testing {

class LoopbackProxy {
public:
    explicit LoopbackProxy(std::map<std::string, std::string> bodies) : bodies_(std::move(bodies)) {
        const auto answer = [this](const httplib::Request& request, httplib::Response& response) {
            std::lock_guard lock(mutex_);
            requests_.push_back(request.method + " " + request.target);
            const auto body = bodies_.find(request.target.substr(0, request.target.find('?')));
            if (body == bodies_.end()) {
                response.status = 404;
            } else {
                response.set_content(body->second, "application/octet-stream");
            }
        };
        server_.routes().Get(".*", answer);
        server_.routes().Post(".*", answer);
        server_.start();
    }

    // The proxy's address for http_proxy: "http://127.0.0.1:PORT".
    std::string address() const { return server_.url(""); }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    std::map<std::string, std::string> bodies_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    LocalHttpServer server_;
};

}  // namespace halvern::patcher::testing
