#pragma once

// Game archives and patches made with the project's own builder and THOR writer, and read back entry by
// entry, so that tests can state a whole archive as a map from name to content.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "archive/grf/builder.hpp"
#include "archive/grf/grf_archive.hpp"
#include "archive/thor/thor_writer.hpp"
#include "archive/zlib_stream.hpp"
#include "src/patcher/apply/apply_patch.hpp"

namespace halvern::patcher::testing {

using Contents = std::map<std::string, std::string>;

inline std::span<const std::uint8_t> bytes_of(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline void write_grf(const std::filesystem::path& path, const Contents& contents,
                      int level = archive::kDefaultCompressionLevel,
                      const archive::grf::GrfFormat& format = {}) {
    auto file = archive::OutputFile::create(path);
    ASSERT_TRUE(file);
    auto builder = archive::grf::GrfArchiveBuilder::create(std::move(*file), {}, format);
    ASSERT_TRUE(builder);
    for (const auto& [name, content] : contents) {
        archive::Bytes stored;
        ASSERT_TRUE(archive::deflate_stream(archive::span_source(bytes_of(content)),
                                            archive::append_sink(stored), level));
        ASSERT_TRUE(builder->import_raw(name, stored, static_cast<std::uint32_t>(content.size()),
                                        static_cast<std::uint32_t>(stored.size())));
    }
    ASSERT_TRUE(builder->finish());
}

// Every entry's content; an archive that does not open reads as the single entry "<unreadable>".
inline Contents read_grf(const std::filesystem::path& path) {
    auto archive = archive::grf::GrfArchive::open(path);
    if (!archive) return {{"<unreadable>", archive.error().display()}};
    Contents contents;
    for (const auto& entry : archive->entries()) {
        const std::string& name = entry.relative_path;
        const auto content = archive->read_file_content(name);
        if (!content) return {{"<unreadable>", name}};
        contents[name] = std::string(content->begin(), content->end());
    }
    return contents;
}

// What a patch made by write_thor holds: files and their contents, removal marks, the target archive's
// name, whether it merges into an archive, and whether it carries an integrity entry.
struct PatchContents {
    Contents files = {};
    std::set<std::string> removals = {};
    std::string target = {};
    bool merge = true;
    bool with_integrity = true;
};

// Content that zlib cannot shrink, so that stored lengths follow content lengths.
inline std::string incompressible(std::size_t length, unsigned seed) {
    std::string text(length, '\0');
    for (auto& c : text) {
        seed = seed * 1103515245u + 12345u;
        c = static_cast<char>(seed >> 16);
    }
    return text;
}

// The default application options with the flags a test chooses.
inline ApplyOptions options_with(bool in_place, bool create_grf = true) {
    ApplyOptions options;
    options.in_place = in_place;
    options.create_grf = create_grf;
    return options;
}

inline void write_thor(const std::filesystem::path& path, const PatchContents& patch) {
    auto writer = archive::thor::ThorWriter::create(
        path, {archive::thor::ThorMode::MultipleFiles, patch.merge, patch.target, patch.with_integrity});
    ASSERT_TRUE(writer);
    for (const auto& [name, content] : patch.files) ASSERT_TRUE(writer->add_content(name, bytes_of(content)));
    for (const auto& name : patch.removals) ASSERT_TRUE(writer->add_removal(name));
    ASSERT_TRUE(writer->finish());
}

}  // namespace halvern::patcher::testing
