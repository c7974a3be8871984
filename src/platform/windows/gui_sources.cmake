# The Windows window half, listed apart from the platform's other Windows sources.
#   HALVERN_WINDOWS_PLATFORM_GUI_SOURCES: in halvern_platform (progress window, web view runtime query).
#   HALVERN_WINDOWS_WINDOW_SOURCES: in halvern_platform_window (the window shell with its web view).
#   HALVERN_WINDOWS_SYSTEM_LIBRARIES: the system libraries these need beyond the platform's own.
# The files under stubs/ stand in until the real window, progress window and web view replace them.
set(HALVERN_WINDOWS_PLATFORM_GUI_SOURCES
    windows/stubs/progress_window_stub_windows.cpp
    windows/stubs/webview_runtime_stub_windows.cpp)
set(HALVERN_WINDOWS_WINDOW_SOURCES
    windows/stubs/window_shell_stub_windows.cpp)
set(HALVERN_WINDOWS_SYSTEM_LIBRARIES)
