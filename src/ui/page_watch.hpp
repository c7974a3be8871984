#pragma once

// Watches the loads of the operator's page and puts the built-in page in its place when it cannot be
// shown: a connection, name or TLS error, an error status, or no load finished within the time limit.

#include <chrono>
#include <memory>
#include <string>

#include "src/platform/window_shell.hpp"

namespace halvern::ui {

// How long the operator's page may take to finish loading before the built-in page replaces it.
inline constexpr std::chrono::milliseconds kPageLoadTimeLimit = std::chrono::seconds(15);

// Where the built-in page is shown: an address of the operator's origin that nothing on the operator's
// server is asked for, so that the bridge hears the page and Retry is a real load of the index address
// (even when that address has a fragment). "about:blank" for an index address without origin.
std::string builtin_page_address(const std::string& index_url);

class PageWatch {
public:
    PageWatch(platform::WindowShell& shell, std::string index_url, std::string title,
              std::chrono::milliseconds time_limit);
    PageWatch(const PageWatch&) = delete;
    PageWatch& operator=(const PageWatch&) = delete;

    // `web_view` has started loading the index address. It must outlive the watch's use of it: the web
    // view's own callbacks are the watch's only callers besides `retry`.
    void watch(platform::WebView& web_view);
    // Loads the index address again.
    void retry();

    void load_finished();
    void load_failed(const platform::PageLoadFailure& failure);

private:
    void expect_load();
    void show_builtin_page(const std::string& why);

    platform::WindowShell& shell_;
    std::string index_url_;
    std::string title_;
    std::string builtin_address_;
    std::chrono::milliseconds time_limit_;
    platform::WebView* web_view_ = nullptr;
    // Runs while a load of the index address has not finished.
    std::unique_ptr<platform::Timer> timer_;
};

}  // namespace halvern::ui
