/*
 * Wraps the Win32 open-file dialog and ShellExecuteExW for the launcher's desktop services,
 * converting UTF-8 text to UTF-16 for each call. None of the calls needs an owner window. The
 * dialog blocks until the user closes it.
 */
#include "src/platform/windows/shell_services_windows.hpp"

#include <windows.h>
// After windows.h, which they need.
#include <commdlg.h>
#include <shellapi.h>

#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform::windows {
namespace {

// OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR.
constexpr DWORD kOpenFlags = 0x81808;
static_assert(kOpenFlags == (OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR));
// The buffer length in UTF-16 units for the chosen path, terminator included. A longer path makes
// the dialog fail, and choose_file returns nothing.
constexpr std::size_t kFileNameUnits = 4096;

// "name\0pattern\0" for each filter, then the closing "\0".
std::wstring filter_list(const std::vector<FileFilter>& filters) {
    // For example, {"Programs", "*.exe"} gives "Programs\0*.exe\0\0". With no filters, only the
    // closing null remains.
    std::wstring list;
    for (const auto& filter : filters) {
        list += to_wide(filter.name) + L'\0';
        list += to_wide(filter.pattern) + L'\0';
    }
    return list + L'\0';
}

}  // namespace

std::optional<std::filesystem::path> choose_file(const std::string& title,
                                                 const std::vector<FileFilter>& filters) {
    const std::wstring wide_title = to_wide(title);
    const std::wstring filter_text = filter_list(filters);
    std::wstring file_name(kFileNameUnits, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.lpstrFilter = filter_text.c_str();
    // The index is one-based, so 1 selects the first filter.
    dialog.nFilterIndex = 1;
    dialog.lpstrFile = file_name.data();
    dialog.nMaxFile = static_cast<DWORD>(file_name.size());
    dialog.lpstrTitle = wide_title.c_str();
    dialog.Flags = kOpenFlags;
    // Cancel and dialog errors both give nullopt.
    if (!::GetOpenFileNameW(&dialog)) return std::nullopt;
    // Cuts the buffer at the first null, leaving just the path.
    file_name.resize(file_name.find(L'\0'));
    if (file_name.empty()) return std::nullopt;  // nothing chosen, whatever the dialog said
    return std::filesystem::path(file_name);
}

void open_url(const std::string& url) {
    // The result of ShellExecuteExW is discarded, so no error reaches the caller.
    const std::wstring target = to_wide(url);
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    execute.lpVerb = L"open";
    execute.lpFile = target.c_str();
    execute.nShow = SW_SHOWNORMAL;
    ::ShellExecuteExW(&execute);
}

StartOutcome start_program(const std::filesystem::path& file, const std::string& parameters) {
    const std::wstring wide_parameters = to_wide(parameters);
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof execute;
    // With SEE_MASK_CLASSNAME the shell uses lpClass, so the file is started as a program whatever
    // its extension.
    execute.fMask = SEE_MASK_CLASSNAME;
    // runas asks for elevation. If the user declines, the call fails and NotStarted is returned.
    execute.lpVerb = L"runas";
    execute.lpFile = file.c_str();
    execute.lpParameters = wide_parameters.c_str();
    execute.nShow = SW_SHOW;
    execute.lpClass = L"exefile";
    return ::ShellExecuteExW(&execute) ? StartOutcome::Started : StartOutcome::NotStarted;
}

#ifndef _WIN64
// The layout the shell expects of the 32-bit product.
static_assert(sizeof(SHELLEXECUTEINFOW) == 60);
#endif

}  // namespace halvern::platform::windows
