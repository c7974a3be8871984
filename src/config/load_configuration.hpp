#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "src/common/error.hpp"
#include "src/config/configuration.hpp"

namespace halvern::config {

// The YAML document used when no configuration file is present.
std::string embedded_configuration_text();

// Parses one YAML document into the configuration; the error is the YAML reader's message.
common::Result<PatcherConfiguration> parse_configuration(std::string_view yaml);

// `<directory>/<patcher name>.yml` if it exists; nothing when the embedded default applies.
std::optional<std::filesystem::path> configuration_file_in(const std::filesystem::path& directory,
                                                           std::string_view patcher_name);

// Loads `<directory>/<patcher name>.yml` if it exists, the embedded default otherwise. A file that exists
// but cannot be read gives the system's own error.
common::Result<PatcherConfiguration> load_configuration_from(const std::filesystem::path& directory,
                                                             std::string_view patcher_name);

// Loads the running launcher's configuration from the working directory.
common::Result<PatcherConfiguration> load_configuration();

}  // namespace halvern::config
