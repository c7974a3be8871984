// The sample page's script, run in JavaScriptCore (the engine of the Linux web view, without a page or a
// display) over a stand-in document that records what the script shows.

#include <jsc/jsc.h>

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "src/ui/progress_text.hpp"

// The engine keeps allocations of its own until the process ends; the leak checker is told to leave them.
extern "C" const char* __lsan_default_suppressions() { return "leak:libjavascriptcoregtk-4.1.so\n"; }

namespace halvern {
namespace {

// The elements the script writes to: only their text and the bar's width exist, so a script that built
// markup would show nothing here.
constexpr const char* kDocument = R"(
var shown = {text: '', bar: ''};
var document = {
  getElementById: function(id) {
    if (id === 'status-line') return { set textContent(text) { shown.text = text; } };
    if (id === 'progress-bar') return { style: { set width(width) { shown.bar = width; } } };
    throw new Error('no element ' + id);
  }
};
var window = {addEventListener: function() {}};
var location = {hash: ''};
)";

std::string sample_page_script() {
    std::ifstream file(SAMPLE_PAGE_SCRIPT);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// One engine for the whole run, never torn down: its teardown calls back into the standard library's
// shared-pointer code of this executable, which the undefined-behaviour checks then take for a bad object
// (the engine is built without type information).
JSCVirtualMachine* engine() {
    static JSCVirtualMachine* const machine = jsc_virtual_machine_new();
    return machine;
}

// A fresh global scope with the stand-in document and the sample page's script.
class PageScript {
public:
    PageScript() : context_(jsc_context_new_with_virtual_machine(engine())) {
        run(kDocument);
        run(sample_page_script());
    }
    ~PageScript() { g_object_unref(context_); }
    PageScript(const PageScript&) = delete;
    PageScript& operator=(const PageScript&) = delete;

    // The script's value as text; a script error fails the test.
    std::string run(const std::string& script) {
        JSCValue* value = jsc_context_evaluate(context_, script.data(), static_cast<gssize>(script.size()));
        if (JSCException* exception = jsc_context_get_exception(context_)) {
            ADD_FAILURE() << script << ": " << jsc_exception_get_message(exception);
            jsc_context_clear_exception(context_);
        }
        char* text = jsc_value_to_string(value);
        std::string result = text ? text : "";
        g_free(text);
        g_object_unref(value);
        return result;
    }

private:
    JSCContext* context_;
};

TEST(SamplePageTest, DownloadingShowsBytesAndTimeLeftAsText) {
    const struct {
        const char* calls;
        const char* text;
        const char* bar;
    } cases[] = {
        {"patchingStatusDownloading(1, 3, 600000, 12897485, 83886080)", "12.3 of 80.0 MB, 2 min left", "15%"},
        {"patchingStatusDownloading(3, 3, 1048576, 83886080, 83886080)", "80.0 of 80.0 MB", "100%"},
        {"patchingStatusDownloading(0, 1, 100, 512, 1000)", "512 of 1000 B, 5 s left", "51%"},
        // The time left follows the mean of the recent rates: 90 and 30 bytes a second, 6000 bytes left.
        {"patchingStatusDownloading(0, 1, 90, 1000, 7000); patchingStatusDownloading(0, 1, 30, 1000, 7000)",
         "1.0 of 6.8 KB, 2 min left", "14%"},
        // Before any byte, and from a launcher that passes three counts only.
        {"patchingStatusDownloading(0, 4, 0, 0, 0)", "Downloading 0 of 4 patches, 0 B/s", "0%"},
        {"patchingStatusDownloading(2, 4, 1536)", "Downloading 2 of 4 patches, 1.5 KB/s", "50%"},
        // Whatever else it is handed counts as nothing, and stays text.
        {"patchingStatusDownloading('<img src=x onerror=alert(1)>', 4, '<b>1</b>', {}, '1e9')",
         "Downloading 0 of 4 patches, 0 B/s", "0%"},
        {"patchingStatusDownloading(NaN, Infinity, -5, -1, Infinity)", "Downloading 0 of 0 patches, 0 B/s",
         "0%"},
        {"patchingStatusDownloading(5, 4, 0, 10, 20)", "10 of 20 B", "50%"},
        {"patchingStatusDownloading(1, 1, 0, 30, 20)", "30 of 20 B", "100%"},
    };
    for (const auto& c : cases) {
        PageScript page;
        page.run(c.calls);
        EXPECT_EQ(page.run("shown.text"), c.text) << c.calls;
        EXPECT_EQ(page.run("shown.bar"), c.bar) << c.calls;
    }
}

// The page and the console say the same time left for the same bytes and rate.
TEST(SamplePageTest, TimeLeftMatchesTheConsole) {
    PageScript page;
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 10},        {10, 0},           {1, 1000},         {45'000, 1000}, {59'001, 1000},
        {90'000, 1000}, {3'540'001, 1000}, {3'900'000, 1000}, {99 * 3600, 1}, {100 * 3600, 1}};
    for (const auto& [remaining, rate] : cases) {
        EXPECT_EQ(page.run("formatTimeLeft(" + std::to_string(remaining) + ", " + std::to_string(rate) + ")"),
                  ui::time_left_text(remaining, rate).value_or(""))
            << remaining << " at " << rate;
    }
}

}  // namespace
}  // namespace halvern
