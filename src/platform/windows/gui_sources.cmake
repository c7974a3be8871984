# The Windows window half, listed apart from the platform's other Windows sources.
#   HALVERN_WINDOWS_PLATFORM_GUI_SOURCES: in halvern_platform (progress window with its portable half, web
#     view runtime query through the WebView2 loader, code signature check).
#   HALVERN_WINDOWS_WINDOW_SOURCES: in halvern_platform_window (the window shell with its WebView2 web view).
#   HALVERN_WINDOWS_SYSTEM_LIBRARIES: the system libraries these need beyond the platform's own.
#   halvern_launcher_resources(TARGET): compiles into the launcher executable its icon 1, version information
#     and manifest, made from the templates in resources/ with the product's name and version (top-level
#     CMakeLists.txt); windres finds the files it names through the include folders.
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
set(HALVERN_WINDOWS_RESOURCE_TEMPLATES ${CMAKE_CURRENT_LIST_DIR}/resources)
function(halvern_launcher_resources target)
  set(HALVERN_LAUNCHER_TARGET ${target})
  set(made ${CMAKE_CURRENT_BINARY_DIR}/resources)
  configure_file(${HALVERN_WINDOWS_RESOURCE_TEMPLATES}/launcher.rc.in ${made}/launcher.rc @ONLY)
  configure_file(${HALVERN_WINDOWS_RESOURCE_TEMPLATES}/launcher.manifest.in ${made}/launcher.manifest @ONLY)
  target_sources(${target} PRIVATE ${made}/launcher.rc)
  set_property(SOURCE ${made}/launcher.rc APPEND PROPERTY INCLUDE_DIRECTORIES
               ${HALVERN_WINDOWS_RESOURCE_TEMPLATES} ${made})
  # windres names no dependencies of its own: the files the script takes in are named here.
  set_property(SOURCE ${made}/launcher.rc APPEND PROPERTY OBJECT_DEPENDS
               ${made}/launcher.manifest ${HALVERN_WINDOWS_RESOURCE_TEMPLATES}/launcher.ico)
endfunction()
