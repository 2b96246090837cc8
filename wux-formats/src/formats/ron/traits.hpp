#pragma once
// How C++ types map onto RON, shared by the typed reader, the writer and the
// debug text.
//
// A record describes its fields once:
//
//     struct StatBonus {
//         float strength = 0.0f, armour = 0.0f;
//         static constexpr std::string_view ron_name = "StatBonus";
//         static void fields(auto& self, auto& v) {
//             v("strength", self.strength);
//             v("armour", self.armour, ron::defaulted);  // may be missing on reading
//         }
//     };
//
// `fields` serves const and mutable records alike. A std::optional or Boxed
// field reads as absent when missing; other fields must be present unless
// marked `defaulted`, which keeps the record's default.
//
// A plain enumeration is written by variant name; it declares its names with a
// function found by argument-dependent lookup, the values being 0, 1, 2...:
//
//     constexpr std::array<std::string_view, 2> ron_variants(Kind) { return {"Music", "Effect"}; }
//
// A std::variant of records is an enumeration whose variants carry fields; each
// alternative's ron_name is the variant's name, and a record without fields is
// a unit variant.
#include <array>
#include <concepts>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "formats/boxed.hpp"

namespace wux::ron {

struct Defaulted {};
inline constexpr Defaulted defaulted{};

namespace detail {

struct NameCollector {
    std::vector<std::string_view> names;
    template <class F>
    void operator()(std::string_view name, F&) {
        names.push_back(name);
    }
    template <class F>
    void operator()(std::string_view name, F& f, Defaulted) {
        (*this)(name, f);
    }
};

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_std_array : std::false_type {};
template <class T, std::size_t N>
struct is_std_array<std::array<T, N>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
struct is_boxed : std::false_type {};
template <class T>
struct is_boxed<Boxed<T>> : std::true_type {};
template <class T>
struct is_tuple : std::false_type {};
template <class... T>
struct is_tuple<std::tuple<T...>> : std::true_type {};
template <class A, class B>
struct is_tuple<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_map : std::false_type {};
template <class K, class V, class C, class A>
struct is_map<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct is_variant : std::false_type {};
template <class... T>
struct is_variant<std::variant<T...>> : std::true_type {};

}  // namespace detail

template <class T>
concept Record = requires(T& t, detail::NameCollector& c) {
    { T::ron_name } -> std::convertible_to<std::string_view>;
    T::fields(t, c);
};

template <class T>
concept NamedEnum = std::is_enum_v<T> && requires(T t) {
    ron_variants(t);
};

// The field names of a record in declaration order, collected once per type.
template <Record T>
const std::vector<std::string_view>& field_names() {
    static const std::vector<std::string_view> names = [] {
        detail::NameCollector c;
        T probe{};
        T::fields(probe, c);
        return std::move(c.names);
    }();
    return names;
}

template <NamedEnum T>
constexpr auto variant_names() {
    return ron_variants(T{});
}

}  // namespace wux::ron
