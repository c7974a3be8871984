#pragma once

// The launcher's configuration: one YAML document, loaded once at start-up and read-only afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace halvern::config {

struct WindowConfiguration {
    std::string title;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool resizable = false;
    bool decorations = false;
    bool transparent = false;
    friend bool operator==(const WindowConfiguration&, const WindowConfiguration&) = default;
};

// A program the launcher starts: the game (`play`) or its setup tool (`setup`).
struct ProgramConfiguration {
    std::string path;
    std::vector<std::string> arguments;
    std::optional<bool> exit_on_success;
    friend bool operator==(const ProgramConfiguration&, const ProgramConfiguration&) = default;
};
using PlayConfiguration = ProgramConfiguration;
using SetupConfiguration = ProgramConfiguration;

struct PatchServerInfo {
    std::string name;
    std::string plist_url;
    std::string patch_url;
    friend bool operator==(const PatchServerInfo&, const PatchServerInfo&) = default;
};

struct WebConfiguration {
    std::string index_url;
    std::vector<PatchServerInfo> patch_servers;
    std::optional<std::string> preferred_patch_server;
    friend bool operator==(const WebConfiguration&, const WebConfiguration&) = default;
};

struct ClientConfiguration {
    std::string default_grf_name;
    friend bool operator==(const ClientConfiguration&, const ClientConfiguration&) = default;
};

struct PatchingConfiguration {
    bool in_place = true;
    bool check_integrity = true;
    bool create_grf = true;
    // The operator's Ed25519 public key in Base64. When given, patch lists must be signed with it and
    // every downloaded patch must match the digest its list gives.
    std::optional<std::string> public_key;
    // Bytes per second over all transfers of an update together; unlimited when not given or 0.
    std::optional<std::uint64_t> max_download_rate = std::nullopt;
    friend bool operator==(const PatchingConfiguration&, const PatchingConfiguration&) = default;
};

inline constexpr const char* kDefaultBootstrapperUrl = "https://go.microsoft.com/fwlink/p/?LinkId=2124703";

struct WebView2Configuration {
    bool auto_install = true;
    std::string bootstrapper_url = kDefaultBootstrapperUrl;
    std::optional<std::string> win7_x86_url;
    std::optional<std::string> win7_x64_url;
    // Expected SHA-256 digests (Base64) of the installers at the configured URLs.
    std::optional<std::string> win7_x86_sha256;
    std::optional<std::string> win7_x64_sha256;
    friend bool operator==(const WebView2Configuration&, const WebView2Configuration&) = default;
};

struct PatcherConfiguration {
    WindowConfiguration window;
    PlayConfiguration play;
    SetupConfiguration setup;
    WebConfiguration web;
    ClientConfiguration client;
    PatchingConfiguration patching;
    WebView2Configuration webview2;
    friend bool operator==(const PatcherConfiguration&, const PatcherConfiguration&) = default;
};

}  // namespace halvern::config
