#pragma once

// Archives held in a string, read without a file.

#include <string>

#include "archive/binary_file.hpp"

namespace archive::testing {

inline InputFile input_of(const std::string& bytes) {
    return InputFile::from_bytes(Bytes(bytes.begin(), bytes.end()));
}

}  // namespace archive::testing
