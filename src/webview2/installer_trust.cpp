/*
 * Decides whether the downloaded installer may run. A configured digest is the only test when
 * present; otherwise the injected signature check decides.
 */
#include "src/webview2/installer_trust.hpp"

#include "src/crypto/base64.hpp"
#include "src/crypto/sha256.hpp"

namespace halvern::webview2 {

common::Status check_installer_trust(const std::filesystem::path& installer,
                                     const std::optional<std::string>& pinned_sha256,
                                     const SignatureCheck& verify_signature) {
    if (pinned_sha256) {
        auto digest = crypto::sha256_of_file(installer);
        if (!digest) return common::fail(std::move(digest.error()).context("Cannot read the installer"));
        // The digest is compared as Base64 text, character for character, so the configured value
        // must use the same alphabet and padding.
        if (crypto::base64_encode(*digest) != *pinned_sha256)
            return common::fail("The installer does not match its configured SHA-256 digest");
        return {};
    }
    if (auto signed_file = verify_signature(installer); !signed_file)
        return common::fail(std::move(signed_file.error()).context("The installer has no valid signature"));
    return {};
}

}  // namespace halvern::webview2
