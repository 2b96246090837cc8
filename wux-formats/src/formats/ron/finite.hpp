#pragma once
// Where a record holds a number that is not finite (NaN or an infinity), by
// the record's own field list: records that come from other machines are
// refused whole when one does.
#include <cmath>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "formats/ron/traits.hpp"
#include "formats/ron/value.hpp"

namespace wux::ron {

template <class T>
bool find_non_finite(const T& v, std::string& path);

namespace detail {

inline void push_path(std::string& path, std::string_view part) {
    if (!path.empty()) path.push_back('.');
    path.append(part);
}

struct FiniteFields {
    std::string& path;
    bool found = false;
    template <class F>
    void operator()(std::string_view name, const F& f) {
        if (found) return;
        const std::size_t at = path.size();
        push_path(path, name);
        if (find_non_finite(f, path))
            found = true;
        else
            path.resize(at);
    }
    template <class F>
    void operator()(std::string_view name, const F& f, Defaulted) {
        (*this)(name, f);
    }
};

template <class Items>
bool find_in_list(const Items& items, std::string& path) {
    std::size_t k = 0;
    for (const auto& item : items) {
        const std::size_t at = path.size();
        push_path(path, std::to_string(k++));
        if (find_non_finite(item, path)) return true;
        path.resize(at);
    }
    return false;
}

}  // namespace detail

// True when `v` holds a NaN or infinite number; `path` then ends with the
// dotted field path of the first one ("items.3.position.1").
template <class T>
bool find_non_finite(const T& v, std::string& path) {
    using namespace detail;
    if constexpr (std::is_floating_point_v<T>) {
        return !std::isfinite(v);
    } else if constexpr (std::is_arithmetic_v<T> || std::is_enum_v<T> || std::is_same_v<T, std::string> ||
                         std::is_same_v<T, Value>) {
        return false;
    } else if constexpr (is_vector<T>::value || is_std_array<T>::value) {
        return find_in_list(v, path);
    } else if constexpr (is_tuple<T>::value) {
        bool found = false;
        std::size_t k = 0;
        auto one = [&](const auto& e) {
            const std::size_t at = path.size();
            push_path(path, std::to_string(k++));
            if (find_non_finite(e, path)) return true;
            path.resize(at);
            return false;
        };
        std::apply([&](const auto&... elems) { ((found = found || one(elems)), ...); }, v);
        return found;
    } else if constexpr (is_optional<T>::value || is_boxed<T>::value) {
        return v.has_value() && find_non_finite(*v, path);
    } else if constexpr (is_map<T>::value) {
        std::size_t k = 0;
        for (const auto& [key, value] : v) {
            const std::size_t at = path.size();
            push_path(path, std::to_string(k++));
            if (find_non_finite(key, path) || find_non_finite(value, path)) return true;
            path.resize(at);
        }
        return false;
    } else if constexpr (is_variant<T>::value) {
        return std::visit([&path](const auto& alt) { return find_non_finite(alt, path); }, v);
    } else if constexpr (Record<T>) {
        FiniteFields f{path};
        T::fields(v, f);
        return f.found;
    } else {
        static_assert(sizeof(T) == 0, "this type has no field list");
    }
}

// The dotted path of the first number in `v` that is not finite; none when
// every number is.
template <class T>
std::optional<std::string> non_finite(const T& v) {
    std::string path;
    if (find_non_finite(v, path)) return path.empty() ? std::string("the value") : path;
    return std::nullopt;
}

}  // namespace wux::ron
