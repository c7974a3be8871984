#include <windows.h>

#include <commctrl.h>

#include <algorithm>

#include "src/platform/progress_window.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform {

using Layout = ProgressWindowLayout;

struct ProgressWindow::State {
    HWND window = nullptr;
    HWND label = nullptr;
    HWND bar = nullptr;
    HFONT font = nullptr;
};

namespace {

constexpr int kIconResource = 1;
// A title bar and nothing else: no system menu, no minimize or close box, no sizing border.
constexpr DWORD kWindowStyle = WS_CAPTION;

// The system's own window procedure serves the class: the window needs no behaviour of its own.
void register_class(HINSTANCE instance, const std::wstring& name) {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = DefWindowProcW;
    window_class.hInstance = instance;
    window_class.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kIconResource));
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    window_class.lpszClassName = name.c_str();
    RegisterClassExW(&window_class);  // already registered by an earlier window: fine
}

HFONT label_font() {
    return CreateFontW(-Layout::kFontHeight, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                       DEFAULT_PITCH | FF_DONTCARE, windows::to_wide(Layout::kFontFace).c_str());
}

HWND child(const wchar_t* window_class, const wchar_t* text, int x, int y, int width, int height, HWND parent,
           HINSTANCE instance) {
    return CreateWindowExW(0, window_class, text, WS_CHILD | WS_VISIBLE, x, y, width, height, parent, nullptr,
                           instance, nullptr);
}

}  // namespace

ProgressWindow::ProgressWindow(std::unique_ptr<State> state) : state_(std::move(state)) {}
ProgressWindow::ProgressWindow(ProgressWindow&& other) noexcept = default;
ProgressWindow& ProgressWindow::operator=(ProgressWindow&& other) noexcept {
    if (this != &other) {
        ProgressWindow dropped(std::move(*this));
        state_ = std::move(other.state_);
    }
    return *this;
}

ProgressWindow::~ProgressWindow() {
    if (!state_) return;
    if (IsWindow(state_->window)) DestroyWindow(state_->window);  // the controls go with it
    if (state_->font != nullptr) DeleteObject(state_->font);
    process_window_events();
}

void ProgressWindow::show(const std::string& text, std::uint32_t progress) {
    SetWindowTextW(state_->label, windows::to_wide(text).c_str());
    SendMessageW(state_->bar, PBM_SETPOS, std::min(progress, Layout::kBarRange), 0);
}

std::optional<ProgressWindow> create_progress_window(const std::string& title, const std::string& text) {
    INITCOMMONCONTROLSEX controls{};
    controls.dwSize = sizeof(controls);
    controls.dwICC = ICC_PROGRESS_CLASS;
    InitCommonControlsEx(&controls);

    HINSTANCE instance = GetModuleHandleW(nullptr);
    const std::wstring class_name = windows::to_wide(Layout::kClassName);
    register_class(instance, class_name);
    auto state = std::make_unique<ProgressWindow::State>();
    state->window = CreateWindowExW(0, class_name.c_str(), windows::to_wide(title).c_str(), kWindowStyle,
                                    Layout::left_on(GetSystemMetrics(SM_CXSCREEN)),
                                    Layout::top_on(GetSystemMetrics(SM_CYSCREEN)), Layout::kWidth,
                                    Layout::kHeight, nullptr, nullptr, instance, nullptr);
    if (state->window == nullptr) return std::nullopt;

    state->font = label_font();
    state->label = child(L"STATIC", windows::to_wide(text).c_str(), Layout::kLabelX, Layout::kLabelY,
                         Layout::kLabelWidth, Layout::kLabelHeight, state->window, instance);
    state->bar = child(PROGRESS_CLASSW, L"", Layout::kBarX, Layout::kBarY, Layout::kBarWidth,
                       Layout::kBarHeight, state->window, instance);
    if (state->font != nullptr)
        SendMessageW(state->label, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), TRUE);
    SendMessageW(state->bar, PBM_SETRANGE32, 0, Layout::kBarRange);

    ShowWindow(state->window, SW_SHOW);
    UpdateWindow(state->window);
    return ProgressWindow(std::move(state));
}

void process_window_events() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace halvern::platform
