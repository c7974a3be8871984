#pragma once

// A window shell that records what the front end asks of it, one readable line per call.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "src/platform/window_shell.hpp"

namespace halvern::ui::testing {

using Calls = std::vector<std::string>;

class FakeWindow final : public platform::Window {
public:
    FakeWindow(Calls& calls, platform::Rectangle outer, platform::Rectangle monitor, double scale)
        : calls_(calls), outer_(outer), monitor_(monitor), scale_(scale) {}

    platform::Rectangle outer_rectangle() override { return outer_; }
    platform::Rectangle monitor_rectangle() override { return monitor_; }
    double scale_factor() override { return scale_; }
    void move_to(std::int32_t left, std::int32_t top) override {
        calls_.push_back(fmt::format("move_to {} {}", left, top));
    }
    bool set_rounded_region(std::int32_t width, std::int32_t height, std::int32_t ellipse) override {
        calls_.push_back(fmt::format("rounded_region {} {} {}", width, height, ellipse));
        return true;
    }
    void show() override { calls_.push_back("show"); }
    void begin_drag() override { calls_.push_back("begin_drag"); }
    void minimize() override { calls_.push_back("minimize"); }

private:
    Calls& calls_;
    platform::Rectangle outer_;
    platform::Rectangle monitor_;
    double scale_;
};

class FakeWebView final : public platform::WebView {
public:
    explicit FakeWebView(Calls& calls) : calls_(calls) {}
    void run_script(const std::string& script) override { calls_.push_back("run_script " + script); }
    void load(const std::string& url) override { calls_.push_back("load " + url); }
    void show_page(const std::string& html, const std::string& address) override {
        calls_.push_back("show_page " + address);
        shown_pages.push_back(html);
    }

    std::vector<std::string> shown_pages;

private:
    Calls& calls_;
};

class FakeProxy final : public platform::EventLoopProxy {
public:
    void wake() override { ++wakes; }
    int wakes = 0;
};

// A timer that the test fires; it counts as cancelled once destroyed.
struct FakeTimers {
    struct Entry {
        std::chrono::milliseconds delay;
        std::function<void()> callback;
        bool live = true;
    };
    std::vector<std::shared_ptr<Entry>> started;

    // The timers still waiting.
    std::vector<std::shared_ptr<Entry>> waiting() const {
        std::vector<std::shared_ptr<Entry>> result;
        for (const auto& entry : started) {
            if (entry->live) result.push_back(entry);
        }
        return result;
    }
    // Fires the only waiting timer, as the loop would once its delay has passed.
    void fire_the_waiting_one() {
        const auto entries = waiting();
        ASSERT_EQ(entries.size(), 1u);
        entries.front()->live = false;
        entries.front()->callback();
    }
};

class FakeTimer final : public platform::Timer {
public:
    explicit FakeTimer(std::shared_ptr<FakeTimers::Entry> entry) : entry_(std::move(entry)) {}
    ~FakeTimer() override { entry_->live = false; }

private:
    std::shared_ptr<FakeTimers::Entry> entry_;
};

class FakeWindowShell final : public platform::WindowShell {
public:
    std::shared_ptr<platform::EventLoopProxy> proxy() override { return proxy_; }

    common::Result<std::unique_ptr<platform::Window>> create_window(
        const platform::WindowOptions& options) override {
        calls.push_back(fmt::format("create_window {} {}x{} resizable={} decorations={} transparent={}",
                                    options.title, options.width, options.height, options.resizable,
                                    options.decorations, options.transparent));
        if (window_error) return common::fail(*window_error);
        return std::make_unique<FakeWindow>(calls, outer, monitor, scale);
    }
    common::Result<std::unique_ptr<platform::WebView>> create_web_view(
        platform::Window&, const platform::WebViewOptions& options) override {
        calls.push_back(
            fmt::format("create_web_view {} transparent={}", options.start_url, options.transparent));
        web_view_options = options;
        if (web_view_error) return common::fail(*web_view_error);
        auto view = std::make_unique<FakeWebView>(calls);
        web_view = view.get();
        return view;
    }
    std::unique_ptr<platform::Timer> start_timer(std::chrono::milliseconds delay,
                                                 std::function<void()> callback) override {
        timers.started.push_back(
            std::make_shared<FakeTimers::Entry>(FakeTimers::Entry{delay, std::move(callback)}));
        return std::make_unique<FakeTimer>(timers.started.back());
    }
    void run(const platform::ShellEventHandler&) override { calls.push_back("run"); }

    std::optional<std::filesystem::path> choose_file(
        const std::string& title, const std::vector<platform::FileFilter>& filters) override {
        std::string line = "choose_file " + title;
        for (const auto& filter : filters) line += fmt::format(" [{}|{}]", filter.name, filter.pattern);
        calls.push_back(line);
        return chosen_file;
    }
    void open_url(const std::string& url) override { calls.push_back("open_url " + url); }
    platform::StartOutcome start_program(const std::filesystem::path& file,
                                         const std::string& parameters) override {
        const std::u8string name = file.generic_u8string();  // every character, on Windows too
        calls.push_back(
            fmt::format("start_program {}|{}", std::string(name.begin(), name.end()), parameters));
        return start_outcome;
    }
    void show_start_failure(const std::string& program, const std::string& reason) override {
        calls.push_back(fmt::format("show_start_failure {}|{}", program, reason));
    }

    Calls calls;
    platform::Rectangle outer{0, 0, 800, 600};
    platform::Rectangle monitor{0, 0, 1920, 1080};
    double scale = 1.0;
    std::optional<std::string> window_error;
    std::optional<std::string> web_view_error;
    platform::WebViewOptions web_view_options;
    // The last web view made, while its owner keeps it.
    FakeWebView* web_view = nullptr;
    FakeTimers timers;
    std::optional<std::filesystem::path> chosen_file;
    platform::StartOutcome start_outcome = platform::StartOutcome::Started;
    std::shared_ptr<FakeProxy> proxy_ = std::make_shared<FakeProxy>();
};

}  // namespace halvern::ui::testing
