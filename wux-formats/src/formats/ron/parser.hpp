#pragma once
// The RON reader's token level: white space and comments, names, numbers,
// strings, nesting depth and error positions. The typed reader (ron.hpp) and
// the value reader (value.hpp) are built on it.
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "formats/ron/error.hpp"

namespace wux::ron {

struct Value;

class Parser {
public:
    Parser(std::string_view text, const Limits& limits) : s_(text), limits_(limits) {}

    // Checks the size and the encoding of the whole text.
    bool begin();
    // Only white space and comments may follow the value.
    bool finish();

    // Each of these skips white space and comments first.
    bool peek(char c);
    bool eat(char c);
    bool expect(char c);
    // The name at the current place, consumed, or empty when there is none.
    std::string_view ident();
    // Whether a name followed by a colon comes next (a struct's first field).
    bool field_follows();
    // The current place after white space and comments, for error positions.
    std::size_t here() {
        skip_ws();
        return i_;
    }

    bool read_bool(bool& v);
    template <std::integral I>
    bool read_int(I& v, const char* type);
    bool read_float(float& v);
    bool read_float(double& v);
    bool read_string(std::string& v);
    bool read_char(char32_t& v);

    // Any value; stored in `out` when given, else only checked and skipped.
    bool parse_value(Value* out);
    bool skip_value() { return parse_value(nullptr); }

    // Containers call enter after their opening bracket and leave after the closing one.
    bool enter();
    void leave() { --depth_; }

    bool fail(Code code, std::string detail = {});
    bool expected(std::string_view what) { return fail(Code::Expected, std::string(what)); }
    // Places the error at an earlier position (the start of a name or number).
    bool fail_at(std::size_t pos, Code code, std::string detail = {});
    bool fail_length(std::size_t expected, std::size_t found);
    const Error& error() const { return *err_; }
    bool failed() const { return err_.has_value(); }

private:
    void skip_ws();
    // Scans a number token at the current place; false when there is none.
    bool number_token(std::string_view& tok, bool& is_float);
    template <class F>
    bool read_number(F& v, const char* type);
    bool read_integer(bool& negative, std::uint64_t& magnitude, std::size_t& start);
    std::string found_at(std::size_t pos) const;
    bool parse_parens(Value* out, std::string_view name);
    bool read_escape(std::string& out, char32_t* single);

    std::string_view s_;
    std::size_t i_ = 0;
    std::uint32_t depth_ = 0;
    Limits limits_;
    std::optional<Error> err_;
};

template <std::integral I>
bool Parser::read_int(I& v, const char* type) {
    bool neg;
    std::uint64_t mag;
    std::size_t start;
    if (!read_integer(neg, mag, start)) return false;
    if constexpr (std::is_same_v<I, bool>) {
        static_assert(!std::is_same_v<I, bool>, "bools are read with read_bool");
    } else if constexpr (std::is_signed_v<I>) {
        using U = std::make_unsigned_t<I>;
        const std::uint64_t lim =
            neg ? std::uint64_t(U(std::numeric_limits<I>::max())) + 1 : std::uint64_t(std::numeric_limits<I>::max());
        if (mag > lim) return fail_at(start, Code::OutOfRange, type);
        v = neg ? I(U(0) - U(mag)) : I(mag);
    } else {
        if ((neg && mag != 0) || mag > std::uint64_t(std::numeric_limits<I>::max()))
            return fail_at(start, Code::OutOfRange, type);
        v = I(mag);
    }
    return true;
}

}  // namespace wux::ron
