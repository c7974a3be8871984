/*
 * Turns the launcher's YAML text into a PatcherConfiguration. There is one read_value overload per
 * record type. Each opens its mapping through RecordReader, then reads the fields with required,
 * with_default or optional. Nested records go back through these same overloads, and the first
 * failing field ends the read with an error that gives its position. load_configuration_from uses
 * the file on disk when there is one, or else an embedded default text built from the operator
 * host and key, and parses both the same way.
 */
#include "src/config/load_configuration.hpp"

#include <fmt/format.h>

#include "src/config/operator_host.hpp"
#include "src/config/yaml_record_reader.hpp"
#include "src/platform/file.hpp"

namespace halvern::config {

using common::Result;
using common::Status;
using yaml::RecordReader;

// Each record reads its fields in declaration order, so the first missing field is the one reported.
Status read_value(const YAML::Node& node, WindowConfiguration& out) {
    const auto r = TRY(RecordReader::open(node, "WindowConfiguration"));
    TRY(r.required("title", out.title));
    TRY(r.required("width", out.width));
    TRY(r.required("height", out.height));
    TRY(r.required("resizable", out.resizable));
    // These two keys may be left out; they then keep false from the struct's initialisers.
    TRY(r.with_default("decorations", out.decorations));
    TRY(r.with_default("transparent", out.transparent));
    return {};
}

Status read_value(const YAML::Node& node, ProgramConfiguration& out) {
    const auto r = TRY(RecordReader::open(node, "ProgramConfiguration"));
    TRY(r.required("path", out.path));
    TRY(r.required("arguments", out.arguments));
    // A key that is absent or set to YAML null both leave this empty.
    TRY(r.optional("exit_on_success", out.exit_on_success));
    return {};
}

Status read_value(const YAML::Node& node, PatchServerInfo& out) {
    const auto r = TRY(RecordReader::open(node, "PatchServerInfo"));
    TRY(r.required("name", out.name));
    TRY(r.required("plist_url", out.plist_url));
    TRY(r.required("patch_url", out.patch_url));
    return {};
}

Status read_value(const YAML::Node& node, WebConfiguration& out) {
    const auto r = TRY(RecordReader::open(node, "WebConfiguration"));
    TRY(r.required("index_url", out.index_url));
    // Each list item is read by the PatchServerInfo overload through the vector template. An empty
    // list is accepted.
    TRY(r.required("patch_servers", out.patch_servers));
    TRY(r.optional("preferred_patch_server", out.preferred_patch_server));
    return {};
}

Status read_value(const YAML::Node& node, ClientConfiguration& out) {
    const auto r = TRY(RecordReader::open(node, "ClientConfiguration"));
    TRY(r.required("default_grf_name", out.default_grf_name));
    return {};
}

Status read_value(const YAML::Node& node, PatchingConfiguration& out) {
    const auto r = TRY(RecordReader::open(node, "PatchingConfiguration"));
    // These are required even though the struct gives them defaults, so a `patching` block without
    // them is rejected.
    TRY(r.required("in_place", out.in_place));
    TRY(r.required("check_integrity", out.check_integrity));
    TRY(r.required("create_grf", out.create_grf));
    TRY(r.optional("public_key", out.public_key));
    // A negative value or one too large for the reader is an error, and an absent key leaves the
    // rate unlimited.
    TRY(r.optional("max_download_rate", out.max_download_rate));
    return {};
}

Status read_value(const YAML::Node& node, WebView2Configuration& out) {
    const auto r = TRY(RecordReader::open(node, "WebView2Configuration"));
    TRY(r.with_default("auto_install", out.auto_install));
    TRY(r.with_default("bootstrapper_url", out.bootstrapper_url));
    TRY(r.optional("win7_x86_url", out.win7_x86_url));
    TRY(r.optional("win7_x64_url", out.win7_x64_url));
    TRY(r.optional("win7_x86_sha256", out.win7_x86_sha256));
    TRY(r.optional("win7_x64_sha256", out.win7_x64_sha256));
    return {};
}

Status read_value(const YAML::Node& node, PatcherConfiguration& out) {
    const auto r = TRY(RecordReader::open(node, "PatcherConfiguration"));
    TRY(r.required("window", out.window));
    TRY(r.required("play", out.play));
    TRY(r.required("setup", out.setup));
    TRY(r.required("web", out.web));
    TRY(r.required("client", out.client));
    TRY(r.required("patching", out.patching));
    // With no `webview2` key, auto_install stays true and bootstrapper_url stays at
    // kDefaultBootstrapperUrl.
    TRY(r.with_default("webview2", out.webview2));
    return {};
}

std::string embedded_configuration_text(std::string_view operator_public_key) {
    // With an empty key the line is "", so `patching` has no public_key and the embedded default
    // accepts unsigned patch lists.
    const std::string public_key_line =
        operator_public_key.empty() ? "" : fmt::format("  public_key: \"{}\"\n", operator_public_key);
    // {0} is the host and appears three times, and {1} is the bootstrapper URL. {2} is either
    // nothing or the public_key line, whose two-space indent places it inside `patching`.
    return fmt::format(R"(window:
  title: "Halvern Launcher"
  width: 960
  height: 600
  resizable: false
  decorations: false
  transparent: false

play:
  path: "Halvern.exe"
  arguments: ["-1sak1"]
  exit_on_success: true

setup:
  path: "opensetup.exe"
  arguments: []
  exit_on_success: false

web:
  index_url: "http://{0}/patch_Halvern/launcher/index.html"
  patch_servers:
    - name: "Main"
      plist_url: "http://{0}/patch_Halvern/plist.txt"
      patch_url: "http://{0}/patch_Halvern/data/"

client:
  default_grf_name: "data.grf"

patching:
  in_place: true
  check_integrity: true
  create_grf: true
{2}
webview2:
  auto_install: true
  bootstrapper_url: "{1}"
)",
                       kOperatorPatchHost, kDefaultBootstrapperUrl, public_key_line);
}

