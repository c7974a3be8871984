/*
 * Checks the exact text display gives for each kind of ArchiveError. Also checks that
 * require_at_most passes a number equal to its limit and fails with an int conversion error for
 * one above it.
 */
#include "archive/archive_error.hpp"

#include <gtest/gtest.h>

namespace archive {
namespace {

// Each variant keeps its fixed text, followed by what was exceeded or missing where it carries that.
TEST(ArchiveError, DisplaysItsFixedTextAndWhatItIsAbout) {
    // Each case pairs an error with the whole text its display must give. The error is built
    // either by a named factory or from one of the variant structs.
    const struct {
        ArchiveError error;
        std::string display;
    } cases[] = {
        {ArchiveError::io("No space left on device"), "io error: No space left on device"},
        {TryFromIntError{"the entry count", 2147483641, 2147483640},
         "int conversion error: number too large to fit in target type (the entry count 2147483641 exceeds "
         "2147483640)"},
        {ArchiveError::parsing("Archive is malformed"), "failed to parse archive: Archive is malformed"},
        {EntryNotFound{"data\\a.txt"}, "failed to find file entry 'data\\a.txt'"},
        {ArchiveError::serialization("Encoding failed"), "failed to serialize data: Encoding failed"},
        {DynAllocError{4096, 512},
         "dyn_alloc error (the free region of 512 bytes at 4096 is not indexed by position)"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.display(), c.display);
}

TEST(ArchiveError, RequiresANumberAtMostItsLimit) {
    // The bound is inclusive: 10 against a limit of 10 succeeds, and 11 fails with both numbers in
    // the message.
    EXPECT_TRUE(require_at_most("the length", 10, 10));
    const auto exceeded = require_at_most("the length", 11, 10);
    ASSERT_FALSE(exceeded);
    EXPECT_EQ(exceeded.error().display(),
              "int conversion error: number too large to fit in target type (the length 11 exceeds 10)");
}

}  // namespace
}  // namespace archive
