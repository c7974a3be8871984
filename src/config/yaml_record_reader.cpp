/*
 * Reads YAML scalars strictly. Only plain, unquoted scalars can be booleans or integers, so a
 * quoted "true" or "5" is a string and is rejected where a boolean or number is wanted. Each
 * read_value either fills its output or returns an error from error_at, which gives a 1-based line
 * and column. RecordReader::open rejects non-mappings and duplicate keys first, so find can take
 * the first key that matches.
 */
#include "src/config/yaml_record_reader.hpp"

#include <fmt/format.h>

#include <charconv>
#include <set>

namespace halvern::config::yaml {

namespace {

// yaml-cpp gives an untagged plain scalar the tag "?", and a quoted scalar gets "!".
bool is_plain(const YAML::Node& node) { return node.Tag() == "?"; }

std::optional<bool> plain_boolean(const std::string& text) {
    // Only these spellings count, so "yes" or "on" is not a boolean.
    if (text == "true" || text == "True" || text == "TRUE") return true;
    if (text == "false" || text == "False" || text == "FALSE") return false;
    return std::nullopt;
}

// A YAML 1.2 core-schema integer: decimal with an optional sign, 0o octal or 0x hexadecimal.
std::optional<std::int64_t> plain_integer(const std::string& text) {
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    // The size check makes "0x" alone fall through to decimal. from_chars then stops at 'x', and
    // the end check rejects it.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'o')) {
        // "-0x10" is rejected, while "-16" is accepted.
        if (text.size() != digits.size()) return std::nullopt;  // the core schema signs decimals only
        base = digits[1] == 'x' ? 16 : 8;
        digits.remove_prefix(2);
    }
    if (digits.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    // The target is unsigned, so a second sign such as "+-5" matches nothing and fails the end
    // check below.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    // Any trailing character fails the parse, as in "12abc" or "1_000".
    if (end != digits.data() + digits.size()) return std::nullopt;
    // Any magnitude above 2^62 saturates, including INT64_MAX itself: "99999999999999999999" gives
    // INT64_MAX. This keeps the negation below from overflowing.
    if (error == std::errc::result_out_of_range || magnitude > std::uint64_t{1} << 62) {
        return negative ? INT64_MIN : INT64_MAX;  // far outside any field's range either way
    }
    const auto value = static_cast<std::int64_t>(magnitude);
    return negative ? -value : value;
}

// How a node reads in a type error: "unit value", "integer `5`", "string \"x\"", "sequence", ...
std::string describe(const YAML::Node& node) {
    if (node.IsNull()) return "unit value";
    if (node.IsSequence()) return "sequence";
    if (node.IsMap()) return "map";
    const std::string& text = node.Scalar();
    if (is_plain(node)) {
        if (plain_boolean(text)) return fmt::format("boolean `{}`", text);
        if (plain_integer(text)) return fmt::format("integer `{}`", text);
    }
    return fmt::format("string \"{}\"", text);
}

common::Status type_error(const YAML::Node& node, std::string_view expected) {
    return common::fail(
        error_at(node, fmt::format("invalid type: {}, expected {}", describe(node), expected)));
}

}  // namespace

common::Error error_at(const YAML::Node& node, std::string_view message) {
    const YAML::Mark mark = node.Mark();
    // A node with no position, such as the null root of empty text, gives the message alone.
    // yaml-cpp counts lines and columns from 0, hence the +1.
    if (mark.is_null()) return common::Error(std::string(message));
    return common::Error(fmt::format("{} at line {} column {}", message, mark.line + 1, mark.column + 1));
}

common::Status read_value(const YAML::Node& node, std::string& out) {
    // A null value such as `title: ~` is a type error, not an empty string.
    if (!node.IsScalar() || node.IsNull()) return type_error(node, "a string");
    out = node.Scalar();
    return {};
}

common::Status read_value(const YAML::Node& node, bool& out) {
    // `flag: "true"` is not plain, so it fails with "invalid type: string \"true\", expected a
    // boolean".
    const auto value = node.IsScalar() && is_plain(node) ? plain_boolean(node.Scalar()) : std::nullopt;
    if (!value) return type_error(node, "a boolean");
    out = *value;
    return {};
}

common::Status read_value(const YAML::Node& node, std::int32_t& out) {
    const auto value = node.IsScalar() && is_plain(node) ? plain_integer(node.Scalar()) : std::nullopt;
    if (!value) return type_error(node, "i32");
    // `width: 3000000000` passes the parse but fails here with "invalid value: integer
    // `3000000000`, expected i32".
    if (*value < INT32_MIN || *value > INT32_MAX) {
        return common::fail(
            error_at(node, fmt::format("invalid value: integer `{}`, expected i32", node.Scalar())));
    }
    out = static_cast<std::int32_t>(*value);
    return {};
}

common::Status read_value(const YAML::Node& node, std::uint64_t& out) {
    const auto value = node.IsScalar() && is_plain(node) ? plain_integer(node.Scalar()) : std::nullopt;
    if (!value) return type_error(node, "u64");
    // plain_integer gives INT64_MAX only for a magnitude it could not hold.
    if (*value < 0 || *value == INT64_MAX) {
        return common::fail(
            error_at(node, fmt::format("invalid value: integer `{}`, expected u64", node.Scalar())));
    }
    out = static_cast<std::uint64_t>(*value);
    return {};
}

common::Status read_value(const YAML::Node& node, std::vector<std::string>& out) {
    if (!node.IsSequence()) return type_error(node, "a sequence");
    // On a type error, `out` keeps its old contents. If an item fails, the items read before it
    // remain.
    out.clear();
    for (const auto& item : node) {
        std::string text;
        TRY(read_value(item, text));
        out.push_back(std::move(text));
    }
    return {};
}

common::Result<RecordReader> RecordReader::open(const YAML::Node& node, std::string_view record_name) {
    if (!node.IsMap()) {
        return common::fail(type_error(node, fmt::format("struct {}", record_name)).error());
    }
    std::set<std::string> seen;
    for (const auto& pair : node) {
        // A key that is not a scalar is skipped here and in find, so it is never read.
        if (!pair.first.IsScalar()) continue;
        if (!seen.insert(pair.first.Scalar()).second) {
            return common::fail(
                error_at(pair.first, fmt::format("duplicate field `{}`", pair.first.Scalar())));
        }
    }
    return RecordReader(node);
}

std::optional<YAML::Node> RecordReader::find(std::string_view key) const {
    // A linear scan for the first match. open has already ruled out a second match.
    for (const auto& pair : node_) {
        if (pair.first.IsScalar() && pair.first.Scalar() == key) return pair.second;
    }
    return std::nullopt;
}

}  // namespace halvern::config::yaml
