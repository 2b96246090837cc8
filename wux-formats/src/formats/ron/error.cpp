/*
 * Turns a RON error into one line of English. The code picks the sentence, detail and found fill
 * its gaps, and the position goes in front when there is one.
 */
#include "formats/ron/error.hpp"

#include <fmt/format.h>

namespace wux::ron {

std::string Error::text() const {
    std::string what;
    // The role of detail changes with the code: a limit for TooLarge and TooDeep, what was wanted
    // for Expected and WrongLength, a name for the field and variant errors.
    switch (code) {
        case Code::TooLarge: what = fmt::format("the text is larger than the limit of {} bytes", detail); break;
        case Code::TooDeep: what = fmt::format("nesting deeper than {} levels", detail); break;
        case Code::InvalidUtf8: what = "the text is not valid UTF-8"; break;
        case Code::UnexpectedEnd: what = "unexpected end of text"; break;
        case Code::Expected: what = fmt::format("expected {}, found {}", detail, found); break;
        case Code::BadNumber: what = fmt::format("malformed number {}", found); break;
        case Code::OutOfRange: what = fmt::format("number {} is out of range for {}", found, detail); break;
        case Code::BadEscape: what = "invalid escape in a string"; break;
        case Code::MissingField: what = fmt::format("missing field `{}`", detail); break;
        case Code::DuplicateField: what = fmt::format("duplicate field `{}`", detail); break;
        case Code::UnknownVariant: what = fmt::format("unknown variant `{}`", detail); break;
        case Code::WrongName: what = fmt::format("expected struct `{}`, found {}", detail, found); break;
        case Code::WrongLength: what = fmt::format("expected {} elements, found {}", detail, found); break;
        case Code::TrailingText: what = "unexpected text after the value"; break;
    }
    if (line == 0) return what;
    return fmt::format("line {}, column {}: {}", line, column, what);
}

}  // namespace wux::ron
