/*
 * Reads and writes two small JSON records: the cache's last patch index and the patch list's
 * sequence. The cache goes through a SAX reader that tracks nesting depth and the root container,
 * so it can refuse a repeated key or a wrong type with its own message. The sequence goes through
 * the DOM parser and must hold exactly one member. Both records are written the same way: a
 * temporary file, a sync, a rename over the target, then a folder sync.
 */
#include "src/patcher/cache/patcher_cache.hpp"

#include <limits>
#include <optional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "src/common/ignore.hpp"
#include "src/platform/file.hpp"
#include "src/platform/storage_sync.hpp"

namespace halvern::patcher {
namespace {

constexpr std::string_view kIndexKey = "last_patch_index";
constexpr std::string_view kSequenceKey = "list_sequence";

// Walks the SAX events of the document and keeps the one index it may hold. nlohmann's DOM parser keeps
// only one of two equal keys silently, so the events are needed to see a repeated key.
class CacheDocumentReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    // A recorded problem wins over a found index, because the reader stops at its first problem.
    // With no problem and no index, the document simply held no index.
    common::Result<PatcherCache> result() const {
        if (problem_) return common::fail(*problem_);
        if (!index_) return common::fail("missing field `last_patch_index`");
        return PatcherCache{*index_};
    }

    bool null() override { return value(std::nullopt, "null"); }
    bool boolean(bool) override { return value(std::nullopt, "a boolean"); }
    // A negative integer is refused. Any other integer takes the unsigned path, so 5 arrives there
    // as an index of 5.
    bool number_integer(number_integer_t number) override {
        return number < 0 ? value(std::nullopt, "a negative number") : number_unsigned(number);
    }
    bool number_unsigned(number_unsigned_t number) override {
        // 4294967296 is the first value refused here.
        if (number > std::numeric_limits<std::uint32_t>::max())
            return value(std::nullopt, "a number above u32");
        // The empty kind is never shown, since only a missing index reads the kind.
        return value(static_cast<std::uint32_t>(number), "");
    }
    bool number_float(number_float_t, const string_t&) override {
        return value(std::nullopt, "a fractional number");
    }
    bool string(string_t&) override { return value(std::nullopt, "a string"); }
    bool binary(binary_t&) override { return value(std::nullopt, "binary data"); }

    bool start_object(std::size_t) override { return open(Container::Object); }
    bool start_array(std::size_t) override { return open(Container::Array); }
    bool end_object() override { return close(); }
    bool end_array() override {
        // Depth 1 at an array's end can only be the root array closing. So [] holds no number and
        // is refused.
        if (depth_ == 1 && !index_) return reject("expected an array holding one number");
        return close();
    }
    bool key(string_t& name) override {
        // Keys inside nested containers leave the flag alone. Such containers only open under
        // other keys, so the flag stays false while inside them.
        if (depth_ == 1) key_is_index_ = name == kIndexKey;
        return true;
    }
    // A message that a reject recorded earlier is kept. The parser's own error text is used only
    // when there is none.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) override {
        if (!problem_) problem_ = error.what();
        return false;
    }

private:
    enum class Container { Object, Array };

