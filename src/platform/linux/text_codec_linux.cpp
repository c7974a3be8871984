#include <iconv.h>

#include <cerrno>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "src/platform/text_codec.hpp"

namespace halvern::platform {
namespace {

constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";
const auto kFailed = static_cast<std::size_t>(-1);

// One conversion direction of iconv, closed when this object goes.
class Converter {
public:
    static common::Result<Converter> open(std::string_view to, std::string_view from,
                                          std::string_view charset) {
        iconv_t handle = ::iconv_open(std::string(to).c_str(), std::string(from).c_str());
        if (handle == reinterpret_cast<iconv_t>(-1))
            return common::fail(fmt::format("Unknown character set \"{}\"", charset));
        return Converter(handle);
    }

    Converter(Converter&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    Converter& operator=(Converter&&) = delete;
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter() {
        if (handle_ != nullptr) ::iconv_close(handle_);
    }

    // The outcome of one run over the input: where it stopped, and whether it stopped on bytes that
    // cannot be converted (as opposed to reaching the end).
    struct Run {
        std::size_t consumed;
        bool stuck;
        bool irreversible;
    };

    // Converts from `offset` on, appending to `out`, until the end or the first sequence that cannot be
    // converted (invalid, unrepresentable, or cut off by the end of the input).
    Run convert(std::string_view input, std::size_t offset, std::string& out) {
        char* in = const_cast<char*>(input.data()) + offset;  // iconv never writes through it
        std::size_t in_left = input.size() - offset;
        bool irreversible = false;
        while (true) {
            char buffer[4096];
            char* out_next = buffer;
            std::size_t out_left = sizeof buffer;
            const std::size_t result = ::iconv(handle_, &in, &in_left, &out_next, &out_left);
            const int error = errno;
            out.append(buffer, static_cast<std::size_t>(out_next - buffer));
            const auto consumed = static_cast<std::size_t>(in - input.data());
            if (result == kFailed && error == E2BIG) continue;
            if (result == kFailed) return {consumed, true, irreversible};
            irreversible = irreversible || result > 0;
            return {consumed, false, irreversible};
        }
    }

    // Appends the bytes that return a stateful character set (ISO-2022-JP) to its initial state.
    void finish(std::string& out) {
        char buffer[64];
        char* out_next = buffer;
        std::size_t out_left = sizeof buffer;
        ::iconv(handle_, nullptr, nullptr, &out_next, &out_left);
        out.append(buffer, static_cast<std::size_t>(out_next - buffer));
    }

private:
    explicit Converter(iconv_t handle) : handle_(handle) {}
    iconv_t handle_;
};

}  // namespace

common::Result<std::string> decode_to_utf8(std::string_view bytes, std::string_view charset,
                                           InvalidBytes invalid) {
    auto converter = TRY(Converter::open("UTF-8", charset, charset));
    std::string out;
    out.reserve(bytes.size());
    std::size_t offset = 0;
    while (true) {
        const Converter::Run run = converter.convert(bytes, offset, out);
        if (!run.stuck) break;
        if (invalid == InvalidBytes::Fail)
            return common::fail(fmt::format("Invalid {} byte sequence at offset {}", charset, run.consumed));
        // The byte that cannot start a character is replaced; the next one may start a valid one.
        out += kUtf8Replacement;
        offset = run.consumed + 1;
    }
    converter.finish(out);
    return out;
}

common::Result<std::string> encode_from_utf8(std::string_view utf8, std::string_view charset) {
    auto converter = TRY(Converter::open(charset, "UTF-8", charset));
    std::string out;
    out.reserve(utf8.size());
    const Converter::Run run = converter.convert(utf8, 0, out);
    if (run.stuck)
        return common::fail(fmt::format(
            "Cannot encode in {}: the character at byte {} is not valid UTF-8 or has no form in that set",
            charset, run.consumed));
    // Some converters substitute a look-alike for a missing character and only count it.
    if (run.irreversible)
        return common::fail(fmt::format("Cannot encode in {} without changing characters", charset));
    converter.finish(out);
    return out;
}

}  // namespace halvern::platform
