#pragma once

// Who may drive the launcher through the page bridge, and where the window may go: only the top-level
// document of the operator's origin (the origin of `web.index_url`) is heard, and the window shows only
// documents of that origin; addresses of other origins belong in the default browser.

#include <optional>
#include <string>
#include <string_view>

#include "src/patcher/transport/url.hpp"
#include "src/platform/window_shell.hpp"

namespace halvern::ui {

class PageBridge {
public:
    // An index address that is not an absolute URL has no origin: then nothing is heard and the window
    // goes nowhere.
    explicit PageBridge(std::string_view index_url);

    // The message comes from the top-level document at an address of the operator's origin.
    bool accepts(const platform::PageMessage& message) const;
    // The address is of the operator's origin, so the window may show it.
    bool belongs_to_operator(std::string_view url) const;

private:
    std::optional<patcher::transport::Origin> operator_origin_;
};

}  // namespace halvern::ui
