#pragma once

// Reads YAML nodes into configuration values with the launcher's rules: required keys, defaults for
// absent keys, YAML null as "not given" for optional values, duplicate keys refused, unknown keys
// ignored, and strict scalar types.

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "src/common/error.hpp"

namespace halvern::config::yaml {

// A failure located at a node: "`message` at line L column C".
common::Error error_at(const YAML::Node& node, std::string_view message);

common::Status read_value(const YAML::Node& node, std::string& out);
common::Status read_value(const YAML::Node& node, bool& out);
common::Status read_value(const YAML::Node& node, std::int32_t& out);
common::Status read_value(const YAML::Node& node, std::uint64_t& out);
common::Status read_value(const YAML::Node& node, std::vector<std::string>& out);

// A list of records, each read by `read_value(node, Record&)`.
template <typename Record>
common::Status read_value(const YAML::Node& node, std::vector<Record>& out) {
    if (!node.IsSequence()) return common::fail(error_at(node, "invalid type, expected a sequence"));
    out.clear();
    for (const auto& item : node) {
        Record record{};
        TRY(read_value(item, record));
        out.push_back(std::move(record));
    }
    return {};
}

// The fields of one mapping. Construction checks the node's type and its keys' uniqueness.
class RecordReader {
public:
    static common::Result<RecordReader> open(const YAML::Node& node, std::string_view record_name);

    template <typename T>
    common::Status required(std::string_view key, T& out) const {
        const auto value = find(key);
        if (!value) return common::fail(error_at(node_, "missing field `" + std::string(key) + "`"));
        return read_value(*value, out);
    }

    // Leaves `out` as it is (its default) when the key is absent.
    template <typename T>
    common::Status with_default(std::string_view key, T& out) const {
        const auto value = find(key);
        return value ? read_value(*value, out) : common::Status{};
    }

    template <typename T>
    common::Status optional(std::string_view key, std::optional<T>& out) const {
        const auto value = find(key);
        if (!value || value->IsNull()) {
            out.reset();
            return {};
        }
        T read{};
        auto status = read_value(*value, read);
        if (status) out = std::move(read);
        return status;
    }

private:
    explicit RecordReader(YAML::Node node) : node_(std::move(node)) {}
    std::optional<YAML::Node> find(std::string_view key) const;

    YAML::Node node_;
};

}  // namespace halvern::config::yaml
