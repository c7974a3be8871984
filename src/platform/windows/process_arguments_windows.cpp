/*
 * Gives the program its arguments in UTF-8 and connects output to the parent's console when the
 * standard streams lead nowhere. The arguments are reparsed from the wide command line, since the
 * narrow argv holds only the ANSI code page.
 */
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>

#include "src/platform/process_arguments.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {

std::vector<std::string> utf8_arguments(int argc, const char* const* argv) {
    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    // When the wide command line cannot be split, the narrow argv is returned unchanged.
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(windows::to_utf8(wide[i]));
    ::LocalFree(wide);
    return arguments;
}

namespace {

bool leads_somewhere(DWORD stream) {
    const HANDLE handle = ::GetStdHandle(stream);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

void attach_to_parent_console() {
    // Streams redirected to a file or pipe already lead somewhere.
    if (leads_somewhere(STD_OUTPUT_HANDLE) || leads_somewhere(STD_ERROR_HANDLE)) return;
    // Fails when the parent has no console, and output then stays unconnected.
    if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
    // The C streams are reopened onto the newly attached console, because their handles were null
    // or invalid until now.
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}

}  // namespace halvern::platform
