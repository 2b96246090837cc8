/*
 * Converts between typed C++ values and RON text by choosing a branch at compile time from the
 * type and recursing into its parts. A record takes part through its static fields function, which
 * hands its fields to a visitor: FieldReader fills one, MissingCheck settles those not given,
 * FieldWriter writes them. from_text and to_text are the entry points for whole texts; the Parser
 * or Writer they create is passed down by reference and carries the state and any error. When read
 * returns false the error is in the Parser, and the target may be half filled.
 */
#pragma once
// Typed RON: reading and writing records that describe their fields (see
// traits.hpp). One reader serves saved files and peers' messages: it accepts
// white space and comments, trailing commas, a record's type name before its
// parenthesis (when it is the right one), fields in any order, unknown fields
// (skipped with their values) and missing optional fields; it refuses missing
// required fields, fields given twice, unknown variants, values of the wrong
// kind or range, nesting beyond the limit and anything after the value.
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/result.hpp"
#include "formats/ron/error.hpp"
#include "formats/ron/parser.hpp"
#include "formats/ron/traits.hpp"
#include "formats/ron/value.hpp"
#include "formats/ron/writer.hpp"

namespace wux::ron {

template <class T>
bool read(Parser& p, T& v);
template <class T>
void write(Writer& w, const T& v);

namespace detail {

template <class T>
constexpr const char* int_name() {
    if constexpr (std::is_signed_v<T>) {
        switch (sizeof(T)) {
            case 1: return "i8";
            case 2: return "i16";
            case 4: return "i32";
            default: return "i64";
        }
    } else {
        switch (sizeof(T)) {
            case 1: return "u8";
            case 2: return "u16";
            case 4: return "u32";
            default: return "u64";
        }
    }
}

// Seen-field marks for records of up to 256 fields, without allocating.
struct Seen {
    std::uint64_t w[4] = {0, 0, 0, 0};
    // i must be below 256, which is not checked here. Field 70 is bit 6 of word 1, since 70 >> 6
    // is 1 and 70 & 63 is 6.
    bool test(std::size_t i) const { return (w[i >> 6] >> (i & 63)) & 1; }
    void set(std::size_t i) { w[i >> 6] |= std::uint64_t(1) << (i & 63); }
};

// Reads only the field at position want. The visitor is called for the other fields too, and just
// counts past them.
struct FieldReader {
    Parser& p;
    std::size_t want;
    std::size_t at = 0;
    bool ok = true;
    template <class F>
    void operator()(std::string_view, F& f) {
        if (at++ == want) ok = read(p, f);
    }
    template <class F>
    void operator()(std::string_view name, F& f, Defaulted) {
        (*this)(name, f);
    }
};

// Goes over the fields again once the text's own have been read. A field without a mark is reset
// if it is optional or boxed, keeps the value it had if it is Defaulted, and is an error
// otherwise.
struct MissingCheck {
    Parser& p;
    const Seen& seen;
    std::size_t at = 0;
    bool ok = true;
    template <class F>
    void operator()(std::string_view name, F& f) {
        if (seen.test(at++)) return;
        if constexpr (is_optional<F>::value || is_boxed<F>::value) {
            f.reset();
        } else if (ok) {
            // ok turns false here, so the first missing field in visiting order is the one
            // reported.
            ok = p.fail(Code::MissingField, std::string(name));
        }
    }
    template <class F>
    void operator()(std::string_view, F&, Defaulted) {
        // Counted though nothing is done, or the fields after it would be tested against the wrong
        // marks.
        ++at;
    }
};

// Defaulted fields are written like the others, even when they hold their default.
struct FieldWriter {
    Writer& w;
    template <class F>
    void operator()(std::string_view name, const F& f) {
        w.field(name);
        write(w, f);
    }
    template <class F>
    void operator()(std::string_view name, const F& f, Defaulted) {
        (*this)(name, f);
    }
};

// The fields between the parentheses of a record and the closing one.
template <Record T>
bool read_fields(Parser& p, T& v) {
    const auto& names = field_names<T>();
    Seen seen;
    // The position after the last known field read. With fields a, b, c and a text giving b then
    // c, b is found by the search and c matches at once.
    std::size_t hint = 0;
    while (!p.eat(')')) {
        std::size_t at = p.here();
        std::string_view f = p.ident();
        if (f.empty()) return p.expected("a field name");
        if (!p.expect(':')) return false;
        // Writers keep declaration order, so the next field is tried first.
        std::size_t idx = names.size();
        if (hint < names.size() && names[hint] == f) {
            idx = hint;
        } else {
            for (std::size_t k = 0; k < names.size(); ++k)
                if (names[k] == f) idx = k;
        }
        if (idx == names.size()) {
            // An unknown field's value must still be well-formed to be passed over.
            if (!p.skip_value()) return false;
        } else {
            // Checked before the value is read, so the first one is not overwritten, and reported
            // at the repeated name.
            if (seen.test(idx)) return p.fail_at(at, Code::DuplicateField, std::string(f));
            seen.set(idx);
            hint = idx + 1;
            // idx comes from field_names and is compared with the visitor's own count, so both
            // must follow the same order.
            FieldReader r{p, idx};
            T::fields(v, r);
            if (!r.ok) return false;
        }
        if (!p.eat(',') && !p.peek(')')) return p.expected("`,` or `)`");
    }
    // Only after the closing parenthesis is it known which fields were left out, so a missing one
    // is reported at that place.
    MissingCheck m{p, seen};
    T::fields(v, m);
    return m.ok;
}

template <Record T>
bool read_record(Parser& p, T& v) {
    std::size_t at = p.here();
    std::string_view name = p.ident();
    // The name may be left out, but a different one is refused even if the fields would fit.
    if (!name.empty() && name != T::ron_name) return p.fail_at(at, Code::WrongName, std::string(T::ron_name));
    if (!p.expect('(') || !p.enter()) return false;
    if (!read_fields(p, v)) return false;
    p.leave();
    return true;
}

template <class T, std::size_t... I>
bool read_tuple(Parser& p, T& v, std::index_sequence<I...>) {
    if (!p.expect('(') || !p.enter()) return false;
    std::size_t n = 0;
    bool ok = true;
    auto one = [&](auto& elem) {
        // The fold below calls this for each element whatever happens, so after a failure the
        // remaining calls must do nothing.
        if (!ok) return;
        if (n++ > 0 && !p.expect(',')) {
            ok = false;
            return;
        }
        ok = read(p, elem);
    };
    (one(std::get<I>(v)), ...);
    if (!ok) return false;
    p.eat(',');
    if (!p.expect(')')) return false;
    p.leave();
    return true;
}

template <class T, std::size_t N>
bool read_array(Parser& p, std::array<T, N>& v) {
    if (!p.expect('(') || !p.enter()) return false;
    std::size_t n = 0;
    while (!p.eat(')')) {
        // Elements past N are only counted, for the message.
        if (!(n < N ? read(p, v[n]) : p.skip_value())) return false;
        ++n;
        if (!p.eat(',') && !p.peek(')')) return p.expected("`,` or `)`");
    }
    // The count is compared after the whole array has been read, so the message can give both
    // lengths.
    if (n != N) return p.fail_length(N, n);
    p.leave();
    return true;
}

// Compares name with each alternative's ron_name in turn, one instantiation per index. False
// without an error in the parser means that no name matched; read depends on that difference.
template <class V, std::size_t I = 0>
bool read_alternative(Parser& p, V& v, std::string_view name) {
    if constexpr (I == std::variant_size_v<V>) {
        return false;
    } else {
        using A = std::variant_alternative_t<I, V>;
        if (name != A::ron_name) return read_alternative<V, I + 1>(p, v, name);
        // The alternative is put in place first and its fields are read into it, so v has changed
        // even if they fail.
        A& a = v.template emplace<I>();
        if (p.eat('(')) {
            if (!p.enter() || !read_fields(p, a)) return false;
            p.leave();
            return true;
        }
        // A bare name: every field must be optional or defaulted.
        Seen none;
        // With no marks set each field counts as missing, as if the text had empty parentheses
        // after the name.
        MissingCheck m{p, none};
        A::fields(a, m);
        return m.ok;
    }
}

template <class T>
std::size_t field_count(const T& v) {
    std::size_t n = 0;
    // The trailing pack takes the Defaulted tag when there is one, so both kinds of field are
    // counted.
    auto count = [&n](std::string_view, const auto&, auto...) { ++n; };
    T::fields(v, count);
    return n;
}

}  // namespace detail

template <class T>
bool read(Parser& p, T& v) {
    using namespace detail;
    // bool is an integral type too, so it has to be caught before the integer branch, where
    // read_int rejects it at compile time.
    if constexpr (std::is_same_v<T, bool>) {
        return p.read_bool(v);
    } else if constexpr (std::is_integral_v<T>) {
        return p.read_int(v, int_name<T>());
    } else if constexpr (std::is_floating_point_v<T>) {
        return p.read_float(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return p.read_string(v);
    } else if constexpr (std::is_same_v<T, Value>) {
        // parse_value appends to the items and names already there, so old contents are cleared
        // first.
        v = Value{};
        return p.parse_value(&v);
    } else if constexpr (NamedEnum<T>) {
        std::size_t at = p.here();
        std::string_view name = p.ident();
        if (name.empty()) return p.expected("a variant name");
        constexpr auto names = variant_names<T>();
        for (std::size_t k = 0; k < names.size(); ++k) {
            if (names[k] == name) {
                // The position in the name list is the enumerator's value, so the list has to
                // follow the values from 0 up without gaps.
                v = static_cast<T>(k);
                return true;
            }
        }
        return p.fail_at(at, Code::UnknownVariant, std::string(name));
    } else if constexpr (is_vector<T>::value) {
        v.clear();
        if (!p.expect('[') || !p.enter()) return false;
        while (!p.eat(']')) {
            if constexpr (std::is_same_v<typename T::value_type, bool>) {
                // A list of flags stores its elements packed: read one, then add it.
                bool flag = false;
                if (!read(p, flag)) return false;
                v.push_back(flag);
            } else if (!read(p, v.emplace_back())) {
                return false;
            }
            if (!p.eat(',') && !p.peek(']')) return p.expected("`,` or `]`");
        }
        p.leave();
        return true;
    } else if constexpr (is_std_array<T>::value) {
        return read_array(p, v);
    } else if constexpr (is_tuple<T>::value) {
        return read_tuple(p, v, std::make_index_sequence<std::tuple_size_v<T>>{});
    } else if constexpr (is_optional<T>::value || is_boxed<T>::value) {
        std::size_t at = p.here();
        std::string_view name = p.ident();
        if (name == "None") {
            v.reset();
            return true;
        }
        // An optional that is present has to be spelled out: a bare 5 is refused where Some(5) is
        // expected.
        if (name != "Some") return p.fail_at(at, Code::Expected, "`Some` or `None`");
        if (!p.expect('(') || !p.enter()) return false;
        if (!read(p, v.emplace())) return false;
        p.eat(',');
        if (!p.expect(')')) return false;
        p.leave();
        return true;
    } else if constexpr (is_map<T>::value) {
        v.clear();
        if (!p.expect('{') || !p.enter()) return false;
        while (!p.eat('}')) {
            std::size_t at = p.here();
            typename T::key_type key{};
            if (!read(p, key) || !p.expect(':')) return false;
            // The entry is made before its value is read, so a repeated key is caught at once and
            // reported at the key.
            auto [it, fresh] = v.try_emplace(std::move(key));
            if (!fresh) return p.fail_at(at, Code::DuplicateField, "a map key");
            if (!read(p, it->second)) return false;
            if (!p.eat(',') && !p.peek('}')) return p.expected("`,` or `}`");
        }
        p.leave();
        return true;
    } else if constexpr (is_variant<T>::value) {
        std::size_t at = p.here();
        std::string_view name = p.ident();
        if (name.empty()) return p.expected("a variant name");
        if (read_alternative(p, v, name)) return true;
        // If a name matched but its fields failed, the error is already set; only an unmatched
        // name is an unknown variant.
        if (p.failed()) return false;
        return p.fail_at(at, Code::UnknownVariant, std::string(name));
    } else if constexpr (Record<T>) {
        return read_record(p, v);
    } else {
        static_assert(sizeof(T) == 0, "this type has no RON form");
    }
}

template <class T>
void write(Writer& w, const T& v) {
    using namespace detail;
    // Once the writer has failed, nested calls return at once, and to_text gives back the error in
    // place of the text.
    if (!w.ok()) return;
    if constexpr (std::is_same_v<T, bool>) {
        w.write_bool(v);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        w.write_int(v);
    } else if constexpr (std::is_integral_v<T>) {
        w.write_uint(v);
    } else if constexpr (std::is_same_v<T, float>) {
        w.write_float(v);
    } else if constexpr (std::is_same_v<T, double>) {
        w.write_double(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        w.write_string(v);
    } else if constexpr (std::is_same_v<T, Value>) {
        ron::write(w, v);
    } else if constexpr (NamedEnum<T>) {
        constexpr auto names = variant_names<T>();
        auto k = static_cast<std::size_t>(v);
        // A value outside the list, a negative one included, becomes ? instead of indexing past
        // the end of names.
        w.write_ident(k < names.size() ? names[k] : std::string_view("?"));
    } else if constexpr (is_vector<T>::value) {
        w.begin_list();
        for (const auto& item : v) {
            w.element();
            write(w, item);
        }
        w.end_list();
    } else if constexpr (is_std_array<T>::value) {
        // A fixed array takes the tuple form, which is what read_array expects; the list form is
        // for vectors.
        w.begin_tuple();
        for (const auto& item : v) {
            w.element();
            write(w, item);
        }
        w.end_tuple();
    } else if constexpr (is_tuple<T>::value) {
        w.begin_tuple();
        // The fold runs from left to right, and the inner comma makes each element call come
        // before its value.
        std::apply([&w](const auto&... elems) { ((w.element(), write(w, elems)), ...); }, v);
        w.end_tuple();
    } else if constexpr (is_optional<T>::value || is_boxed<T>::value) {
        if (!v.has_value()) {
            w.write_ident("None");
        } else {
            w.begin_tuple("Some");
            w.element();
            write(w, *v);
            w.end_tuple();
        }
    } else if constexpr (is_map<T>::value) {
        w.begin_map();
        for (const auto& [key, value] : v) {
            w.key();
            write(w, key);
            w.value();
            write(w, value);
        }
        w.end_map();
    } else if constexpr (is_variant<T>::value) {
        std::visit(
            [&w](const auto& alt) {
                using A = std::decay_t<decltype(alt)>;
                // An alternative without fields is written as a bare name, which read_alternative
                // accepts without parentheses.
                if (field_count(alt) == 0) {
                    w.write_ident(A::ron_name);
                    return;
                }
                w.begin_struct(A::ron_name);
                FieldWriter fw{w};
                A::fields(alt, fw);
                w.end_struct();
            },
            v);
    } else if constexpr (Record<T>) {
        // A plain record is begun without its type name, which read_record does not need. A
        // variant's alternative is given its name, since that is what selects it on reading.
        w.begin_struct();
        FieldWriter fw{w};
        T::fields(v, fw);
        w.end_struct();
    } else {
        static_assert(sizeof(T) == 0, "this type has no RON form");
    }
}

// The whole text of one value.
template <class T>
Result<std::string, Error> to_text(const T& v, Style style = Style::Compact) {
    Writer w(style);
    write(w, v);
    if (!w.ok()) return Err{*w.error()};
    return w.take();
}

// Reads the whole text as one T; nothing is kept of a text that fails.
template <class T>
Result<T, Error> from_text(std::string_view text, const Limits& limits = {}) {
    Parser p(text, limits);
    // Value-initialised, so that Defaulted fields left out of the text have a value to keep.
    T v{};
    // The order matters: begin checks the encoding the readers rely on, and finish refuses
    // anything left over. A step that fails has set the error that p.error() returns.
    if (!p.begin() || !read(p, v) || !p.finish()) return Err{p.error()};
    return v;
}

}  // namespace wux::ron
