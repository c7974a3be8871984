#include "src/patcher/apply/game_path.hpp"

#include <fmt/format.h>

#include "src/common/utf8_path.hpp"

namespace halvern::patcher {

namespace {

bool is_separator(char c) { return c == '\\' || c == '/'; }

}  // namespace

common::Result<std::filesystem::path> path_inside_game_folder(const std::filesystem::path& game_folder,
                                                              std::string_view name) {
    const auto refuse = [&] {
        return common::fail(fmt::format("Refusing the name '{}': it points outside the game folder", name));
    };
    if (name.empty() || is_separator(name.front())) return refuse();

    std::filesystem::path path = game_folder;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        const std::string_view piece = name.substr(start, end - start);
        if (piece == ".." || piece.find(':') != std::string_view::npos) return refuse();
        if (!piece.empty() && piece != ".") path /= common::path_from_utf8(piece);
        start = end + 1;
    }
    return path;
}

}  // namespace halvern::patcher
