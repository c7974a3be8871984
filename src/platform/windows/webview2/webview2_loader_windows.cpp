/*
 * Finds WebView2Loader.dll beside the running executable, loads it and resolves its two entry
 * points. load does the work, and webview2_loader keeps its outcome in a function-local static.
 * The first call, from whichever thread, runs the load once; every later call returns the same
 * pointer or the same error.
 */
#include "src/platform/windows/webview2/webview2_loader_windows.hpp"

#include "src/platform/platform.hpp"
#include "src/platform/windows/module_function_windows.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform::windows::webview2 {
namespace {

common::Result<WebView2Loader> load() {
    auto executable = executable_path();
    if (!executable)
        return common::fail(std::move(executable.error()).context("Cannot find WebView2Loader.dll"));
    const auto path = executable->parent_path() / kLoaderFileName;
    // A full path: the file beside the executable, never one found in the current folder or on PATH.
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr) return common::fail(last_error().context("Cannot load WebView2Loader.dll"));
    WebView2Loader loader{module_function<WebView2Loader::CreateEnvironmentWithOptions>(
                              module, "CreateCoreWebView2EnvironmentWithOptions"),
                          module_function<WebView2Loader::GetAvailableBrowserVersionString>(
                              module, "GetAvailableCoreWebView2BrowserVersionString")};
    // A name the module lacks leaves its pointer null. Both are checked together, so the loader is
    // handed out only with both entry points.
    if (!loader.create_environment_with_options || !loader.get_available_browser_version_string) {
        // The module is released only on this path; a successful load keeps it loaded.
        FreeLibrary(module);
        return common::fail("WebView2Loader.dll lacks the WebView2 entry points");
    }
    return loader;
}

}  // namespace

common::Result<const WebView2Loader*> webview2_loader() {
    // A failed load is kept too, so it is not retried later in the process.
    static const common::Result<WebView2Loader> loaded = load();
    if (!loaded) return common::fail(loaded.error());
    return &*loaded;
}

}  // namespace halvern::platform::windows::webview2
