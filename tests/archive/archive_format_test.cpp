/*
 * Feeds detect_archive_format the starts of in-memory files and checks which format, if any, each
 * is taken for. A GRF is told by its 16-byte signature, including the zero byte, or by a version
 * field of 0x300 after 42 other bytes. A THOR is told by a signature whose maker part may differ
 * but that must not be cut short. When bytes fit both formats, THOR wins.
 */
#include "archive/archive_format.hpp"

#include <gtest/gtest.h>

#include "tests/archive/memory_input.hpp"

namespace archive {
namespace {

TEST(ArchiveFormat, IsToldByTheSignature) {
    struct Case {
        const char* what;
        std::string start;
        std::optional<ArchiveFormat> format;
    };
    // The version field starts at byte 42, after a 16-byte signature and 26 more bytes. Its four
    // bytes read little-endian, so 00 03 00 00 is 0x300, while 00 03 01 00 is another 3.x value
    // and is refused.
    const Case cases[] = {
        {"GRF signature alone", std::string("Master of Magic\0", 16), ArchiveFormat::Grf},
        {"THOR signature of this library", "ASSF (C) 2007 Qorvid DEV!", ArchiveFormat::Thor},
        {"THOR signature of another maker", "ASSF (C) 2007 abcXYZ DEV", ArchiveFormat::Thor},
        {"THOR signature cut short", "ASSF (C) 2007 Qorvid DE", std::nullopt},
        {"GRF signature without its zero byte", "Master of Magic!", std::nullopt},
        {"GRF version 0x300 with another signature",
         std::string("Event Horizon\0RL", 16) + std::string(26, 'x') + std::string("\x00\x03\x00\x00", 4),
         ArchiveFormat::Grf},
        {"GRF version field of 0x300 cut short",
         std::string("Event Horizon\0RL", 16) + std::string(26, 'x') + std::string("\x00\x03\x00", 3),
         std::nullopt},
        {"THOR signature whose bytes go on as a GRF 0x300 version field",
         "ASSF (C) 2007 Qorvid DEV" + std::string(18, 'x') + std::string("\x00\x03\x00\x00", 4),
         ArchiveFormat::Thor},
        {"another version field of 3.x", std::string(42, 'x') + std::string("\x00\x03\x01\x00", 4),
         std::nullopt},
        {"text", "neither format, just some text", std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const auto& c : cases) {
        auto file = archive::testing::input_of(c.start);
        const auto format = detect_archive_format(file);
        // A start that matches no format, even an empty file, still gives a successful result
        // whose value is nullopt.
        ASSERT_TRUE(format) << c.what;
        EXPECT_EQ(*format, c.format) << c.what;
    }
}

}  // namespace
}  // namespace archive
