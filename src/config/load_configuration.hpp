#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "src/common/error.hpp"
#include "src/config/configuration.hpp"
#include "src/config/operator_host.hpp"

namespace halvern::config {

// The YAML document used when no configuration file is present: the operator's patch host, and their key
// as `patching.public_key` unless it is empty.
std::string embedded_configuration_text(std::string_view operator_public_key = kOperatorPublicKey);

// Parses one YAML document into the configuration; the error is the YAML reader's message.
common::Result<PatcherConfiguration> parse_configuration(std::string_view yaml);

// Whether the configuration file exists; when it does not, the embedded default applies.
bool configuration_file_exists(const std::filesystem::path& file);

// Loads the configuration file if it exists, the embedded default otherwise. A file that exists but
// cannot be read gives the system's own error.
common::Result<PatcherConfiguration> load_configuration_from(const std::filesystem::path& file);

}  // namespace halvern::config
