#include "src/platform/code_signature.hpp"

#include <windows.h>
// After windows.h, which they need.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <fmt/format.h>

#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {
namespace {

// One Authenticode check of a file through WinVerifyTrust (the embedded signature, no user interface),
// whose state stays open while this lives so that the signer's certificate can be read.
class TrustCheck {
public:
    TrustCheck(const std::filesystem::path& file, DWORD revocation_checks) {
        file_info_.cbStruct = sizeof(file_info_);
        file_info_.pcwszFilePath = file.c_str();
        trust_.cbStruct = sizeof(trust_);
        trust_.dwUIChoice = WTD_UI_NONE;
        trust_.fdwRevocationChecks = revocation_checks;
        // The root is trusted by being in the system's store; every certificate below it is checked.
        trust_.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
        trust_.dwUnionChoice = WTD_CHOICE_FILE;
        trust_.pFile = &file_info_;
        trust_.dwStateAction = WTD_STATEACTION_VERIFY;
        result_ = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &trust_);
    }
    TrustCheck(const TrustCheck&) = delete;
    TrustCheck& operator=(const TrustCheck&) = delete;
    ~TrustCheck() {
        trust_.dwStateAction = WTD_STATEACTION_CLOSE;
        WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action_, &trust_);
    }

    LONG result() const { return result_; }

    // The certificate that made the file's (first) signature, or null.
    PCCERT_CONTEXT signing_certificate() const {
        CRYPT_PROVIDER_DATA* data = WTHelperProvDataFromStateData(trust_.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signer = data ? WTHelperGetProvSignerFromChain(data, 0, FALSE, 0) : nullptr;
        CRYPT_PROVIDER_CERT* certificate = signer ? WTHelperGetProvCertFromChain(signer, 0) : nullptr;
        return certificate ? certificate->pCert : nullptr;
    }

private:
    WINTRUST_FILE_INFO file_info_{};
    WINTRUST_DATA trust_{};
    GUID action_ = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG result_ = 0;
};

// The answers that say only that the revocation servers could not be asked (offline, or none named).
bool revocation_unknown(LONG result) {
    return result == static_cast<LONG>(CERT_E_REVOCATION_FAILURE) ||
           result == static_cast<LONG>(CRYPT_E_REVOCATION_OFFLINE) ||
           result == static_cast<LONG>(CRYPT_E_NO_REVOCATION_CHECK);
}

// The subject's organisation (O) of a certificate, empty when it names none.
std::string organization_of(PCCERT_CONTEXT certificate) {
    void* attribute = const_cast<char*>(szOID_ORGANIZATION_NAME);
    wchar_t name[256] = {};
    const DWORD length = ::CertGetNameStringW(certificate, CERT_NAME_ATTR_TYPE, 0, attribute, name, 256);
    return length > 1 ? windows::to_utf8(std::wstring_view(name, length - 1)) : std::string();
}

common::Status signed_by(const TrustCheck& check, const std::string& organization) {
    if (check.result() == TRUST_E_NOSIGNATURE) return common::fail("The file is not signed");
    if (check.result() != ERROR_SUCCESS)
        return common::fail(common::Error(windows::error_text(static_cast<DWORD>(check.result()))));
    const PCCERT_CONTEXT certificate = check.signing_certificate();
    if (certificate == nullptr) return common::fail("The file's signer cannot be read");
    const std::string signer = organization_of(certificate);
    if (signer != organization)
        return common::fail(fmt::format("The file is signed by '{}', not by '{}'", signer, organization));
    return {};
}

}  // namespace

common::Status verify_code_signature(const std::filesystem::path& file, const std::string& organization) {
    // Revocation is checked over the whole chain where the system can reach its servers; a revoked
    // certificate fails, an unreachable server leaves the check without revocation.
    const TrustCheck checked(file, WTD_REVOKE_WHOLECHAIN);
    if (!revocation_unknown(checked.result())) return signed_by(checked, organization);
    const TrustCheck offline(file, WTD_REVOKE_NONE);
    return signed_by(offline, organization);
}

}  // namespace halvern::platform
