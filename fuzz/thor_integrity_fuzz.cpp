// The integrity check. An input that starts with "A", as every THOR file does, is a whole THOR file, which
// the check must survive; after the first byte, any other input is the text of "data.integrity" in a fixed
// patch, and the check's outcome must match what the parsed lines demand.

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "archive/thor/integrity.hpp"
#include "archive/thor/thor_writer.hpp"

namespace {

using archive::thor::IntegrityCheck;

std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

constexpr std::string_view kContents[][2] = {{"a", "alpha"}, {"data\\b", ""}};

bool write_patch(archive::Bytes& patch, std::string_view integrity_text) {
    auto writer = archive::thor::ThorWriter::create(
        archive::OutputFile::over_bytes(patch), {archive::thor::ThorMode::MultipleFiles, true, "", false});
    if (!writer) return false;
    for (const auto& [name, content] : kContents) {
        if (!writer->add_content(name, bytes_of(content))) return false;
    }
    if (!writer->add_removal("gone")) return false;
    return writer->add_content(archive::thor::kIntegrityEntryName, bytes_of(integrity_text)) &&
           writer->finish();
}

// What the patch holds under a name: its CRC-32, or nothing.
std::optional<std::uint32_t> actual_checksum(std::string_view name, std::string_view integrity_text) {
    if (name == archive::thor::kIntegrityEntryName) return archive::crc32(bytes_of(integrity_text));
    if (name == "gone") return 0;
    for (const auto& [entry_name, content] : kContents) {
        if (name == entry_name) return archive::crc32(bytes_of(content));
    }
    return std::nullopt;
}

void check_listed_text(std::string_view text) {
    archive::Bytes patch;
    if (!write_patch(patch, text)) std::abort();
    auto archive = archive::thor::ThorArchive::open(archive::InputFile::from_bytes(std::move(patch)));
    if (!archive) std::abort();
    bool all_match = true;
    for (const auto& [name, expected] : archive::thor::parse_integrity_file(text)) {
        all_match = all_match && actual_checksum(name, text) == expected;
    }
    const auto check = archive::thor::check_integrity(*archive);
    const auto wanted = all_match ? IntegrityCheck::Outcome::Valid : IntegrityCheck::Outcome::Corrupt;
    if (check.outcome != wanted) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && data[0] != 'A') {
        check_listed_text(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
        return 0;
    }
    auto archive =
        archive::thor::ThorArchive::open(archive::InputFile::from_bytes(archive::Bytes(data, data + size)));
    if (!archive) return 0;
    const auto check = archive::thor::check_integrity(*archive);
    const bool failed = check.outcome == IntegrityCheck::Outcome::InvalidIntegrityFile;
    if (failed != check.error.has_value()) std::abort();
    return 0;
}
