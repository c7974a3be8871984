/*
 * Reads, writes and checks the small two-line record kept beside a partial download. validator_of
 * picks what may go into a later If-Range, and read_resume_record accepts a record only if it is
 * well formed. write_resume_record writes to a sibling ".new" file and renames it into place.
 * Every value read back or chosen passes the same fit_to_send test.
 */
#include "src/patcher/core/resume_record.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>

#include "src/platform/file.hpp"

namespace halvern::patcher {
namespace {

bool printable_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

// A value fit to be sent back: not empty, printable, and short enough for a record.
bool fit_to_send(std::string_view value) {
    // Each value stays under half the cap: at most 8191 + 8191 bytes plus two newlines is exactly
    // 16384, so every record written can be read back.
    return !value.empty() && value.size() < kMaxResumeRecordBytes / 2 && printable_ascii(value);
}

}  // namespace

std::filesystem::path resume_record_path(const std::filesystem::path& partial_file) {
    std::filesystem::path record = partial_file;
    record += kResumeRecordSuffix;
    return record;
}

std::optional<std::string> validator_of(const std::optional<std::string>& etag,
                                        const std::optional<std::string>& last_modified) {
    // `rfind("W/", 0)` is a prefix test; a weak ETag falls through to Last-Modified.
    if (etag && etag->rfind("W/", 0) != 0 && fit_to_send(*etag)) return etag;
    if (last_modified && fit_to_send(*last_modified)) return last_modified;
    return std::nullopt;
}

std::optional<ResumeRecord> read_resume_record(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    // The size is checked before reading, so an oversized file is never loaded; a missing file
    // fails here as an error.
    if (error || size > kMaxResumeRecordBytes) return std::nullopt;
    const auto text = platform::read_file(path);
    if (!text) return std::nullopt;
    const auto first_end = text->find('\n');
    if (first_end == std::string::npos) return std::nullopt;
    const auto second_end = text->find('\n', first_end + 1);
    // The text must be exactly two lines, the second newline being the last byte: "u\nv\n" passes,
    // while "u\nv" and "u\nv\nx" do not.
    if (second_end != text->size() - 1) return std::nullopt;
    ResumeRecord record{text->substr(0, first_end), text->substr(first_end + 1, second_end - first_end - 1)};
    if (!fit_to_send(record.url) || !fit_to_send(record.validator)) return std::nullopt;
    return record;
}

common::Status write_resume_record(const std::filesystem::path& path, const ResumeRecord& record) {
    std::filesystem::path written = path;
    // The new text goes to "<path>.new" first; only a complete write reaches the rename.
    written += ".new";
    auto file = TRY(platform::WritableFile::create(written));
    TRY(file.write(record.url + "\n" + record.validator + "\n"));
    std::error_code error;
    std::filesystem::rename(written, path, error);
    if (error) return common::fail(common::system_error(error));
    return {};
}

common::Status remove_resume_record(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
    if (error) return common::fail(common::system_error(error));
    return {};
}

}  // namespace halvern::patcher
