/*
 * Builds debug text by choosing a form from the static type and appending to one string.
 * append_debug handles a value and calls itself for nested elements; for records and variants it
 * goes through debug_record, whose T::fields passes the fields to DebugFields, which calls
 * append_debug again. Field order is therefore the order in which T::fields visits them, and any
 * change to spacing or order alters a hash taken over the text.
 */
#pragma once
// The debug text of records: `Name { a: 1, b: [2, 3], c: None }`, the form the
// hero's sync hash covers and log lines show. Floats as append_debug_float.
#include <string>

#include "formats/ron/floats.hpp"
#include "formats/ron/traits.hpp"
#include "formats/ron/utf8.hpp"
#include "formats/ron/value.hpp"

namespace wux::ron {

// Declared early because DebugFields calls it, and argument-dependent lookup would not find it for
// types such as int or std::string.
template <class T>
void append_debug(std::string& out, const T& v);

namespace detail {

struct DebugFields {
    std::string& out;
    // Also tells debug_record whether a brace was opened: a record without fields is just its
    // name.
    bool first = true;
    template <class F>
    void operator()(std::string_view name, const F& f) {
        out.append(first ? " { " : ", ");
        first = false;
        out.append(name);
        out.append(": ");
        append_debug(out, f);
    }
    // The tag is ignored, so such a field is written whatever its value.
    template <class F>
    void operator()(std::string_view name, const F& f, Defaulted) {
        (*this)(name, f);
    }
};

template <class T>
void debug_record(std::string& out, const T& v) {
    out.append(T::ron_name);
    DebugFields d{out};
    T::fields(v, d);
    if (!d.first) out.append(" }");
}

void append_debug_string(std::string& out, std::string_view s);

}  // namespace detail

template <class T>
void append_debug(std::string& out, const T& v) {
    using namespace detail;
    // bool has to come before the integral branch, which would print it as 1 or 0.
    if constexpr (std::is_same_v<T, bool>) {
        out.append(v ? "true" : "false");
    } else if constexpr (std::is_integral_v<T>) {
        out.append(std::to_string(v));
    } else if constexpr (std::is_floating_point_v<T>) {
        append_debug_float(out, v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        append_debug_string(out, v);
    } else if constexpr (std::is_same_v<T, Value>) {
        // A value of no known type shows as its compact RON text.
        auto text = write(v);
        out.append(text ? *text : std::string("?"));
    } else if constexpr (NamedEnum<T>) {
        constexpr auto names = variant_names<T>();
        auto k = static_cast<std::size_t>(v);
        // A value outside the named ones shows as a question mark; a negative one becomes a huge
        // index and ends up there too.
        out.append(k < names.size() ? names[k] : std::string_view("?"));
    } else if constexpr (is_vector<T>::value || is_std_array<T>::value) {
        out.push_back('[');
        bool first = true;
        for (const auto& item : v) {
            if (!first) out.append(", ");
            first = false;
            append_debug(out, item);
        }
        out.push_back(']');
    } else if constexpr (is_tuple<T>::value) {
        out.push_back('(');
        bool first = true;
        // The comma fold runs left to right, so the elements keep their order. A single element
        // gets no trailing comma.
        std::apply(
            [&](const auto&... elems) {
                ((out.append(first ? "" : ", "), first = false, append_debug(out, elems)), ...);
            },
            v);
        out.push_back(')');
    } else if constexpr (is_optional<T>::value || is_boxed<T>::value) {
        if (!v.has_value()) {
            out.append("None");
        } else {
            out.append("Some(");
            append_debug(out, *v);
            out.push_back(')');
        }
    } else if constexpr (is_map<T>::value) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, value] : v) {
            if (!first) out.append(", ");
            first = false;
            append_debug(out, key);
            out.append(": ");
            append_debug(out, value);
        }
        out.push_back('}');
    } else if constexpr (is_variant<T>::value) {
        // Only the alternative's own record is shown, with nothing to mark the variant around it.
        std::visit([&out](const auto& alt) { debug_record(out, alt); }, v);
    } else if constexpr (Record<T>) {
        debug_record(out, v);
    } else {
        // The condition depends on T, so it fails only when this branch is instantiated.
        static_assert(sizeof(T) == 0, "this type has no debug form");
    }
}

template <class T>
std::string debug_text(const T& v) {
    std::string out;
    append_debug(out, v);
    return out;
}

}  // namespace wux::ron