    // A value at the top level of the document or in its root container.
    bool value(std::optional<std::uint32_t> index, const char* kind) {
        // A bare value as the whole document, such as 7 or "x", is refused.
        if (depth_ == 0) return reject("expected an object or an array");
        // Values inside nested containers are skipped: open refuses a container where the index
        // belongs, so these always sit under other keys.
        if (depth_ > 1) return true;
        // Every element of a root array is in the index's place; in a root object, only the value
        // under "last_patch_index" is.
        bool holds_index = root_ == Container::Array || key_is_index_;
        if (!holds_index) return true;
        // A second value in the index's place: [1,2], or the key given twice.
        if (index_)
            return reject(root_ == Container::Array ? "expected an array holding one number"
                                                    : "duplicate field `last_patch_index`");
        // For example, {"last_patch_index":"3"} yields "invalid type: expected u32, found a
        // string".
        if (!index) return reject(std::string("invalid type: expected u32, found ") + kind);
        index_ = index;
        return true;
    }
    bool open(Container container) {
        // A container in the index's place, as in [[1]] or {"last_patch_index":{}}, is refused as
        // a wrong type.
        if (depth_ == 0) {
            root_ = container;
        } else if (depth_ == 1 && (root_ == Container::Array || key_is_index_)) {
            return reject("invalid type: expected u32");
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }
    bool reject(std::string message) {
        problem_ = std::move(message);
        return false;
    }

    Container root_ = Container::Object;
    int depth_ = 0;
    bool key_is_index_ = false;
    std::optional<std::uint32_t> index_;
    std::optional<std::string> problem_;
};

bool starts_with_byte_order_mark(std::string_view text) { return text.starts_with("\xEF\xBB\xBF"); }

// Writes all of `bytes` and syncs them; the file is closed on return, before anyone renames it.
common::Status write_durably(platform::WritableFile file, std::string_view bytes) {
    return file.write(bytes).and_then([&] { return file.sync(); });
}

// Renames `from` over `to` and makes the folder's new entry durable.
common::Status move_durably(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (const std::error_code code = platform::replace_durably(from, to))
        return common::fail(common::system_error(code));
    return {};
}

// Replaces the file at `path` with `bytes`: written to "<path>.tmp", synced, renamed over it, the folder
// synced. The create's error is returned as it is; the later ones under `context`.
common::Status replace_file_durably(const std::filesystem::path& path, std::string_view bytes,
                                    const char* context) {
    // The temporary file sits beside the target, so the rename stays within one folder.
    std::filesystem::path temporary = path;
    temporary += ".tmp";
    auto file = TRY(platform::WritableFile::create(temporary));
    auto replaced =
        write_durably(std::move(file), bytes).and_then([&] { return move_durably(temporary, path); });
    // Any failure after the create removes the leftover temporary file, if the rename has not
    // already taken it away.
    if (!replaced) {
        std::error_code code;
        std::filesystem::remove(temporary, code);
        common::ignore(code, "the next write replaces the temporary file");
    }
    return common::with_context(std::move(replaced), context);
}

common::Result<std::uint64_t> parse_list_sequence(const std::string& text) {
    nlohmann::json document;
    try {
        document = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& error) {
        return common::fail(error.what());
    }
    const auto sequence = document.find(kSequenceKey);
    // The object check runs first, so a non-object never reaches the member tests.
    // {"list_sequence":12} passes, while a negative number, a fraction or a second member fails.
    if (!document.is_object() || document.size() != 1 || sequence == document.end() ||
        !sequence->is_number_unsigned()) {
        return common::fail(fmt::format("expected an object holding just `{}`", kSequenceKey));
    }
    return sequence->get<std::uint64_t>();
}

}  // namespace

common::Result<PatcherCache> parse_cache(std::string_view text) {
    // The parser would skip a byte-order mark, but only whitespace may surround the value.
    if (starts_with_byte_order_mark(text)) return common::fail("expected value at line 1 column 1");
    CacheDocumentReader reader;
    try {
        // Strict mode turns any content after the single value into an error.
        nlohmann::json::sax_parse(text, &reader, nlohmann::json::input_format_t::json, true);
    } catch (const std::exception& error) {
        return common::fail(error.what());
    }
    return reader.result();
}

common::Result<PatcherCache> read_cache(const std::filesystem::path& path) {
    auto text = TRY(platform::read_file(path));
    // Only a parse failure gets this context; a failure of read_file is returned as it is.
    return common::with_context(parse_cache(text), "Failed to deserialize patcher cache");
}

common::Status write_cache(const std::filesystem::path& path, std::uint32_t last_patch_index) {
    // The record is formatted by hand so its bytes match the layout exactly: index 42 gives
    // {"last_patch_index":42}.
    return replace_file_durably(path, fmt::format("{{\"{}\":{}}}", kIndexKey, last_patch_index),
                                "Failed to serialize patcher cache");
}

void reset_cache(const std::filesystem::path& path) {
    std::error_code code;
    // Returns once the remove deleted the file or the file is confirmed gone. When exists itself
    // fails, the code is set and the attribute path is tried.
    if (std::filesystem::remove(path, code) || !std::filesystem::exists(path, code)) return;
    // Windows refuses to delete a read-only file; the attribute goes first.
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, code);
    std::filesystem::remove(path, code);
    common::ignore(code, "the cache stays as it was; the next update reads it");
}

std::filesystem::path list_sequence_file(const std::filesystem::path& cache_file) {
    // Only the last extension is swapped: "patcher.dat" becomes "patcher.sequence".
    return std::filesystem::path(cache_file).replace_extension("sequence");
}

common::Result<std::optional<std::uint64_t>> read_list_sequence(const std::filesystem::path& path) {
    std::error_code code;
    // Only a confirmed absence means there is no sequence. When exists itself fails, the read
    // below reports the error.
    if (!std::filesystem::exists(path, code) && !code) return std::nullopt;
    auto text = TRY(platform::read_file(path));
    auto sequence =
        TRY(common::with_context(parse_list_sequence(text), "Failed to deserialize the patch list sequence"));
    return sequence;
}

common::Status write_list_sequence(const std::filesystem::path& path, std::uint64_t sequence) {
    return replace_file_durably(path, fmt::format("{{\"{}\":{}}}", kSequenceKey, sequence),
                                "Failed to serialize the patch list sequence");
}

}  // namespace halvern::patcher
