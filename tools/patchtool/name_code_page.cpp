/*
 * Implements NameCodePage: windows-1252 in any letter case uses the archive library's own table,
 * any other code page goes through the platform converter. A name bound for an archive is encoded
 * from UTF-8 into the code page's bytes and reread as Windows-1252, one character per byte;
 * to_utf8 reverses that path and returns the name unchanged when a step fails.
 */
#include "tools/patchtool/name_code_page.hpp"

#include <algorithm>
#include <cctype>

#include "archive/windows1252.hpp"
#include "src/platform/text_codec.hpp"

namespace halvern::patchtool {

namespace {

constexpr std::string_view kLibraryCodePage = "windows-1252";

// Only the given string is lowercased, so "Windows-1252" matches; the lengths must match too, so
// "windows-12520" does not.
bool is_library_code_page(std::string_view code_page) {
    return std::equal(
        code_page.begin(), code_page.end(), kLibraryCodePage.begin(), kLibraryCodePage.end(),
        [](char c, char library) { return std::tolower(static_cast<unsigned char>(c)) == library; });
}

}  // namespace

common::Result<NameCodePage> NameCodePage::named(const std::string& code_page) {
    if (is_library_code_page(code_page)) return NameCodePage(code_page, true);
    // Encoding an empty string checks that the platform knows the code page, so an unknown one
    // fails here rather than at the first name.
    TRY(common::with_context(platform::encode_from_utf8("", code_page), "Cannot use --names " + code_page));
    return NameCodePage(code_page, false);
}

common::Result<std::string> NameCodePage::to_archive(std::string_view utf8) const {
    const std::string cannot = "The name '" + std::string(utf8) + "' cannot be written in " + code_page_;
    if (library_table_) {
        // The name stays UTF-8; encoding here only rejects characters Windows-1252 lacks.
        if (!archive::encode_windows1252(utf8)) return common::fail(cannot + " (see --names)");
        return std::string(utf8);
    }
    auto bytes = TRY(common::with_context(platform::encode_from_utf8(utf8, code_page_), cannot));
    return archive::decode_windows1252(bytes);
}

std::string NameCodePage::to_utf8(const std::string& name) const {
    if (library_table_) return name;
    // Every name the library decoded encodes back to its bytes.
    const auto bytes = archive::encode_windows1252(name);
    if (!bytes) return name;
    auto text = platform::decode_to_utf8(*bytes, code_page_, platform::InvalidBytes::Replace);
    return text ? std::move(*text) : name;
}

void add_names_option(CLI::App& command, std::string& code_page) {
    // The default is set before the option is added so capture_default_str shows windows-1252 in
    // the help.
    code_page = std::string(kLibraryCodePage);
    command
        .add_option("--names", code_page, "code page of the entry names in archives (cp949 for Korean, ...)")
        ->capture_default_str();
}

}  // namespace halvern::patchtool
