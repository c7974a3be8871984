#include "src/patcher/transport/url.hpp"

#include <gtest/gtest.h>

namespace halvern::patcher::transport {
namespace {

struct ResolveCase {
    std::string base;
    std::string reference;
    std::string resolved;
    friend void PrintTo(const ResolveCase& test_case, std::ostream* out) {
        *out << test_case.base + " + " + test_case.reference;
    }
};

class UrlResolveTest : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(UrlResolveTest, ResolvesAsARelativeReference) {
    auto base = Url::parse(GetParam().base);
    ASSERT_TRUE(base);
    auto resolved = base->resolve(GetParam().reference);
    ASSERT_TRUE(resolved) << resolved.error().full();
    EXPECT_EQ(resolved->text(), GetParam().resolved);
}

INSTANTIATE_TEST_SUITE_P(
    References, UrlResolveTest,
    ::testing::Values(ResolveCase{"http://h/patches/", "a.thor", "http://h/patches/a.thor"},
                      ResolveCase{"http://h/patches", "a.thor", "http://h/a.thor"},
                      ResolveCase{"http://h/p/", "dir/file.thor", "http://h/p/dir/file.thor"},
                      ResolveCase{"http://h/p/q/", "../a.thor", "http://h/p/a.thor"},
                      ResolveCase{"http://h/p/", "/root.thor", "http://h/root.thor"},
                      ResolveCase{"http://h/p/", "https://other/x.thor", "https://other/x.thor"}));

TEST(UrlTest, RejectsARelativeUrlAsAbsolute) {
    auto url = Url::parse("patches/list.txt");
    ASSERT_FALSE(url);
    EXPECT_FALSE(url.error().message().empty());
}

}  // namespace
}  // namespace halvern::patcher::transport
