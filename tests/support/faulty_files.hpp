#pragma once

// Files on disk whose writes and syncs fail where a test says, in the manner of a fault-injecting file
// system layer. Writes are counted over every file opened through it: the chosen one puts the first half
// of its bytes on disk and then fails with "No space left on device", as a disk that fills up does. Syncs
// are counted the same way and the chosen one fails with an I/O error. Short writes, each taking half of
// what it is given, show that a writer writes everything in the end.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "archive/file_backing.hpp"

namespace archive::testing {

struct Faults {
    std::uint64_t failing_write = 0;  // counted from 1; 0 for none
    std::uint64_t failing_sync = 0;   // counted from 1; 0 for none
    bool short_writes = false;
};

class FaultyFiles final : public OutputFiles {
public:
    explicit FaultyFiles(Faults faults = {}) : faults_(faults) {}

    ArchiveResult<std::unique_ptr<OutputBacking>> create(const std::filesystem::path& path) override {
        return faulty(disk_files().create(path), path);
    }

    ArchiveResult<std::unique_ptr<OutputBacking>> open_existing(const std::filesystem::path& path) override {
        return faulty(disk_files().open_existing(path), path);
    }

    // Counts a sync of `path`; the chosen one fails. The caller does the real sync after a success.
    std::error_code sync(const std::filesystem::path& path) {
        if (++syncs_ != faults_.failing_sync) return {};
        failed_file_ = path;
        return std::make_error_code(std::errc::io_error);
    }

    std::uint64_t writes() const { return writes_; }
    std::uint64_t syncs() const { return syncs_; }
    // The file whose write or sync failed, once one has.
    const std::optional<std::filesystem::path>& failed_file() const { return failed_file_; }

private:
    class Output final : public OutputBacking {
    public:
        Output(std::unique_ptr<OutputBacking> disk, std::filesystem::path path, FaultyFiles& files)
            : disk_(std::move(disk)), path_(std::move(path)), files_(files) {}

        ArchiveResult<std::size_t> write(std::span<const std::uint8_t> bytes) override {
            const std::size_t half = bytes.size() / 2;
            if (++files_.writes_ == files_.faults_.failing_write) {
                TRY(disk_->write(bytes.first(half)));
                files_.failed_file_ = path_;
                return archive_failure(ArchiveError::io(std::make_error_code(std::errc::no_space_on_device)));
            }
            return disk_->write(files_.faults_.short_writes && half > 0 ? bytes.first(half) : bytes);
        }

        ArchiveResult<void> seek(std::uint64_t position) override { return disk_->seek(position); }
        std::uint64_t position() override { return disk_->position(); }
        ArchiveResult<void> flush() override { return disk_->flush(); }
        ArchiveResult<void> close() override { return disk_->close(); }

    private:
        std::unique_ptr<OutputBacking> disk_;
        std::filesystem::path path_;
        FaultyFiles& files_;
    };

    ArchiveResult<std::unique_ptr<OutputBacking>> faulty(ArchiveResult<std::unique_ptr<OutputBacking>> disk,
                                                         const std::filesystem::path& path) {
        if (!disk) return disk;
        return std::make_unique<Output>(std::move(*disk), path, *this);
    }

    Faults faults_;
    std::uint64_t writes_ = 0;
    std::uint64_t syncs_ = 0;
    std::optional<std::filesystem::path> failed_file_;
};

}  // namespace archive::testing
