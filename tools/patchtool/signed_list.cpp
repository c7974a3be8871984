/*
 * Turns a patch list into its signed form and writes it. sign_and_write sets the order: it checks
 * UTF-8, reads the key and sets aside any byte-order mark. It then runs with_file_facts and
 * with_next_sequence on the text after the mark, signs the whole list with the mark restored, and
 * writes the list and then its signature, each through replace_file.
 */
#include "tools/patchtool/signed_list.hpp"

#include <limits>

#include <fmt/format.h>

#include "src/common/utf8_path.hpp"
#include "src/patcher/apply/partial_output.hpp"
#include "src/patcher/core/patch_list.hpp"
#include "src/platform/file.hpp"
#include "tools/patchtool/command.hpp"
#include "tools/patchtool/open_archive.hpp"

namespace halvern::patchtool {

namespace fs = std::filesystem;
using common::Result;
using common::Status;

namespace {

// A reader of the file never sees it half-written, and a failure leaves it as it was.
Status replace_file(const fs::path& path, std::string_view bytes) {
    // The bytes are synced before the lambda reports success, so they are on disk before
    // write_output moves the partial file into place.
    return patcher::write_output(path, [&](const fs::path& partial) -> Status {
        auto file = TRY(platform::WritableFile::create(partial));
        return file.write(bytes).and_then([&] { return file.sync(); });
    });
}

}  // namespace

fs::path signature_path(const fs::path& list) {
    // Appends to the whole name, so list.txt gives list.txt.sig rather than a replaced extension.
    fs::path path = list;
    path += ".sig";
    return path;
}

Result<crypto::SecretKey> read_key_file(const fs::path& path) {
    return common::with_context(platform::read_file(path).and_then(
                                    [](const std::string& text) { return crypto::parse_secret_key(text); }),
                                "Failed to read key file " + quoted(path));
}

Result<std::string> read_text_file(const fs::path& path) {
    return common::with_context(platform::read_file(path), "Failed to read " + quoted(path));
}

Result<PatchFileFacts> patch_file_facts(const fs::path& patches, const std::string& file_name) {
    crypto::Sha256 digest;
    PatchFileFacts facts;
    const fs::path file = patches / common::path_from_utf8(file_name);
    // The file is read in pieces, and the digest and size are both taken from the same pieces, so
    // they describe one read.
    auto read = platform::read_file_pieces(file, [&](std::string_view piece) {
        digest.update(piece);
        facts.size += piece.size();
    });
    if (!read) {
        return common::fail(
            std::move(read.error()).context(fmt::format("Failed to read patch file '{}'", file_name)));
    }
    facts.digest = digest.finish();
    return facts;
}

std::string_view line_end_of(std::string_view list) {
    // One CR LF anywhere makes the whole list count as CR LF, so a list mixing both endings gets
    // new lines ending in CR LF.
    return list.find("\r\n") == std::string_view::npos ? "\n" : "\r\n";
}

Result<std::string> with_file_facts(std::string_view list, const fs::path& patches) {
    std::string result;
    // `copied` is the offset in `list` up to which bytes are already in `result`; per line the
    // untouched prefix is appended, then the new tokens, and copying resumes past the old ones.
    std::size_t copied = 0;
    // Relies on the tokens being views into `list`, so a token's position is its pointer distance
    // from the start.
    const auto offset = [&](std::string_view piece) {
        return static_cast<std::size_t>(piece.data() - list.data());
    };
    for (const auto& line : patcher::patch_list_lines(list)) {
        auto facts = TRY(patch_file_facts(patches, line.entry.file_name));
        const std::string tokens =
            patcher::digest_token(facts.digest) + " " + patcher::size_token(facts.size);
        // The tokens that were there are replaced; otherwise the new ones go right after the file name.
        const std::string_view& name = line.tokens[1];
        // Example: for "3 a.thor x y" with two annotations, begin is the start of x and end the
        // end of y, so "x y" is replaced; with none, begin and end are both the end of "a.thor"
        // and a space plus the tokens is inserted there.
        const std::size_t begin =
            line.annotation_count > 0 ? offset(line.tokens[2]) : offset(name) + name.size();
        const std::string_view& last = line.tokens[1 + line.annotation_count];
        const std::size_t end = line.annotation_count > 0 ? offset(last) + last.size() : begin;
        result.append(list.substr(copied, begin - copied));
        result.append(line.annotation_count > 0 ? tokens : " " + tokens);
        copied = end;
    }
    // Copies whatever follows the last entry, such as trailing lines or the final line end.
    result.append(list.substr(copied));
    return result;
}

Result<std::string> with_next_sequence(std::string_view list) {
    const auto line = TRY(patcher::find_sequence_line(list));
    // The new first line uses the list's own line ending, so an LF list gets an LF after the added
    // sequence line.
    if (!line) return fmt::format("{} 1{}{}", patcher::kSequenceKeyword, line_end_of(list), list);
    // Refused at the maximum so that the increment below cannot wrap to zero.
    if (line->sequence == std::numeric_limits<std::uint64_t>::max())
        return common::fail("The patch list's sequence number is at its highest already");
    // Only the digits are replaced and every other byte is kept; sequence 9 becomes 10 with the
    // text around it unchanged.
    const auto number_at = static_cast<std::size_t>(line->number.data() - list.data());
    return fmt::format("{}{}{}", list.substr(0, number_at), line->sequence + 1,
                       list.substr(number_at + line->number.size()));
}

void add_signing_options(CLI::App& command, SigningOptions& options) {
    add_path_option(command, "--key", options.key, "secret key file made by keygen")->required();
    add_path_option(command, "--patches", options.patches, "folder holding the listed patch files")
        ->required();
    add_path_option(command, "LIST", options.list, "patch list")->required();
}

Status sign_and_write(const SigningOptions& options, std::string_view unsigned_list) {
    // The launcher reads a signed list as UTF-8 whatever its server says.
    if (const auto line = patcher::first_line_not_utf8(unsigned_list))
        return common::fail(fmt::format("Line {} of the patch list is not valid UTF-8", *line));
    // The key is read after the UTF-8 check and before any patch file is hashed, so a bad key
    // fails before any patch file is read.
    auto key = TRY(read_key_file(options.key));
    // The launcher drops a byte-order mark before it reads the lines; it stays first.
    const std::string_view text = patcher::without_byte_order_mark(unsigned_list);
    // The mark is the prefix that without_byte_order_mark removed, empty when there is none.
    const std::string_view mark = unsigned_list.substr(0, unsigned_list.size() - text.size());
    // Both steps work on the text after the mark; the mark is put back before signing, so the
    // signature covers the bytes exactly as written to the file.
    auto list = std::string(mark) +
                TRY(with_file_facts(text, options.patches).and_then([](const std::string& annotated) {
                    return with_next_sequence(annotated);
                }));
    const fs::path& path = options.list;
    const std::string signature = crypto::to_text(crypto::sign(list, key)) + "\n";
    // If the signature write below fails, the list has already been replaced while the signature
    // file keeps its previous content.
    TRY(common::with_context(replace_file(path, list), "Failed to write " + quoted(path)));
    const fs::path signature_file = signature_path(path);
    if (auto written = replace_file(signature_file, signature); !written) {
        return common::fail(std::move(written.error()).context("Failed to write " + quoted(signature_file)));
    }
    return {};
}

}  // namespace halvern::patchtool
