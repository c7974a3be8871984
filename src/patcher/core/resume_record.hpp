#pragma once

// What lets a download that broke off be taken up later: beside each partial patch file, a small record
// of the URL its bytes came from and the validator (ETag or Last-Modified) under which they came. Only a
// range asked from the same URL, under the same validator, may add to the file.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "src/common/error.hpp"

namespace halvern::patcher {

struct ResumeRecord {
    std::string url;
    std::string validator;
    friend bool operator==(const ResumeRecord&, const ResumeRecord&) = default;
};

// The longest record read back; anything longer is no record.
inline constexpr std::size_t kMaxResumeRecordBytes = 16 * 1024;
// The suffix that turns a partial file's name into its record's.
inline constexpr const char* kResumeRecordSuffix = ".validator";

std::filesystem::path resume_record_path(const std::filesystem::path& partial_file);

// The validator a response offers for a later If-Range: its ETag when strong (a weak one never matches an
// If-Range), else its Last-Modified date; nothing when it has neither, or when the value is not plain
// printable ASCII, which could not go back into a request header as it stands.
std::optional<std::string> validator_of(const std::optional<std::string>& etag,
                                        const std::optional<std::string>& last_modified);

// The record at `path`; nothing when there is none, or when it is too long, malformed or holds
// anything but printable ASCII.
std::optional<ResumeRecord> read_resume_record(const std::filesystem::path& path);

// Replaces the record at `path` whole: written beside it and renamed over it, so that a crash leaves the
// old record or the new one, never a mix.
common::Status write_resume_record(const std::filesystem::path& path, const ResumeRecord& record);

// Removes the record at `path`, when there is one.
common::Status remove_resume_record(const std::filesystem::path& path);

}  // namespace halvern::patcher
