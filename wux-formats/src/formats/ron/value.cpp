/*
 * Turns text into a Value tree and a tree back into text. Parsing runs the parser's begin, value
 * and finish steps in order, and the first that fails supplies the error. Writing walks the tree
 * recursively and drives a Writer, which holds both the text so far and the first error.
 */
#include "formats/ron/value.hpp"

#include "formats/ron/parser.hpp"

namespace wux::ron {

Result<Value, Error> parse(std::string_view text, const Limits& limits) {
    Parser p(text, limits);
    Value v;
    if (!p.begin() || !p.parse_value(&v) || !p.finish()) return Err{p.error()};
    return v;
}

void write(Writer& w, const Value& v) {
    using K = Value::Kind;
    // Once an error is set, nested values return at once, so a tree past the writer's depth limit
    // is not walked any deeper.
    if (!w.ok()) return;
    switch (v.kind) {
        case K::Unit: w.write_unit(); break;
        case K::Bool: w.write_bool(v.boolean); break;
        case K::Char: w.write_char(v.character); break;
        case K::Int:
            // The sign is written apart from the magnitude, so the whole uint64 range works with
            // either sign; a negative zero comes out as plain 0.
            if (v.negative && v.integer != 0) {
                w.text().push_back('-');
            }
            w.write_uint(v.integer);
            break;
        case K::Float: w.write_double(v.number); break;
        case K::String: w.write_string(v.text); break;
        case K::Ident: w.write_ident(v.text); break;
        case K::Option:
            if (v.items.empty()) {
                w.write_ident("None");
            } else {
                w.begin_tuple("Some");
                w.element();
                write(w, v.items[0]);
                w.end_tuple();
            }
            break;
        case K::List:
            w.begin_list();
            for (const Value& item : v.items) {
                w.element();
                write(w, item);
            }
            w.end_list();
            break;
        case K::Map:
            w.begin_map();
            // Items are taken in pairs, so a last key without a value is left out: five items give
            // two entries.
            for (std::size_t k = 0; k + 1 < v.items.size(); k += 2) {
                w.key();
                write(w, v.items[k]);
                w.value();
                write(w, v.items[k + 1]);
            }
            w.end_map();
            break;
        case K::Tuple:
            w.begin_tuple(v.text);
            for (const Value& item : v.items) {
                w.element();
                write(w, item);
            }
            w.end_tuple();
            break;
        case K::Struct:
            w.begin_struct(v.text);
            for (std::size_t k = 0; k < v.items.size() && k < v.names.size(); ++k) {
                w.field(v.names[k]);
                write(w, v.items[k]);
            }
            w.end_struct();
            break;
    }
}

Result<std::string, Error> write(const Value& v, Style style) {
    Writer w(style);
    write(w, v);
    // On failure the partly written text is dropped with the writer.
    if (!w.ok()) return Err{*w.error()};
    return w.take();
}

}  // namespace wux::ron
