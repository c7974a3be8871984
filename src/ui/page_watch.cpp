/*
 * Puts the built-in page in place of the operator's when it fails to load or does not finish in
 * time. Both watch and retry start a load timer through the shell. A finished load clears the
 * timer. A reported failure or the timer firing shows the built-in page under a fixed path
 * resolved against the index address, with a message giving the reason.
 */
#include "src/ui/page_watch.hpp"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "src/patcher/transport/url.hpp"
#include "src/ui/builtin_page.hpp"
#include "src/ui/window_messages.hpp"

namespace halvern::ui {

namespace {

constexpr const char* kBuiltinPagePath = "/.halvern-launcher-page";

std::string failure_reason(const platform::PageLoadFailure& failure) {
    // An HTTP status takes precedence over the failure's reason text.
    if (failure.http_status) return fmt::format(window_messages::kPageErrorStatus, *failure.http_status);
    return failure.reason;
}

}  // namespace

std::string builtin_page_address(const std::string& index_url) {
    const auto index = patcher::transport::Url::parse(index_url);
    // When the index cannot be parsed or the path cannot be resolved against it, about:blank is
    // used.
    if (!index) return "about:blank";
    const auto address = index->resolve(kBuiltinPagePath);
    return address ? address->text() : "about:blank";
}

PageWatch::PageWatch(platform::WindowShell& shell, std::string index_url, std::string title,
                     std::chrono::milliseconds time_limit)
    : shell_(shell),
      index_url_(std::move(index_url)),
      title_(std::move(title)),
      builtin_address_(builtin_page_address(index_url_)),
      time_limit_(time_limit) {}

void PageWatch::watch(platform::WebView& web_view) {
    web_view_ = &web_view;
    expect_load();
}

void PageWatch::retry() {
    // Does nothing before watch has supplied a web view.
    if (!web_view_) return;
    web_view_->load(index_url_);
    expect_load();
}

void PageWatch::load_finished() { timer_.reset(); }

void PageWatch::load_failed(const platform::PageLoadFailure& failure) {
    // The built-in page itself never goes through the network; should it fail, showing it again would loop.
    if (failure.url == builtin_address_) return;
    show_builtin_page(failure_reason(failure));
}

void PageWatch::expect_load() {
    // Assigning replaces any earlier timer. The limit is shown in seconds, so a 15000 ms limit is
    // formatted as 15.
    timer_ = shell_.start_timer(time_limit_, [this] {
        show_builtin_page(
            fmt::format(window_messages::kPageTimedOut, std::chrono::duration<double>(time_limit_).count()));
    });
}

void PageWatch::show_builtin_page(const std::string& why) {
    // The timer is cleared first, so it cannot fire again after the built-in page is already
    // showing.
    timer_.reset();
    if (!web_view_) return;
    const auto reason = fmt::format(window_messages::kPageNotLoaded, why);
    spdlog::warn("{}; the built-in page is shown", reason);
    // The page is shown under `builtin_address_`, which load_failed checks to avoid showing it
    // again in a loop.
    web_view_->show_page(render_builtin_page(title_, reason), builtin_address_);
}

}  // namespace halvern::ui
