#include <windows.h>

#include "src/platform/disk_space.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {

common::Result<std::uint64_t> free_disk_space(const std::filesystem::path& folder) {
    // A folder on a network share must end in a separator; any other folder may.
    std::wstring name = folder.native();
    if (!name.empty() && name.back() != L'\\' && name.back() != L'/') name += L'\\';
    ULARGE_INTEGER available_to_caller{};
    if (!::GetDiskFreeSpaceExW(name.c_str(), &available_to_caller, nullptr, nullptr)) {
        return common::fail(windows::last_error());
    }
    return static_cast<std::uint64_t>(available_to_caller.QuadPart);
}

}  // namespace halvern::platform
