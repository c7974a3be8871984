/*
 * Walks a folder recursively and turns each regular file into an entry named by its path relative
 * to the folder, with backslash separators, in the archive library's form. A name the code page
 * cannot write fails at once; a walk error ends the loop and fails naming the folder. The result
 * is sorted by converted name.
 */
#include "tools/patchtool/folder_entries.hpp"

#include <algorithm>

#include "tools/patchtool/open_archive.hpp"

namespace halvern::patchtool {

common::Result<std::vector<FolderEntry>> folder_entries(const std::filesystem::path& folder,
                                                        const NameCodePage& names) {
    std::error_code error;
    std::vector<FolderEntry> entries;
    std::filesystem::recursive_directory_iterator walk(folder, error);
    for (; !error && walk != std::filesystem::recursive_directory_iterator(); walk.increment(error)) {
        if (!walk->is_regular_file()) continue;
        // The generic form always separates folders with '/', so the replace below is the only
        // separator conversion needed.
        const auto relative = walk->path().lexically_relative(folder).generic_u8string();
        std::string name(relative.begin(), relative.end());
        std::replace(name.begin(), name.end(), '/', '\\');
        auto archive_name = TRY(names.to_archive(name));
        entries.push_back({std::move(archive_name), walk->path()});
    }
    if (error) {
        return common::fail(common::system_error(error).context("Failed to read " + quoted(folder)));
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& left, const FolderEntry& right) { return left.name < right.name; });
    return entries;
}

}  // namespace halvern::patchtool
