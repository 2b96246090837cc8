#pragma once
// A RON value of any shape, for text whose record type is not known here
// (tools, tests, skipping) and as a field type that takes anything.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/result.hpp"
#include "formats/ron/error.hpp"
#include "formats/ron/writer.hpp"

namespace wux::ron {

struct Value {
    enum class Kind : std::uint8_t {
        Unit,  // ()
        Bool,
        Char,    // 'c'
        Int,     // sign in `negative`, magnitude in `integer`
        Float,   // `number`; any number with a point, an exponent, inf or NaN
        String,  // `text`
        Option,  // None (no item) or Some (one item)
        List,    // [items]
        Map,     // {k: v}: items hold key, value, key, value, ...
        Tuple,   // Name(items) or (items); `text` holds the name, empty when none
        Struct,  // Name(a: x) or (a: x); `names` pairs with `items`
        Ident,   // a bare name: a unit variant or unit struct, in `text`
    };

    Kind kind = Kind::Unit;
    bool boolean = false;
    bool negative = false;
    std::uint64_t integer = 0;
    double number = 0;
    char32_t character = 0;
    std::string text;
    std::vector<Value> items;
    std::vector<std::string> names;

    bool operator==(const Value&) const = default;
};

Result<Value, Error> parse(std::string_view text, const Limits& limits = {});
Result<std::string, Error> write(const Value& v, Style style = Style::Compact);
void write(Writer& w, const Value& v);

}  // namespace wux::ron
