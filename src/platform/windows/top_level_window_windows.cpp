/*
 * Creates and drives the launcher's Win32 top-level window. register_class installs `procedure`
 * under kMainWindowClass, so it must run before create. create makes the window hidden, passes the
 * object as the creation parameter, and then sizes the client area for the monitor's DPI. From
 * WM_NCCREATE on, `procedure` finds the object through GWLP_USERDATA and hands each message to
 * `handle`. `handle` resizes, hides and notifies the WindowContent set by set_content, and turns
 * close and resize into events for the EventDelivery.
 */
#include "src/platform/windows/top_level_window_windows.hpp"

#include <dwmapi.h>

#include "src/platform/windows/module_function_windows.hpp"
#include "src/platform/windows/wide_text_windows.hpp"

namespace halvern::platform::windows {
namespace {

constexpr UINT kDefaultDpi = USER_DEFAULT_SCREEN_DPI;
constexpr int kIconResource = 1;
// Newer than the headers of some tool chains.
constexpr UINT kDpiChangedMessage = 0x02E0;

using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
using AdjustWindowRectExForDpiFunction = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);

// Falls back to 96 when no screen device context is available or the reported DPI is not positive.
UINT system_dpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen != nullptr ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen != nullptr) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

// With decorations but not resizable, the result is a captioned window without a sizing border.
// Without decorations, the resizable option adds only the thick frame.
DWORD window_style(const WindowOptions& options) {
    DWORD style = WS_CLIPCHILDREN;
    if (options.decorations) {
        style |= WS_OVERLAPPEDWINDOW;
        if (!options.resizable) style &= ~static_cast<DWORD>(WS_THICKFRAME);
    } else {
        // No caption or border, but the taskbar's and the keyboard's minimize, maximize and close.
        style |= WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
        if (options.resizable) style |= WS_THICKFRAME;
    }
    return style;
}

// Transparent parts of the window show what lies behind it (blur-behind with an empty region).
void enable_blur_behind(HWND window) {
    HRGN empty = CreateRectRgn(0, 0, -1, -1);
    DWM_BLURBEHIND blur{};
    blur.dwFlags = DWM_BB_ENABLE | DWM_BB_BLURREGION;
    blur.fEnable = TRUE;
    blur.hRgnBlur = empty;
    DwmEnableBlurBehindWindow(window, &blur);
    if (empty != nullptr) DeleteObject(empty);
}

// Converts edge coordinates to position and size, for example {10, 20, 110, 70} becomes {10, 20,
// 100, 50}.
Rectangle rectangle(const RECT& rect) {
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

UINT window_dpi(HWND window) {
    // Each lookup runs once per process. The pointer stays null where the system lacks the
    // function.
    static const auto for_window = system_function<GetDpiForWindowFunction>(L"user32.dll", "GetDpiForWindow");
    if (for_window != nullptr) {
        if (const UINT dpi = for_window(window); dpi != 0) return dpi;
    }
    static const auto for_monitor =
        system_function<GetDpiForMonitorFunction>(L"shcore.dll", "GetDpiForMonitor");
    if (for_monitor != nullptr) {
        UINT x = 0;
        UINT y = 0;
        // Zero asks GetDpiForMonitor for the effective DPI, the one that includes the user's
        // scaling.
        constexpr int kEffectiveDpi = 0;
        if (SUCCEEDED(
                for_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), kEffectiveDpi, &x, &y)) &&
            x != 0) {
            return x;
        }
    }
    return system_dpi();
}

void TopLevelWindow::register_class() {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    // With CS_HREDRAW and CS_VREDRAW, the whole window is repainted whenever its width or height
    // changes.
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = &TopLevelWindow::procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kMainWindowClass;
    RegisterClassExW(&window_class);
}

common::Result<std::unique_ptr<TopLevelWindow>> TopLevelWindow::create(const WindowOptions& options,
                                                                       EventDelivery& delivery) {
    // Constructed with `new` because the constructor is private and std::make_unique cannot reach
    // it.
    std::unique_ptr<TopLevelWindow> window(new TopLevelWindow(options, delivery));
    const DWORD style = window_style(options);
    const DWORD extended_style = WS_EX_APPWINDOW;
    // Hidden, at the system's default place; sized and centred once its monitor is known.
    HWND handle = CreateWindowExW(extended_style, kMainWindowClass, to_wide(options.title).c_str(), style,
                                  CW_USEDEFAULT, CW_USEDEFAULT, 0, 0, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), window.get());
    // WM_NCCREATE may already have stored the handle. Clearing it keeps the destructor from
    // destroying a window that was never created.
    if (handle == nullptr) {
        window->window_ = nullptr;
        return common::fail(last_error());
    }

    // Missing icon: the window has none of its own.
    window->icon_ = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kIconResource),
                                                  IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
    if (window->icon_ != nullptr) {
        SendMessageW(handle, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(window->icon_));
        SendMessageW(handle, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(window->icon_));
    }
    if (options.transparent) enable_blur_behind(handle);
    // Runs after creation because the DPI depends on the monitor the window was placed on. The
    // window was created at 0 by 0.
    window->size_client(options.width, options.height, style, extended_style);
    return window;
}

// Clearing the user data first makes messages sent during DestroyWindow go to DefWindowProcW
// instead of this object. The icon is destroyed only after the window that uses it.
TopLevelWindow::~TopLevelWindow() {
    if (window_ != nullptr) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (icon_ != nullptr) DestroyIcon(icon_);
}

