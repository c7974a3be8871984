#include "src/platform/code_signature.hpp"

#include <windows.h>

#include <softpub.h>
#include <wintrust.h>

#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {

// Authenticode through WinVerifyTrust: the embedded signature, no user interface, no revocation check
// (which would need the network).
common::Status verify_code_signature(const std::filesystem::path& file) {
    WINTRUST_FILE_INFO file_info{};
    file_info.cbStruct = sizeof(file_info);
    file_info.pcwszFilePath = file.c_str();

    WINTRUST_DATA trust{};
    trust.cbStruct = sizeof(trust);
    trust.dwUIChoice = WTD_UI_NONE;
    trust.fdwRevocationChecks = WTD_REVOKE_NONE;
    trust.dwUnionChoice = WTD_CHOICE_FILE;
    trust.pFile = &file_info;
    trust.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);
    trust.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &trust);

    if (result == ERROR_SUCCESS) return {};
    if (result == TRUST_E_NOSIGNATURE) return common::fail("The file is not signed");
    return common::fail(common::Error(windows::error_text(static_cast<DWORD>(result))));
}

}  // namespace halvern::platform
