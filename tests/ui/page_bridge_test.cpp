#include "src/ui/page_bridge.hpp"

#include <gtest/gtest.h>

namespace halvern::ui {
namespace {

TEST(PageBridge, HearsTheTopLevelDocumentOfTheIndexAddressesSchemeHostAndPortOnly) {
    const PageBridge bridge("http://Patch.Example.com/patch_Halvern/launcher/index.html");
    struct Case {
        std::string source;
        bool from_top_frame;
        bool accepted;
    };
    const Case cases[] = {
        {"http://patch.example.com/patch_Halvern/launcher/index.html", true, true},
        {"http://patch.example.com/other/page.html?x=1#top", true, true},
        {"http://patch.example.com:80/", true, true},
        {"HTTP://PATCH.EXAMPLE.COM/", true, true},
        {"http://player:secret@patch.example.com/", true, true},
        {"http://patch.example.com/patch_Halvern/launcher/index.html", false, false},
        {"https://patch.example.com/patch_Halvern/launcher/index.html", true, false},
        {"http://patch.example.com:8080/patch_Halvern/launcher/index.html", true, false},
        {"http://cdn.patch.example.com/", true, false},
        {"http://patch.example.com.evil.test/", true, false},
        {"http://evil.test/?http://patch.example.com/", true, false},
        {"http://evil.test@patch.example.com.evil.test/", true, false},
        {"about:blank", true, false},
        {"data:text/html,<p>hi</p>", true, false},
        {"blob:http://patch.example.com/0b5c", true, false},
        {"", true, false},
        {"patch.example.com/index.html", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bridge.accepts({"play", c.source, c.from_top_frame}), c.accepted)
            << c.source << (c.from_top_frame ? " (top)" : " (frame)");
        if (c.from_top_frame) {
            EXPECT_EQ(bridge.belongs_to_operator(c.source), c.accepted) << c.source;
        }
    }
}

TEST(PageBridge, PortsAndSchemesOfTheIndexAddressCount) {
    const PageBridge loopback("https://127.0.0.1:8443/index.html");
    EXPECT_TRUE(loopback.belongs_to_operator("https://127.0.0.1:8443/"));
    EXPECT_FALSE(loopback.belongs_to_operator("https://127.0.0.1/"));
    EXPECT_FALSE(loopback.belongs_to_operator("http://127.0.0.1:8443/"));
    EXPECT_TRUE(PageBridge("https://example.test/").belongs_to_operator("https://example.test:443/a"));
}

TEST(PageBridge, AnIndexAddressWithoutOriginHearsNothing) {
    for (const auto* index : {"index.html", "", "about:blank"}) {
        const PageBridge bridge(index);
        EXPECT_FALSE(bridge.accepts({"play", index, true})) << index;
        EXPECT_FALSE(bridge.belongs_to_operator(index)) << index;
    }
}

}  // namespace
}  // namespace halvern::ui
