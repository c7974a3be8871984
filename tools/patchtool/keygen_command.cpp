// patchtool keygen --out NAME: a new signing key. The secret key goes to NAME.key, readable by its owner
// only and never overwritten; the public key, the value of the launcher's patching.public_key, is printed.

#include <memory>

#include "src/crypto/ed25519.hpp"
#include "src/platform/file.hpp"
#include "tools/patchtool/commands.hpp"
#include "tools/patchtool/open_archive.hpp"

namespace halvern::patchtool {

namespace {

common::Result<int> keygen(const std::filesystem::path& name, std::ostream& out) {
    std::filesystem::path key_path = name;
    key_path += ".key";
    const crypto::SecretKey key = crypto::generate_secret_key();
    auto file = platform::WritableFile::create_private(key_path);
    auto written = file.and_then([&](platform::WritableFile& created) {
        return created.write(crypto::secret_key_text(key) + "\n").and_then([&] { return created.sync(); });
    });
    if (!written) {
        auto failure = std::move(written.error()).context("Failed to write key file " + quoted(key_path));
        // A key file that was created but not completed would only be mistaken for a key later.
        std::error_code removed;
        if (file) std::filesystem::remove(key_path, removed);
        if (removed) {
            return common::fail(std::move(failure).context(
                "The incomplete key file " + quoted(key_path) + " could not be removed (" +
                removed.message() + "); delete it before making a key under that name again"));
        }
        return common::fail(std::move(failure));
    }
    out << crypto::to_text(key.public_key()) << '\n';
    return 0;
}

}  // namespace

void add_keygen_command(CLI::App& app, CommandRun& chosen) {
    auto* command = app.add_subcommand("keygen", "Make a key for signing patch lists; prints its public key");
    auto name = std::make_shared<std::filesystem::path>();
    add_path_option(*command, "--out", *name, "NAME: the secret key is written to NAME.key")->required();
    command->callback([&chosen, name] { chosen = [name](std::ostream& out) { return keygen(*name, out); }; });
}

}  // namespace halvern::patchtool