// Logical pixels scaled to the window's monitor; a frame, where there is one, comes on top.
void TopLevelWindow::size_client(std::int32_t width, std::int32_t height, DWORD style, DWORD extended_style) {
    const UINT dpi = window_dpi(window_);
    // For example, 800 logical pixels at 144 DPI give MulDiv(800, 144, 96) = 1200 physical pixels.
    RECT outer{0, 0, MulDiv(width, static_cast<int>(dpi), kDefaultDpi),
               MulDiv(height, static_cast<int>(dpi), kDefaultDpi)};
    // A frameless window needs no adjustment, because its WM_NCCALCSIZE makes the client area the
    // whole window.
    if (decorations_) {
        static const auto adjust_for_dpi =
            system_function<AdjustWindowRectExForDpiFunction>(L"user32.dll", "AdjustWindowRectExForDpi");
        if (adjust_for_dpi != nullptr) {
            // The DPI-aware variant measures the frame at the window's own DPI. AdjustWindowRectEx
            // uses the system's DPI.
            adjust_for_dpi(&outer, style, FALSE, extended_style, dpi);
        } else {
            AdjustWindowRectEx(&outer, style, FALSE, extended_style);
        }
    }
    SetWindowPos(window_, nullptr, 0, 0, outer.right - outer.left, outer.bottom - outer.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Rectangle TopLevelWindow::outer_rectangle() {
    RECT outer{};
    GetWindowRect(window_, &outer);
    return rectangle(outer);
}

Rectangle TopLevelWindow::monitor_rectangle() {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    // Returns an empty rectangle when the monitor's information cannot be read.
    if (!GetMonitorInfoW(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST), &info)) return {};
    return rectangle(info.rcMonitor);
}

// For example, 120 DPI gives 1.25.
double TopLevelWindow::scale_factor() { return static_cast<double>(window_dpi(window_)) / kDefaultDpi; }

void TopLevelWindow::move_to(std::int32_t left, std::int32_t top) {
    SetWindowPos(window_, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool TopLevelWindow::set_rounded_region(std::int32_t width, std::int32_t height, std::int32_t ellipse) {
    HRGN region = CreateRoundRectRgn(0, 0, width, height, ellipse, ellipse);
    if (region == nullptr) return false;
    // The system owns the region once it is set.
    if (SetWindowRgn(window_, region, TRUE) == 0) {
        // After a failed SetWindowRgn the region is still ours to free.
        DeleteObject(region);
        return false;
    }
    return true;
}

void TopLevelWindow::show() {
    ShowWindow(window_, SW_SHOW);
    UpdateWindow(window_);
}

void TopLevelWindow::begin_drag() {
    POINT cursor{};
    if (!GetCursorPos(&cursor)) return;
    // Posting a caption click at the cursor's screen position starts the system's own move loop.
    // The capture is released first so that loop gets the mouse.
    ReleaseCapture();
    PostMessageW(window_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
}

void TopLevelWindow::minimize() { ShowWindow(window_, SW_MINIMIZE); }

LRESULT CALLBACK TopLevelWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // WM_NCCREATE is where the creation parameter arrives. Messages sent before it find no user
    // data and go to DefWindowProcW.
    if (message == WM_NCCREATE) {
        auto* self = static_cast<TopLevelWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<TopLevelWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
    return self->handle(message, wparam, lparam);
}

LRESULT TopLevelWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_NCCALCSIZE:
            // Frameless: the client area is the whole window, even with a sizing border.
            if (!decorations_ && wparam == TRUE) return 0;
            break;
        case WM_SIZE:
            on_size(wparam);
            return 0;
        case WM_MOVE:
            if (content_ != nullptr) content_->window_moved();
            return 0;
        case WM_ERASEBKGND:
            if (transparent_) {
                RECT client{};
                GetClientRect(window_, &client);
                // Returning 1 tells the system the background is erased, so the default white
                // brush is not painted over the black fill.
                FillRect(reinterpret_cast<HDC>(wparam), &client,
                         static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
                return 1;
            }
            break;
        case kDpiChangedMessage: {
            // Moved to a monitor of another scale: take the size and place the system suggests.
            const auto* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                         suggested->right - suggested->left, suggested->bottom - suggested->top,
                         SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_CLOSE:
            // The handler decides whether the window goes.
            delivery_.deliver(shell_event::CloseRequested{});
            // Returning 0 keeps DefWindowProcW from destroying the window.
            return 0;
        default:
            break;
    }
    return DefWindowProcW(window_, message, wparam, lparam);
}

// A minimized window keeps its size as far as its handler and content are concerned.
void TopLevelWindow::on_size(WPARAM kind) {
    // The content is shown again on every size kind other than SIZE_MINIMIZED.
    if (content_ != nullptr) content_->set_visible(kind != SIZE_MINIMIZED);
    if (kind == SIZE_MINIMIZED) return;
    if (content_ != nullptr) {
        RECT client{};
        GetClientRect(window_, &client);
        content_->fit(client);
    }
    RECT outer{};
    GetWindowRect(window_, &outer);
    const SIZE size{outer.right - outer.left, outer.bottom - outer.top};
    // outer_size_ starts at zero, so the first real size sends an event. Later, only an actual
    // change of the outer size does; a restore to the same size sends none.
    if (size.cx != outer_size_.cx || size.cy != outer_size_.cy) {
        outer_size_ = size;
        delivery_.deliver(shell_event::WindowResized{});
    }
}

}  // namespace halvern::platform::windows
