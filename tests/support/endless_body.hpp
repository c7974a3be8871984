#pragma once

// An answer body that does not end by itself: it goes on until the client stops reading, or until a cap
// far above every limit of the launcher, and counts what the server managed to send.

#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace halvern::patcher::testing {

class EndlessBody {
public:
    static constexpr std::uint64_t kCap = std::uint64_t{256} << 20;

    // Serves the endless body in chunks, announcing `announced_length` when given.
    void serve(httplib::Response& response, const char* content_type,
               std::optional<std::uint64_t> announced_length = std::nullopt) {
        auto provide = [sent = sent_](std::size_t, httplib::DataSink& sink) {
            static const std::string chunk(64 * 1024, 'x');
            if (*sent >= kCap || !sink.write(chunk.data(), chunk.size())) return false;
            *sent += chunk.size();
            return true;
        };
        if (announced_length) {
            response.set_content_provider(
                *announced_length, content_type,
                [provide](std::size_t offset, std::size_t, httplib::DataSink& sink) mutable {
                    return provide(offset, sink);
                });
        } else {
            response.set_chunked_content_provider(content_type, provide);
        }
    }

    // What the server sent before the client went away. Read once the server has stopped.
    std::uint64_t sent() const { return *sent_; }

private:
    std::shared_ptr<std::atomic<std::uint64_t>> sent_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

}  // namespace halvern::patcher::testing
