// Serves a folder over HTTP on 127.0.0.1 for the download benchmark, in a process of its own so that its
// buffers do not count towards the downloader's memory. Usage: bench_file_server FOLDER PORT_FILE.
// Writes its port to PORT_FILE once listening; GET /quit ends it.
//
// cpp-httplib listens with a backlog of 5, which drops connection attempts when 32 arrive at once and
// stalls them for a second-long SYN retransmission. Several servers share the port (cpp-httplib sets
// SO_REUSEPORT), so the kernel spreads the connections over their backlogs.

#include <httplib.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

namespace {
constexpr int kListeners = 32;
}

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
