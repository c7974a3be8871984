#pragma once

// The --names option: the code page of the bytes of archive entry names, converted to and from the UTF-8
// names of the file system and the command line. Real archives hold names in the code page of the game's
// players (CP949 for Korean clients); the archive library holds every name as the Windows-1252 reading of
// its bytes, one character per byte.

#include <string>
#include <string_view>
#include <utility>

#include <CLI/CLI.hpp>

#include "src/common/error.hpp"

namespace halvern::patchtool {

class NameCodePage {
public:
    // "windows-1252" (in any letter case) reads names as the archive library does; any other code page
    // goes through the platform's converter. An unknown code page is an error.
    static common::Result<NameCodePage> named(const std::string& code_page);

    // A UTF-8 name as the archive library holds it; an error when the code page cannot write it.
    common::Result<std::string> to_archive(std::string_view utf8) const;
    // An archive name in UTF-8; bytes that are no character of the code page show as U+FFFD.
    std::string to_utf8(const std::string& name) const;

private:
    explicit NameCodePage(std::string code_page, bool library_table)
        : code_page_(std::move(code_page)), library_table_(library_table) {}

    std::string code_page_;
    bool library_table_;
};

// Adds --names CODEPAGE, default windows-1252, to a subcommand.
void add_names_option(CLI::App& command, std::string& code_page);

}  // namespace halvern::patchtool
