#include "src/platform/windows/command_line_windows.hpp"

#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform::windows {
namespace {

// Quotes one argument so that the C runtime's command-line parser gives it back unchanged: backslashes
// are literal except before a quote, where they and the quote are escaped.
std::wstring quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring text = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t character : argument) {
        if (character == L'\\') {
            ++backslashes;
            continue;
        }
        if (character == L'"') backslashes = backslashes * 2 + 1;
        text.append(backslashes, L'\\');
        backslashes = 0;
        text += character;
    }
    text.append(backslashes * 2, L'\\');
    return text + L"\"";
}

}  // namespace

std::wstring command_line_of(const std::filesystem::path& program,
                             const std::vector<std::string>& arguments) {
    std::wstring line = quoted(program.wstring());
    for (const auto& argument : arguments) line += L" " + quoted(to_wide(argument));
    return line;
}

}  // namespace halvern::platform::windows
