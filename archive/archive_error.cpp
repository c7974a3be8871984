#include "archive/archive_error.hpp"

namespace archive {

namespace {
struct Display {
    std::string operator()(const IoError& e) const { return "io error: " + e.message; }
    std::string operator()(const TryFromIntError&) const {
        return "int conversion error: number too large to fit in target type";
    }
    std::string operator()(const ParsingError& e) const { return "failed to parse archive: " + e.message; }
    std::string operator()(const EntryNotFound&) const { return "failed to find file entry"; }
    std::string operator()(const SerializationError& e) const {
        return "failed to serialize data: " + e.message;
    }
    std::string operator()(const DynAllocError&) const { return "dyn_alloc error"; }
};
}  // namespace

std::string ArchiveError::display() const { return std::visit(Display{}, variant_); }

}  // namespace archive
