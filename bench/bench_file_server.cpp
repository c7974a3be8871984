// Serves a folder over HTTP on 127.0.0.1 for the download benchmark, in a process of its own so that its
// buffers do not count towards the downloader's memory. Usage: bench_file_server FOLDER PORT_FILE.
// Writes its port to PORT_FILE once listening; GET /quit ends it.
//
// Each file carries an ETag (from its size and modification time), and a range is honoured only under an
// If-Range that still matches it, as web servers do, so that downloads can be taken up against it.
//
// cpp-httplib listens with a backlog of 5, which drops connection attempts when 32 arrive at once and
// stalls them for a second-long SYN retransmission. Several servers share the port (cpp-httplib sets
// SO_REUSEPORT), so the kernel spreads the connections over their backlogs.

#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace {
constexpr int kListeners = 32;

std::string etag_of(const std::filesystem::path& folder, const std::string& request_path) {
    std::error_code error;
    const auto file = folder / std::filesystem::path(request_path).relative_path();
    const auto size = std::filesystem::file_size(file, error);
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error) return {};
    // Appended piece by piece: g++ 12 at -O3 warns wrongly about overlaps in a chain of string sums.
    std::string etag = "\"";
    etag += std::to_string(size);
    etag += '-';
    etag += std::to_string(modified.time_since_epoch().count());
    etag += '"';
    return etag;
}

void serve_validators(httplib::Server& server, const std::filesystem::path& folder) {
    server.set_pre_routing_handler([folder](const httplib::Request& request, httplib::Response&) {
        // cpp-httplib knows no If-Range: a range under a validator that no longer matches is dropped here,
        // before the static-file handler cuts the body to it.
        if (request.has_header("If-Range") &&
            request.get_header_value("If-Range") != etag_of(folder, request.path)) {
            const_cast<httplib::Request&>(request).ranges.clear();
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server.set_post_routing_handler([folder](const httplib::Request& request, httplib::Response& response) {
        if (response.status < 300) response.set_header("ETag", etag_of(folder, request.path));
    });
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: bench_file_server FOLDER PORT_FILE\n";
        return 1;
    }
    std::vector<std::unique_ptr<httplib::Server>> servers;
    auto stop_all = [&servers] {
        for (auto& server : servers) server->stop();
    };
    int port = 0;
    for (int i = 0; i < kListeners; ++i) {
        auto& server = *servers.emplace_back(std::make_unique<httplib::Server>());
        if (!server.set_mount_point("/", argv[1])) return 1;
        serve_validators(server, argv[1]);
        server.Get("/quit", [&stop_all](const httplib::Request&, httplib::Response&) {
            std::thread(stop_all).detach();
        });
        const bool bound = i == 0 ? (port = server.bind_to_any_port("127.0.0.1")) > 0
                                  : server.bind_to_port("127.0.0.1", port);
        if (!bound) return 1;
    }
    std::vector<std::thread> listeners;
    for (auto& server : servers) listeners.emplace_back([&server] { server->listen_after_bind(); });
    std::ofstream(argv[2]) << port << '\n';
    for (auto& listener : listeners) listener.join();
    return 0;
}
