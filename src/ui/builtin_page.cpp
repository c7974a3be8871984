#include "src/ui/builtin_page.hpp"

#include "src/ui/builtin_page_html.hpp"
#include "src/ui/status_script.hpp"

namespace halvern::ui {

namespace {

// Where the page's script receives its texts.
constexpr std::string_view kDataMarker = "/*launcher-data*/null";

// A string literal that also stays inside a <script> element: no '<', '>' or '&' appears in it as such.
std::string script_string_literal(std::string_view text) {
    std::string literal;
    for (const char character : json_string_literal(text)) {
        switch (character) {
            case '<':
                literal += "\\u003c";
                break;
            case '>':
                literal += "\\u003e";
                break;
            case '&':
                literal += "\\u0026";
                break;
            default:
                literal += character;
        }
    }
    return literal;
}

}  // namespace

std::string render_builtin_page(std::string_view title, std::string_view reason) {
    std::string page = kBuiltinPageHtml;
    const std::string data =
        "{title: " + script_string_literal(title) + ", reason: " + script_string_literal(reason) + "}";
    page.replace(page.find(kDataMarker), kDataMarker.size(), data);
    return page;
}

}  // namespace halvern::ui
