#pragma once

// The Windows platform the runtime installer is chosen for.

#include <string_view>

namespace halvern::webview2 {

enum class Architecture { X86, X64 };

// "x86" or "x64".
constexpr std::string_view lower_tag(Architecture architecture) {
    return architecture == Architecture::X64 ? "x64" : "x86";
}
// "X86" or "X64".
constexpr std::string_view upper_tag(Architecture architecture) {
    return architecture == Architecture::X64 ? "X64" : "X86";
}

}  // namespace halvern::webview2
