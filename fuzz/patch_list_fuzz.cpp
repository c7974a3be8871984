// A patch list as a server sends it: the input's first line is the content type, the rest the body. Every
// body decodes to well-formed UTF-8 under any content type, and the list parsed from it is sorted by index
// with non-empty names taken from the text; a sequence line found in it lies within the text.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "archive/utf8.hpp"
#include "src/patcher/core/patch_list.hpp"
#include "src/patcher/transport/text_decoding.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t line_end = input.find('\n');
    const std::string_view content_type = input.substr(0, line_end);
    const std::string_view body = line_end == std::string_view::npos ? "" : input.substr(line_end + 1);

    // Every label maps to a character set the converter knows, so decoding never fails.
    const auto text = halvern::patcher::transport::decode_body_text(body, content_type);
    if (!text || !archive::is_valid_utf8(*text)) std::abort();

    const auto entries = halvern::patcher::parse_patch_list(*text);
    const auto by_index = [](const auto& a, const auto& b) { return a.index < b.index; };
    if (!std::is_sorted(entries.begin(), entries.end(), by_index)) std::abort();
    for (const auto& entry : entries) {
        if (entry.file_name.empty() || text->find(entry.file_name) == std::string::npos) std::abort();
    }
    if (const auto sequence = halvern::patcher::find_sequence_line(*text); sequence && *sequence) {
        const char* number = (*sequence)->number.data();
        if (number < text->data() || number + (*sequence)->number.size() > text->data() + text->size())
            std::abort();
    }
    return 0;
}
