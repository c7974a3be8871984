#include "src/patcher/apply/game_path.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "src/common/utf8_path.hpp"

namespace halvern::patcher {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

// C0 controls and DEL. Bytes from 0x80 on belong to multi-byte characters: the archive names' C1
// characters stand for bytes of legacy code pages (Korean lead bytes among them) and stay allowed.
bool is_control(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

bool equals_ignoring_case(std::string_view text, std::string_view upper) {
    const auto to_upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
    return text.size() == upper.size() && std::equal(text.begin(), text.end(), upper.begin(),
                                                     [&](char a, char b) { return to_upper(a) == b; });
}

// COM and LPT ports are numbered 1 to 9; Windows also reads the superscripts ¹ ² ³ as such digits.
bool is_port_number(std::string_view text) {
    constexpr std::string_view kSuperscripts[] = {"\u00B9", "\u00B2", "\u00B3"};
    return (text.size() == 1 && text[0] >= '1' && text[0] <= '9') ||
           std::find(std::begin(kSuperscripts), std::end(kSuperscripts), text) != std::end(kSuperscripts);
}

// Windows opens the device whatever extension follows, and drops the spaces before the extension.
bool is_device_name(std::string_view piece) {
    std::string_view base = piece.substr(0, piece.find('.'));
    while (!base.empty() && base.back() == ' ') base.remove_suffix(1);
    constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    if (std::any_of(std::begin(kDevices), std::end(kDevices),
                    [&](std::string_view device) { return equals_ignoring_case(base, device); })) {
        return true;
    }
    const std::string_view port = base.substr(0, 3);
    return base.size() > 3 && (equals_ignoring_case(port, "COM") || equals_ignoring_case(port, "LPT")) &&
           is_port_number(base.substr(3));
}

// The name as a refusal shows it: control characters written as \xNN, so that none reaches a terminal.
std::string shown(std::string_view name) {
    std::string text;
    for (const char c : name) {
        if (is_control(c)) {
            text += fmt::format("\\x{:02X}", static_cast<unsigned char>(c));
        } else {
            text += c;
        }
    }
    return text;
}

// Whether Windows takes `piece` for the file of that name in its folder, as every other system does.
bool is_plain_file_name(std::string_view piece) {
    if (piece.empty() || piece.back() == '.' || piece.back() == ' ') return false;
    if (std::any_of(piece.begin(), piece.end(), [](char c) { return c == ':' || is_control(c); }))
        return false;
    return !is_device_name(piece);
}

}  // namespace

common::Result<std::filesystem::path> path_inside_game_folder(const std::filesystem::path& game_folder,
                                                              std::string_view name) {
    const auto refuse = [&] {
        return common::fail(
            fmt::format("Refusing the name '{}': it points outside the game folder", shown(name)));
    };
    if (name.empty() || is_separator(name.front())) return refuse();

    std::filesystem::path path = game_folder;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        const std::string_view piece = name.substr(start, end - start);
        start = end + 1;
        // Empty and "." pieces name the folder they are in, on every system.
        if (piece.empty() || piece == ".") continue;
        if (!is_plain_file_name(piece)) return refuse();
        path /= common::path_from_utf8(piece);
    }
    return path;
}

}  // namespace halvern::patcher
