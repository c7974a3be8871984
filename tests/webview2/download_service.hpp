/*
 * Runs a local HTTP server that answers every POST, whatever its path, with one configurable JSON
 * body and status. It also serves GET /installer.exe with configurable bytes and status,
 * optionally ending the body early. Both handlers record each request through remember: the count
 * goes to an atomic and the method, target, content type and body of the latest go to last_. One
 * mutex guards the configured answers and last_, so the setters and last_request may run while
 * requests are in flight. The server starts at the end of the constructor, after both routes are
 * registered.
 */
#pragma once

// A local server playing the vendor's download service and the installer's host, on 127.0.0.1.

#include <atomic>
#include <mutex>
#include <string>

#include "tests/support/local_http_server.hpp"

namespace halvern::webview2::testing {

class DownloadService {
public:
    struct Request {
        std::string method;
        std::string target;
        std::string content_type;
        std::string body;
    };

    DownloadService() {
        // The pattern .* matches any path, so each POST gets the same answer. remember locks
        // mutex_ itself and releases it before this handler locks; taking the lock first would
        // deadlock on this non-recursive mutex.
        server_.routes().Post(".*", [this](const httplib::Request& request, httplib::Response& response) {
            remember(request);
            std::lock_guard lock(mutex_);
            response.status = answer_status_;
            response.set_content(answer_, "application/json; charset=utf-8");
        });
        server_.routes().Get("/installer.exe", [this](const httplib::Request& request,
                                                      httplib::Response& response) {
            remember(request);
            std::lock_guard lock(mutex_);
            response.status = installer_status_;
            // Without a cut point, the whole installer goes out as an ordinary body.
            if (!cut_after_.has_value()) {
                response.set_content(installer_, "application/octet-stream");
                return;
            }
            // Announces the whole installer but ends the connection after part of it.
            const std::string part = installer_.substr(0, *cut_after_);
            // The declared length is the full installer, but the provider only ever supplies part,
            // which is captured by value. Once offset reaches part.size() it returns false, and
            // the response ends short of its announced length. Example: 1000 bytes with cut_after
            // 400 writes bytes 0 to 399 in one call, then stops while 1000 were announced. A
            // cut_after past the end gives the whole file, because substr clamps.
            response.set_content_provider(installer_.size(), "application/octet-stream",
                                          [part](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                              if (offset >= part.size()) return false;
                                              sink.write(part.data() + offset, part.size() - offset);
                                              return true;
                                          });
        });
        server_.start();
    }

    // The service's answer to every POST.
    void answer(std::string json, int status = 200) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(json);
        answer_status_ = status;
    }
    // The installer's bytes, its status, and where the connection ends early (if it does).
    void serve_installer(std::string bytes, int status = 200, std::optional<std::size_t> cut_after = {}) {
        std::lock_guard lock(mutex_);
        installer_ = std::move(bytes);
        installer_status_ = status;
        cut_after_ = cut_after;
    }

    std::string origin() const { return server_.url(""); }
    std::string installer_url() const { return server_.url("/installer.exe"); }
    // This is atomic, so it is read without taking mutex_.
    int request_count() const { return request_count_.load(); }
    // Returns a copy taken under the lock, so it can be inspected while the server keeps handling
    // requests.
    Request last_request() const {
        std::lock_guard lock(mutex_);
        return last_;
    }

private:
    void remember(const httplib::Request& request) {
        // Every GET and POST is counted, including the installer download, before the lock is
        // taken.
        ++request_count_;
        std::lock_guard lock(mutex_);
        last_ = {request.method, request.target, request.get_header_value("Content-Type"), request.body};
    }

    patcher::testing::LocalHttpServer server_;
    mutable std::mutex mutex_;
    // An empty JSON array is the answer until answer() is called.
    std::string answer_ = "[]";
    int answer_status_ = 200;
    std::string installer_;
    int installer_status_ = 200;
    // When this is empty, the installer is served whole.
    std::optional<std::size_t> cut_after_;
    Request last_;
    std::atomic<int> request_count_{0};
};

}  // namespace halvern::webview2::testing
