#pragma once
// Walks the leaves of a synced record by its field list, the same `fields`
// its RON form uses, so that a module's sync hash and the determinism gate's
// field-by-field samples read one list and cannot drift apart.
//
// A leaf is a number, a flag, an enumeration or a text. Records, tuples and
// arrays are walked in order, their leaves named by dotted paths
// ("mover.position.0", "ground.1"). An absent optional still walks a default
// value with `present` false, so that every walk of a type visits the same
// leaves; an absent box (which may hold a record of its own type) walks
// nothing but its flag. A list walks its length as a leaf named "#", then
// its elements by their places. A nested record with its own `sync_hash()`
// is one 64-bit leaf, unless the visitor asks for every field
// (`static constexpr bool every_field = true`).
//
// A visitor has:
//     void enter(std::string_view name);  // a record, tuple, array, list, optional or box
//     void leave();
//     template <class T> void leaf(std::string_view name, T value, bool present);
// and each optional and box tells whether it is present as a leaf of type
// bool named "?" inside it. A visitor may also have
//     void enter_item(std::string_view place, std::optional<std::uint64_t> key);
//     void leave_item();
// which a list calls round each element that is a record or a tuple, in
// place of enter and leave: `key` is the element's placement or number (a
// record's integer field of that name, or a "slot"; a tuple's leading
// 64-bit member), none when it has neither.
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <tuple>
#include <utility>
#include <vector>

#include "formats/boxed.hpp"
#include "formats/ron/traits.hpp"
#include "formats/siphash.hpp"

