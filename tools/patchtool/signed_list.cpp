#include "tools/patchtool/signed_list.hpp"

#include <fmt/format.h>

#include "src/common/utf8_path.hpp"
#include "src/patcher/core/patch_list.hpp"
#include "src/platform/file.hpp"
#include "tools/patchtool/command.hpp"
#include "tools/patchtool/open_archive.hpp"
#include "tools/patchtool/partial_output.hpp"

namespace patchtool {

namespace fs = std::filesystem;
using halvern::common::Result;
using halvern::common::Status;

namespace {

// A reader of the file never sees it half-written, and a failure leaves it as it was.
Status replace_file(const fs::path& path, std::string_view bytes) {
    return write_output(path, [&](const fs::path& partial) -> Status {
        auto file = TRY(halvern::platform::WritableFile::create(partial));
        return file.write(bytes).and_then([&] { return file.sync(); });
    });
}

}  // namespace

fs::path signature_path(const fs::path& list) {
    fs::path path = list;
    path += ".sig";
    return path;
}

Result<halvern::crypto::SecretKey> read_key_file(const fs::path& path) {
    return halvern::common::with_context(
        halvern::platform::read_file(path).and_then(
            [](const std::string& text) { return halvern::crypto::parse_secret_key(text); }),
        "Failed to read key file " + quoted(path));
}

Result<std::string> read_text_file(const fs::path& path) {
    return halvern::common::with_context(halvern::platform::read_file(path),
                                         "Failed to read " + quoted(path));
}

Result<halvern::crypto::Sha256Digest> patch_file_digest(const fs::path& patches,
                                                        const std::string& file_name) {
    return halvern::common::with_context(
        halvern::crypto::sha256_of_file(patches / halvern::common::path_from_utf8(file_name)),
        fmt::format("Failed to read patch file '{}'", file_name));
}

Result<std::string> with_digests(std::string_view list, const fs::path& patches) {
    std::string result;
    std::size_t copied = 0;
    for (const auto& line : halvern::patcher::patch_list_lines(list)) {
        auto digest = TRY(patch_file_digest(patches, line.entry.file_name));
        const std::string token = halvern::patcher::digest_token(digest);
        const auto offset = [&](std::string_view piece) {
            return static_cast<std::size_t>(piece.data() - list.data());
        };
        const bool has_token =
            line.tokens.size() > 2 && line.tokens[2].starts_with(halvern::patcher::kDigestPrefix);
        // A digest token is replaced; otherwise the token goes right after the file name.
        const std::size_t begin =
            has_token ? offset(line.tokens[2]) : offset(line.tokens[1]) + line.tokens[1].size();
        const std::size_t end = has_token ? begin + line.tokens[2].size() : begin;
        result.append(list.substr(copied, begin - copied));
        result.append(has_token ? token : " " + token);
        copied = end;
    }
    result.append(list.substr(copied));
    return result;
}

void add_signing_options(CLI::App& command, SigningOptions& options) {
    add_path_option(command, "--key", options.key, "secret key file made by keygen")->required();
    add_path_option(command, "--patches", options.patches, "folder holding the listed patch files")
        ->required();
    add_path_option(command, "LIST", options.list, "patch list")->required();
}

Status sign_and_write(const SigningOptions& options, std::string_view unsigned_list) {
    auto key = TRY(read_key_file(options.key));
    auto list = TRY(with_digests(unsigned_list, options.patches));
    const fs::path& path = options.list;
    const std::string signature = halvern::crypto::to_text(halvern::crypto::sign(list, key)) + "\n";
    TRY(halvern::common::with_context(replace_file(path, list), "Failed to write " + quoted(path)));
    const fs::path signature_file = signature_path(path);
    if (auto written = replace_file(signature_file, signature); !written) {
        return halvern::common::fail(
            std::move(written.error()).context("Failed to write " + quoted(signature_file)));
    }
    return {};
}

}  // namespace patchtool
