/*
 * Turns each PatchingStatus alternative into the text of one page script call, and builds the JSON
 * string literals that carry texts into such calls. Numbers and booleans go in as their plain
 * forms; every text passes through json_string_literal, so a quote or line break in a file name or
 * error cannot end the literal early.
 */
#include "src/ui/status_script.hpp"

#include <fmt/format.h>

#include "src/common/overloaded.hpp"

namespace halvern::ui {
namespace {

const char* boolean_literal(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string render_status_script(const events::PatchingStatus& status) {
    using namespace events::patching_status;
    // std::visit picks the lambda for the alternative held, so every alternative needs one here.
    return std::visit(
        common::Overloaded{
            [](const Ready&) -> std::string { return "patchingStatusReady()"; },
            [](const Error& failure) {
                // The error's full rendering, escaped, is the call's only argument.
                return fmt::format("patchingStatusError({})", json_string_literal(failure.error.full()));
            },
            [](const Downloading& progress) {
                // Byte counts reach the page exactly up to 2^53, the largest integer a script number holds.
                return fmt::format("patchingStatusDownloading({}, {}, {}, {}, {})", progress.files_done,
                                   progress.files_total, progress.bytes_per_second, progress.bytes_received,
                                   progress.bytes_expected);
            },
            [](const Installing& progress) {
                return fmt::format("patchingStatusInstalling({}, {})", progress.applied, progress.total);
            },
            [](const PatchApplied& applied) {
                return fmt::format("patchingStatusPatchApplied({})", json_string_literal(applied.file_name));
            },
            [](const CurrentPatch& patch) {
                return fmt::format("patchingStatusCurrentPatch({}, {})", json_string_literal(patch.name),
                                   boolean_literal(patch.installing));
            },
        },
        status);
}

std::string json_string_literal(std::string_view text) {
    std::string literal;
    // Room for the text and its two quotes; escapes grow the string further as needed.
    literal.reserve(text.size() + 2);
    literal += '"';
    for (char character : text) {
        switch (character) {
            case '"':
                literal += "\\\"";
                break;
            case '\\':
                literal += "\\\\";
                break;
            case '\b':
                literal += "\\b";
                break;
            case '\t':
                literal += "\\t";
                break;
            case '\n':
                literal += "\\n";
                break;
            case '\f':
                literal += "\\f";
                break;
            case '\r':
                literal += "\\r";
                break;
            default:
                if (static_cast<unsigned char>(character) < 0x20) {
                    literal += fmt::format("\\u{:04x}", static_cast<unsigned>(character));
                } else {
                    literal += character;
                }
        }
    }
    literal += '"';
    return literal;
}

}  // namespace halvern::ui
