// Resolves every name of an arbitrary UTF-8 patch list against a patch URL, as downloads do. A resolved
// URL parses again, to itself.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "src/patcher/core/patch_list.hpp"
#include "src/patcher/transport/text_decoding.hpp"
#include "src/patcher/transport/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto base = halvern::patcher::transport::Url::parse("http://127.0.0.1:8080/patch/data/");
    if (!base) std::abort();
    const auto text = halvern::patcher::transport::decode_body_text(
        std::string_view(reinterpret_cast<const char*>(data), size), "text/plain; charset=utf-8");
    if (!text) std::abort();
    for (const auto& entry : halvern::patcher::parse_patch_list(*text)) {
        const auto resolved = base->resolve(entry.file_name);
        if (!resolved) continue;
        const auto reparsed = halvern::patcher::transport::Url::parse(resolved->text());
        if (!reparsed || *reparsed != *resolved) std::abort();
    }
    return 0;
}