Result<PatcherConfiguration> parse_configuration(std::string_view text) {
    std::vector<YAML::Node> documents;
    try {
        // Malformed YAML throws here, and its message becomes the error.
        documents = YAML::LoadAll(std::string(text));
    } catch (const YAML::Exception& e) {
        return common::fail(e.what());
    }
    if (documents.size() > 1) {
        return common::fail("deserializing from YAML containing more than one document is not supported");
    }
    // Empty text gives no documents. The null node then fails RecordReader::open with "invalid
    // type: unit value, expected struct PatcherConfiguration", which has no position.
    const YAML::Node root = documents.empty() ? YAML::Node() : documents.front();
    PatcherConfiguration configuration;
    // Accessing nodes while reading can still throw YAML exceptions, and these become errors the
    // same way.
    try {
        TRY(read_value(root, configuration));
    } catch (const YAML::Exception& e) {
        return common::fail(e.what());
    }
    return configuration;
}

bool configuration_file_exists(const std::filesystem::path& file) {
    std::error_code code;
    const auto metadata = std::filesystem::status(file, code);
    // Absence and any error while querying the file's status both give false, and in both cases
    // the embedded default is used.
    return !code && std::filesystem::exists(metadata);
}

Result<PatcherConfiguration> load_configuration_from(const std::filesystem::path& file) {
    if (!configuration_file_exists(file)) {
        // This uses the default argument, kOperatorPublicKey.
        return with_context(parse_configuration(embedded_configuration_text()),
                            "Invalid embedded configuration");
    }
    // A read failure passes through without the "Invalid configuration" context.
    const auto text = TRY(platform::read_file(file));
    return with_context(parse_configuration(text), "Invalid configuration");
}

}  // namespace halvern::config
