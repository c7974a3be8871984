/*
 * Checks human_size: counts below 1024 print exactly in B, and larger ones get one decimal in the
 * largest unit up to TiB. For example, (5<<30)+(1<<29) is 5.5 GiB, and 4096<<40 stays 4096.0 TiB.
 */
#include <gtest/gtest.h>

#include "src/common/byte_size.hpp"

namespace halvern::common {
namespace {

TEST(HumanSize, ExactBelowOneKibibyteThenOneDecimalInTheLargestUnitBelowTheCount) {
    const std::pair<std::uint64_t, const char*> cases[] = {
        {0, "0 B"},
        {1023, "1023 B"},
        {1024, "1.0 KiB"},
        {1536, "1.5 KiB"},
        {64ull << 20, "64.0 MiB"},
        {(5ull << 30) + (1ull << 29), "5.5 GiB"},
        {3ull << 40, "3.0 TiB"},
        {4096ull << 40, "4096.0 TiB"},
    };
    for (const auto& [bytes, text] : cases) EXPECT_EQ(human_size(bytes), text) << bytes;
}

}  // namespace
}  // namespace halvern::common
