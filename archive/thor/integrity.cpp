/*
 * Checks a THOR archive against its "data.integrity" entry. That entry's bytes are parsed into an
 * expected CRC-32 for each name, and every listed entry is looked up and ordered by offset. Each
 * is then streamed through crc32 and compared with its expected value. An archive without the
 * entry counts as valid, and the first missing or mismatching entry ends the check as Corrupt.
 */
#include "archive/thor/integrity.hpp"

#include <algorithm>
#include <variant>
#include <vector>

#include "archive/windows1252.hpp"

namespace archive::thor {

namespace {

bool is_white_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_white_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_white_space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<unsigned> hex_digit_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

IntegrityCheck outcome(IntegrityCheck::Outcome outcome) { return {outcome, std::nullopt}; }

IntegrityCheck corrupt(const std::string& entry) {
    return {IntegrityCheck::Outcome::Corrupt, std::nullopt, entry};
}

// The listed entries in the order of their data in the file, so that the check reads it front to back;
// the name of a listed entry that the archive lacks instead.
using ListedEntries = std::vector<std::pair<ThorFileEntry, std::uint32_t>>;
// The map's keys are unique, so each name is looked up once. Sorting by offset makes the reads
// that follow move forward through the file.
std::variant<ListedEntries, std::string> in_file_order(
    const ThorArchive& archive, const std::map<std::string, std::uint32_t, std::less<>>& expected) {
    ListedEntries listed;
    listed.reserve(expected.size());
    for (const auto& [name, checksum] : expected) {
        auto entry = archive.get_entry(name);
        if (!entry) return name;
        listed.emplace_back(std::move(*entry), checksum);
    }
    std::sort(listed.begin(), listed.end(),
              [](const auto& left, const auto& right) { return left.first.offset < right.first.offset; });
    return listed;
}

// The CRC is chained across the sink's chunks, starting from 0. A failed stream returns false just
// as a wrong checksum does, so an unreadable entry also counts as corrupt.
bool content_matches(ThorArchive& archive, const ThorFileEntry& entry, std::uint32_t expected) {
    std::uint32_t crc = 0;
    const ByteSink checksum_sink = [&crc](std::span<const std::uint8_t> bytes) -> ArchiveResult<void> {
        crc = crc32(bytes, crc);
        return {};
    };
    return archive.stream_content(entry, checksum_sink) && crc == expected;
}

}  // namespace

std::optional<std::uint32_t> parse_integrity_checksum(std::string_view text) {
    while (text.starts_with("0x")) text.remove_prefix(2);
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = hex_digit_value(c);
        if (!digit) return std::nullopt;
        value = value * 16 + *digit;
        // Checked after each digit, so a ninth significant digit fails before the 64-bit value
        // could overflow. Leading zeros are allowed: "000000001" gives 1.
        if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

std::map<std::string, std::uint32_t, std::less<>> parse_integrity_file(std::string_view bytes) {
    std::map<std::string, std::uint32_t, std::less<>> expected;
    while (!bytes.empty()) {
        // Without a newline, find returns npos, which min turns into the text's end, so the last
        // line needs no terminator.
        const std::size_t line_end = std::min(bytes.find('\n'), bytes.size());
        const std::string_view line = trim(bytes.substr(0, line_end));
        // Skips the newline as well; min stops at the end of the text on the final line.
        bytes.remove_prefix(std::min(line_end + 1, bytes.size()));

        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        const std::string_view rest = line.substr(equals + 1);
        // Only the text up to a second '=' counts, so "a=1F=x" gives 0x1F. Spaces inside the line
        // are kept, so "a = 1F" is skipped because ' ' is not a hex digit.
        const auto checksum = parse_integrity_checksum(rest.substr(0, rest.find('=')));
        if (!checksum) continue;
        // Names are decoded from Windows-1252 in the same way parse_record decodes entry names, so
        // they compare equal. A later line for the same name replaces the earlier one.
        expected.insert_or_assign(decode_windows1252(line.substr(0, equals)), *checksum);
    }
    return expected;
}

IntegrityCheck check_integrity(ThorArchive& archive) {
    const auto integrity_entry = archive.get_entry(kIntegrityEntryName);
    if (!integrity_entry) return outcome(IntegrityCheck::Outcome::Valid);
    // The size comes from the entry record, so an oversized integrity file is refused before any
    // of it is read.
    if (integrity_entry->size > kMaxIntegrityFileSize) {
        return {IntegrityCheck::Outcome::InvalidIntegrityFile,
                ParsingError{"Integrity file exceeds the size limit"}};
    }
    auto integrity_file = archive.read_file_content(kIntegrityEntryName);
    if (!integrity_file) return {IntegrityCheck::Outcome::InvalidIntegrityFile, integrity_file.error()};

    const auto expected = parse_integrity_file(
        std::string_view(reinterpret_cast<const char*>(integrity_file->data()), integrity_file->size()));
    const auto listed = in_file_order(archive, expected);
    // A missing entry is reported before any entry content is read.
    if (const auto* missing = std::get_if<std::string>(&listed)) return corrupt(*missing);
    for (const auto& [entry, checksum] : std::get<ListedEntries>(listed)) {
        if (!content_matches(archive, entry, checksum)) return corrupt(entry.relative_path);
    }
    return outcome(IntegrityCheck::Outcome::Valid);
}

IntegrityCheck check_integrity(const std::filesystem::path& path) {
    auto archive = ThorArchive::open(path);
    if (!archive) return {IntegrityCheck::Outcome::OpenFailed, archive.error()};
    return check_integrity(*archive);
}

}  // namespace archive::thor
