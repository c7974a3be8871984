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

#include <algorithm>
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

// Serves each file from disk a piece at a time, from where the asked range starts, so that a range costs
// the server what it sends, as with web servers that send files from an offset. cpp-httplib cuts a
// provider's body to the range and answers 206 itself; it knows no If-Range, so a range under a validator
// that no longer matches is dropped first.
void serve_files(httplib::Server& server, const std::filesystem::path& folder) {
    server.Get("/(.*)", [folder](const httplib::Request& request, httplib::Response& response) {
        const auto path = folder / std::filesystem::path(request.matches[1].str());
        std::error_code error;
        const auto size = std::filesystem::file_size(path, error);
        if (error) {
            response.status = 404;
            return;
        }
        const std::string etag = etag_of(folder, request.path);
        if (request.has_header("If-Range") && request.get_header_value("If-Range") != etag) {
            const_cast<httplib::Request&>(request).ranges.clear();
        }
        response.set_header("ETag", etag);
        auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
        response.set_content_provider(
            size, "application/octet-stream",
            [file, buffer = std::make_shared<std::vector<char>>(256 * 1024)](
                std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                file->seekg(static_cast<std::streamoff>(offset));
                file->read(buffer->data(), static_cast<std::streamsize>(std::min(length, buffer->size())));
                const auto count = static_cast<std::size_t>(file->gcount());
                return count > 0 && sink.write(buffer->data(), count);
            });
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
        server.Get("/quit", [&stop_all](const httplib::Request&, httplib::Response&) {
            std::thread(stop_all).detach();
        });
        serve_files(server, argv[1]);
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
