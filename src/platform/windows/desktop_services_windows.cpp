/*
 * Implements the shell's desktop services with plain Win32 calls: the classic open-file dialog,
 * and ShellExecuteExW for opening an address and for starting a program elevated. Each call
 * converts its UTF-8 text to UTF-16 first and keeps the converted strings in locals while the
 * system reads the structure that points at them.
 */
#include "src/platform/windows/desktop_services_windows.hpp"

#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>

#include "src/platform/windows/wide_string_windows.hpp"

namespace halvern::platform::windows {
namespace {

constexpr DWORD kFileNameUnits = 4096;
// OFN_NOCHANGEDIR keeps the process's current directory where it was, whatever folder the user
// browses to; the two MUST_EXIST flags make the dialog accept only an existing file.
constexpr DWORD kDialogFlags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
static_assert(kDialogFlags == 0x81808);
#if defined(__i386__)
static_assert(sizeof(SHELLEXECUTEINFOW) == 60);
#endif

// "name\0pattern\0" for each filter, then one more NUL.
std::wstring filter_list(const std::vector<FileFilter>& filters) {
    // NULs are appended as characters, so the wstring keeps them all and c_str adds one more
    // terminator after the closing NUL.
    std::wstring list;
    for (const auto& filter : filters) {
        list += to_wide(filter.name);
        list += L'\0';
        list += to_wide(filter.pattern);
        list += L'\0';
    }
    list += L'\0';
    return list;
}

}  // namespace

std::optional<std::filesystem::path> choose_file(const std::string& title,
                                                 const std::vector<FileFilter>& filters) {
    const std::wstring wide_title = to_wide(title);
    const std::wstring filter = filter_list(filters);
    // nMaxFile counts the terminator, so the longest name the dialog can return is 4095 units.
    std::wstring name(kFileNameUnits, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof(dialog);
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = name.data();
    dialog.nMaxFile = kFileNameUnits;
    dialog.lpstrTitle = wide_title.c_str();
    dialog.Flags = kDialogFlags;
    // False on cancel as well as on error; both give nothing.
    if (!GetOpenFileNameW(&dialog)) return std::nullopt;
    // The dialog writes a NUL-terminated name into the fixed buffer; cutting at the first NUL
    // drops the unused tail.
    name.resize(wcsnlen(name.c_str(), name.size()));
    if (name.empty()) return std::nullopt;
    return std::filesystem::path(name);
}

void open_url(const std::string& url) {
    const std::wstring address = to_wide(url);
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof(request);
    request.lpVerb = L"open";
    request.lpFile = address.c_str();
    request.nShow = SW_SHOWNORMAL;
    // The result is ignored, as open_url promises.
    ShellExecuteExW(&request);
}

StartOutcome start_program(const std::filesystem::path& file, const std::string& parameters) {
    const std::wstring wide_parameters = to_wide(parameters);
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof(request);
    // With SEE_MASK_CLASSNAME the shell uses the class "exefile" and so runs the file as a program
    // whatever its extension.
    request.fMask = SEE_MASK_CLASSNAME;
    request.lpVerb = L"runas";
    request.lpFile = file.c_str();
    request.lpParameters = wide_parameters.c_str();
    request.nShow = SW_SHOW;
    request.lpClass = L"exefile";
    // Without SEE_MASK_FLAG_NO_UI a failure shows the shell's own message; the program is not
    // waited for and no process handle is requested.
    return ShellExecuteExW(&request) ? StartOutcome::Started : StartOutcome::NotStarted;
}

}  // namespace halvern::platform::windows
