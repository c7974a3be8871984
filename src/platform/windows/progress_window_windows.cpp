/*
 * Builds and drives a captioned window holding a text label and a progress bar. prepare must run
 * first: it loads the progress control class and registers the window class. open_window then
 * creates the top-level window and allocates Controls. add_label and add_bar place the children,
 * and reveal shows the result. set_text and set_progress update the window later. The class uses
 * DefWindowProcW, so the window paints and responds only while process_window_events drains the
 * queue. The caller owns the Controls and releases them only through destroy.
 */
#include <windows.h>

#include <commctrl.h>

#include "src/platform/progress_window_controls.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {

using Layout = ProgressWindowLayout;

// Holds the window and both children. It also holds the label's font, which the window does not
// free.
struct ProgressWindow::Controls {
    HWND window = nullptr;
    HWND label = nullptr;
    HWND bar = nullptr;
    HFONT font = nullptr;
};

namespace {

// The resource id of the program's icon. When that resource is absent LoadIconW yields null, and
// the class gets the default icon.
constexpr int kIconResource = 1;
// A title bar and nothing else: no system menu, no minimize or close box, no sizing border.
constexpr DWORD kWindowStyle = WS_CAPTION;

HINSTANCE this_program() { return GetModuleHandleW(nullptr); }

// The system's own window procedure serves the class: the window needs no behaviour of its own.
void register_class() {
    const std::wstring class_name = windows::to_wide(Layout::kClassName);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = this_program();
    window_class.hIcon = LoadIconW(this_program(), MAKEINTRESOURCEW(kIconResource));
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // The class API accepts a system colour index plus one in place of a brush.
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = class_name.c_str();
    RegisterClassExW(&window_class);  // already registered by an earlier window: fine
}

HFONT label_font() {
    // A negative height requests that character height in logical units rather than a cell height.
    return CreateFontW(-Layout::kFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, windows::to_wide(Layout::kFontFace).c_str());
}

HWND child(const wchar_t* window_class, const wchar_t* text, const progress_controls::Box& place,
           HWND parent) {
    // The children get no control id and are visible as soon as they are created.
    return CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE, place.x, place.y, place.width,
                           place.height, parent, nullptr, this_program(), nullptr);
}

}  // namespace

namespace progress_controls {

// Always returns true. A failed registration is ignored, because the class may already be
// registered.
bool prepare() {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_PROGRESS_CLASS;
    InitCommonControlsEx(&controls);
    register_class();
    return true;
}

// Covers only the primary monitor, in pixels, with its origin at 0,0.
Box primary_screen() { return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

Controls* open_window(const std::string& title, const Box& frame) {
    HWND window = CreateWindowExW(0, windows::to_wide(Layout::kClassName).c_str(),
                                  windows::to_wide(title).c_str(), kWindowStyle, frame.x, frame.y,
                                  frame.width, frame.height, nullptr, nullptr, this_program(), nullptr);
    if (window == nullptr) return nullptr;
    // Label, bar and font stay null until they are added. The caller must hand this to destroy.
    return new Controls{window};
}

void add_label(Controls& controls, const std::string& text, const Box& place) {
    // If font creation fails, the label keeps the system font.
    controls.font = label_font();
    controls.label = child(L"STATIC", windows::to_wide(text).c_str(), place, controls.window);
    if (controls.font != nullptr)
        SendMessageW(controls.label, WM_SETFONT, reinterpret_cast<WPARAM>(controls.font), TRUE);
}

void add_bar(Controls& controls, const Box& place) {
    controls.bar = child(PROGRESS_CLASSW, L"", place, controls.window);
    // The range is 0 to Layout::kBarRange, and set_progress positions are read against it.
    SendMessageW(controls.bar, PBM_SETRANGE32, 0, Layout::kBarRange);
}

void reveal(Controls& controls) {
    ShowWindow(controls.window, SW_SHOW);
    // Paints at once, so the window appears before the next pump.
    UpdateWindow(controls.window);
}

void set_text(Controls& controls, const std::string& text) {
    SetWindowTextW(controls.label, windows::to_wide(text).c_str());
}

void set_progress(Controls& controls, std::uint32_t progress) {
    SendMessageW(controls.bar, PBM_SETPOS, progress, 0);
}

void destroy(Controls* controls) noexcept {
    // IsWindow skips a window the system has already destroyed. DestroyWindow also destroys the
    // label and the bar.
    if (IsWindow(controls->window)) DestroyWindow(controls->window);  // the controls go with it
    // Deleted only after the label that used it is gone.
    if (controls->font != nullptr) DeleteObject(controls->font);
    delete controls;
}

}  // namespace progress_controls

// Drains every pending message without waiting. Long work on this thread can call it between steps
// to keep the window painted.
void process_window_events() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace halvern::platform
