/*
 * Runs the caller's write against a partial file beside the output, then settles that file by
 * whether the write succeeded.
 */
#include "src/patcher/apply/partial_output.hpp"

#include "archive/partial_file.hpp"

namespace halvern::patcher {

common::Status write_output(
    const std::filesystem::path& output,
    const std::function<common::Status(const std::filesystem::path& partial)>& write) {
    const auto partial = archive::partial_path_of(output);
    auto written = write(partial);
    // The partial file is settled whether the write failed or not; an error from settling takes
    // the place of the write's own result.
    if (const auto moved = archive::settle_partial_file(partial, output, written.has_value())) {
        return common::fail(common::system_error(moved));
    }
    return written;
}

}  // namespace halvern::patcher
