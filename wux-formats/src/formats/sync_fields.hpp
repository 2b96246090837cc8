#pragma once
// Walks the leaves of a synced record by its field list, the same `fields`
// its RON form uses, so that a module's sync hash and the determinism gate's
// field-by-field samples read one list and cannot drift apart.
//
// A leaf is a number, a flag or an enumeration. Records, pairs and arrays
// are walked in order, their leaves named by dotted paths ("mover.position.0",
// "ground.1"). An absent optional still walks a default value with `present`
// false, so that every walk of a type visits the same leaves; a nested record
// with its own `sync_hash()` is one 64-bit leaf.
//
// A visitor has:
//     void enter(std::string_view name);  // a record, pair, array or optional
//     void leave();
//     template <class T> void leaf(std::string_view name, T value, bool present);
// and each optional tells whether it is present as a leaf of type bool named
// "?" inside it.
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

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

inline constexpr std::array<std::string_view, 8> INDEX{"0", "1", "2", "3", "4", "5", "6", "7"};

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

}  // namespace detail

// Walks a record's own fields (not entered under a name).
template <ron::Record T, class V>
void walk_fields(const T& record, V& v, bool present = true) {
    detail::Fields<V> f{v, present};
    T::fields(record, f);
}

template <class T, class V>
void walk(std::string_view name, const T& value, V& v, bool present) {
    if constexpr (std::is_same_v<T, bool> || std::is_arithmetic_v<T> || std::is_enum_v<T>) {
        v.leaf(name, value, present);
    } else if constexpr (ron::detail::is_optional<T>::value) {
        v.enter(name);
        v.leaf("?", value.has_value(), present);
        if (value) walk("", *value, v, present);
        else walk("", typename T::value_type{}, v, false);
        v.leave();
    } else if constexpr (ron::detail::is_std_array<T>::value) {
        static_assert(std::tuple_size_v<T> <= detail::INDEX.size());
        v.enter(name);
        for (std::size_t i = 0; i < value.size(); ++i) walk(detail::INDEX[i], value[i], v, present);
        v.leave();
    } else if constexpr (ron::detail::is_tuple<T>::value) {
        static_assert(std::tuple_size_v<T> == 2, "a synced tuple is a pair");
        v.enter(name);
        walk("0", value.first, v, present);
        walk("1", value.second, v, present);
        v.leave();
    } else if constexpr (OwnHash<T>) {
        v.leaf(name, value.sync_hash(), present);
    } else {
        static_assert(ron::Record<T>, "a synced field is a number, flag, enumeration, optional, pair, array or record");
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
