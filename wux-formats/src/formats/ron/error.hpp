#pragma once
// Errors and limits of the RON reader and writer.
#include <cstddef>
#include <cstdint>
#include <string>

namespace wux::ron {

// Bounds for text that may come from outside (a saved file, a peer's message).
struct Limits {
    std::size_t max_bytes = std::size_t(16) << 20;  // the largest inflated sync snapshot
    std::uint32_t max_depth = 128;
};

enum class Code : std::uint8_t {
    TooLarge,  // detail: "<size> <limit>"
    TooDeep,   // detail: the limit
    InvalidUtf8,
    UnexpectedEnd,
    Expected,  // detail: what was expected
    BadNumber,
    OutOfRange,  // detail: the type's name
    BadEscape,
    MissingField,    // detail: the field
    DuplicateField,  // detail: the field
    UnknownVariant,  // detail: the name found
    WrongName,       // detail: the name expected
    WrongLength,     // detail: the length expected
    TrailingText,
};

struct Error {
    Code code = Code::Expected;
    std::string detail;
    // Where in the text (1-based); 0 for the writer's errors.
    std::uint64_t line = 0;
    std::uint64_t column = 0;
    // What was found at that place, for Expected, WrongName and WrongLength.
    std::string found;

    std::string text() const;
};

}  // namespace wux::ron
