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

TEST(UrlTest, OriginIsTheSchemeAndHostInLowerCaseAndThePortWithItsDefault) {
    const std::pair<std::string, Origin> cases[] = {
        {"HTTP://Patch.Example.COM/Path/Page.html?q#f", {"http", "patch.example.com", "80"}},
        {"https://user:password@example.test/", {"https", "example.test", "443"}},
        {"http://127.0.0.1:8080/index.html", {"http", "127.0.0.1", "8080"}},
        {"http://[::1]:9/", {"http", "[::1]", "9"}},
    };
    for (const auto& [text, origin] : cases) {
        const auto url = Url::parse(text);
        ASSERT_TRUE(url) << text;
        EXPECT_EQ(url->origin(), origin) << text;
    }
}

}  // namespace
}  // namespace halvern::patcher::transport
