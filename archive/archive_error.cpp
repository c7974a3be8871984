/*
 * Turns each kind of ArchiveError into its fixed message. display hands the stored alternative to
 * the Display visitor, which has one overload per alternative, so an alternative added without an
 * overload here fails to compile.
 */
#include "archive/archive_error.hpp"

namespace archive {

namespace {
struct Display {
    std::string operator()(const IoError& e) const { return "io error: " + e.message; }
    std::string operator()(const TryFromIntError& e) const {
        // With quantity "the entry count", value 5 and limit 3, this reads "... (the entry count 5
        // exceeds 3)".
        return "int conversion error: number too large to fit in target type (" + e.quantity + " " +
               std::to_string(e.value) + " exceeds " + std::to_string(e.limit) + ")";
    }
    std::string operator()(const ParsingError& e) const { return "failed to parse archive: " + e.message; }
    std::string operator()(const EntryNotFound& e) const {
        return "failed to find file entry '" + e.name + "'";
    }
    std::string operator()(const SerializationError& e) const {
        return "failed to serialize data: " + e.message;
    }
    std::string operator()(const DynAllocError& e) const {
        return "dyn_alloc error (the free region of " + std::to_string(e.length) + " bytes at " +
               std::to_string(e.start) + " is not indexed by position)";
    }
    // The end the archive would have reached is not part of the text.
    std::string operator()(const VersionLimitError&) const {
        return "the archive would grow past 4 GiB, the limit of GRF version 0x200";
    }
};
}  // namespace

std::string ArchiveError::display() const { return std::visit(Display{}, variant_); }

}  // namespace archive