namespace wux::sync_fields {

template <class T>
concept OwnHash = requires(const T& t) {
    { t.sync_hash() } -> std::same_as<std::uint64_t>;
};

template <class T, class V>
void walk(std::string_view name, const T& value, V& v, bool present = true);

namespace detail {

inline constexpr std::array<std::string_view, 8> kIndex{"0", "1", "2", "3", "4", "5", "6", "7"};

// The name of place i: the table's for the first few (no text is made on
// the heroes' hash path), else the number written out.
struct Place {
    std::string text;
    std::string_view of(std::size_t i) {
        if (i < kIndex.size()) return kIndex[i];
        text = std::to_string(i);
        return text;
    }
};

template <class V>
struct Fields {
    V& v;
    bool present;
    template <class F>
    void operator()(std::string_view name, const F& f) {
        walk(name, f, v, present);
    }
    template <class F>
    void operator()(std::string_view name, const F& f, ron::Defaulted) {
        walk(name, f, v, present);
    }
};

template <class T>
inline constexpr bool is_leaf =
    std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string>;

template <class V>
concept WantsItems = requires(V& v, std::string_view place, std::optional<std::uint64_t> key) {
    v.enter_item(place, key);
    v.leave_item();
};

template <class V>
constexpr bool every_field() {
    if constexpr (requires { V::every_field; })
        return V::every_field;
    else
        return false;
}

// A record's field named placement, number or slot, when it is an integer.
struct Key {
    std::optional<std::uint64_t> key;
    template <class F>
    void operator()(std::string_view name, const F& f, ron::Defaulted = {}) {
        if constexpr (std::is_integral_v<F> && !std::is_same_v<F, bool>) {
            if (!key && (name == "placement" || name == "number" || name == "slot")) key = std::uint64_t(f);
        }
    }
};

template <class T>
std::optional<std::uint64_t> key_of(const T& value) {
    if constexpr (ron::Record<T>) {
        Key k;
        T::fields(value, k);
        return k.key;
    } else if constexpr (ron::detail::is_tuple<T>::value) {
        using First = std::remove_cvref_t<decltype(std::get<0>(value))>;
        if constexpr (std::is_same_v<First, std::uint64_t>)
            return std::get<0>(value);
        else
            return std::nullopt;
    } else {
        return std::nullopt;
    }
}

}  // namespace detail

// Walks a record's own fields (not entered under a name).
template <ron::Record T, class V>
void walk_fields(const T& record, V& v, bool present = true) {
    detail::Fields<V> f{v, present};
    T::fields(record, f);
}

template <class T, class V>
void walk(std::string_view name, const T& value, V& v, bool present) {
    using namespace ron::detail;
    if constexpr (std::is_same_v<T, std::string>) {
        v.leaf(name, std::string_view(value), present);
    } else if constexpr (detail::is_leaf<T>) {
        v.leaf(name, value, present);
    } else if constexpr (is_optional<T>::value) {
        v.enter(name);
        v.leaf("?", value.has_value(), present);
        if (value)
            walk("", *value, v, present);
        else
            walk("", typename T::value_type{}, v, false);
        v.leave();
    } else if constexpr (is_boxed<T>::value) {
        v.enter(name);
        v.leaf("?", value.has_value(), present);
        if (value) walk("", *value, v, present);
        v.leave();
    } else if constexpr (is_std_array<T>::value) {
        v.enter(name);
        detail::Place place;
        for (std::size_t i = 0; i < value.size(); ++i) walk(place.of(i), value[i], v, present);
        v.leave();
    } else if constexpr (is_tuple<T>::value) {
        v.enter(name);
        std::apply(
            [&](const auto&... member) {
                std::size_t i = 0;
                detail::Place place;
                (walk(place.of(i++), member, v, present), ...);
            },
            value);
        v.leave();
    } else if constexpr (is_vector<T>::value) {
        using E = typename T::value_type;
        v.enter(name);
        v.leaf("#", std::uint64_t(value.size()), present);
        detail::Place place;
        for (std::size_t i = 0; i < value.size(); ++i) {
            const std::string_view at = place.of(i);
            if constexpr ((ron::Record<E> || is_tuple<E>::value) && detail::WantsItems<V>) {
                v.enter_item(at, detail::key_of(value[i]));
                walk("", value[i], v, present);
                v.leave_item();
            } else {
                walk(at, value[i], v, present);
            }
        }
        v.leave();
    } else if constexpr (OwnHash<T> && !(ron::Record<T> && detail::every_field<V>())) {
        v.leaf(name, value.sync_hash(), present);
    } else {
        static_assert(ron::Record<T>,
                      "a synced field is a number, flag, enumeration, text, optional, box, tuple, "
                      "array, list or record");
        v.enter(name);
        walk_fields(value, v, present);
        v.leave();
    }
}

// Feeds the present leaves into a sync hash, each by its own width (floats
// folded); an optional's presence goes in as a flag before its contents.
struct Hashing {
    SyncHasher& h;
    void enter(std::string_view) {}
    void leave() {}
    template <class T>
    void leaf(std::string_view, T value, bool present) {
        if (!present) return;
        if constexpr (std::is_enum_v<T>) {
            leaf({}, std::underlying_type_t<T>(value), true);
        } else if constexpr (std::is_same_v<T, std::string_view>) {
            h.write_str(value);
        } else if constexpr (std::is_same_v<T, bool>) {
            h.write_bool(value);
        } else if constexpr (std::is_same_v<T, float>) {
            h.write_f32(value);
        } else if constexpr (std::is_same_v<T, double>) {
            h.write_f64(value);
        } else if constexpr (sizeof(T) == 1) {
            h.write_u8(std::uint8_t(value));
        } else if constexpr (sizeof(T) == 2) {
            h.write_u16(std::uint16_t(value));
        } else if constexpr (sizeof(T) == 4) {
            h.write_u32(std::uint32_t(value));
        } else {
            h.write_u64(std::uint64_t(value));
        }
    }
};

template <ron::Record T>
void hash_into(SyncHasher& h, const T& record) {
    Hashing v{h};
    walk_fields(record, v);
}

// Every leaf's dotted path, in walk order.
struct Paths {
    std::vector<std::string> out;
    std::vector<std::string> prefix;
    void enter(std::string_view name) { prefix.push_back(join(name)); }
    void leave() { prefix.pop_back(); }
    template <class T>
    void leaf(std::string_view name, T, bool) {
        out.push_back(join(name));
    }
    std::string join(std::string_view name) const {
        std::string p = prefix.empty() ? std::string() : prefix.back();
        if (!name.empty()) {
            if (!p.empty()) p += '.';
            p += name;
        }
        return p;
    }
};

template <ron::Record T>
std::vector<std::string> leaf_paths() {
    Paths v;
    walk_fields(T{}, v);
    return std::move(v.out);
}

}  // namespace wux::sync_fields
