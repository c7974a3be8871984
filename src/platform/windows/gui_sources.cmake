# The Windows window half, listed apart from the platform's other Windows sources.
#   HALVERN_WINDOWS_PLATFORM_GUI_SOURCES: in halvern_platform (progress window with its portable half, web
#     view runtime query through the WebView2 loader, code signature check).
#   HALVERN_WINDOWS_WINDOW_SOURCES: in halvern_platform_window (the window shell with its WebView2 web view).
#   HALVERN_WINDOWS_SYSTEM_LIBRARIES: the system libraries these need beyond the platform's own.
#   HALVERN_WINDOWS_LAUNCHER_RESOURCES: compiled into the launcher executable (icon 1, version
#     information, manifest); windres finds the files it names through the resources folder.
set(HALVERN_WINDOWS_PLATFORM_GUI_SOURCES
    progress_window.cpp
    windows/progress_window_windows.cpp
    windows/webview_runtime_windows.cpp
    windows/code_signature_windows.cpp
    windows/webview2/webview2_loader_windows.cpp)
set(HALVERN_WINDOWS_WINDOW_SOURCES
    windows/window_shell_windows.cpp
    windows/top_level_window_windows.cpp
    windows/webview2/webview2_host_windows.cpp)
set(HALVERN_WINDOWS_SYSTEM_LIBRARIES comctl32 gdi32 ole32 dwmapi wintrust crypt32)
set(HALVERN_WINDOWS_LAUNCHER_RESOURCES ${CMAKE_CURRENT_LIST_DIR}/resources/launcher.rc)
set_property(SOURCE ${HALVERN_WINDOWS_LAUNCHER_RESOURCES} APPEND PROPERTY INCLUDE_DIRECTORIES
             ${CMAKE_CURRENT_LIST_DIR}/resources)
