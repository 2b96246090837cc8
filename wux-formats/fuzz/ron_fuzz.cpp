// The RON reader on any bytes: as a value of any shape, and as a record with
// every kind of field. Whatever reads must write and read back to the same.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "formats/ron/debug.hpp"
#include "formats/ron/ron.hpp"

namespace {

using namespace wux;

enum class Kind : std::uint8_t { Empty, Held, On, Off };
// The names stand in enumerator order, so a new enumerator needs its name at the same position and
// a larger array.
constexpr std::array<std::string_view, 4> ron_variants(Kind) { return {"Empty", "Held", "On", "Off"}; }

struct Leaf {
    std::int32_t subtype = 0;
    float amount = 0.0f;
    Kind state = Kind::Empty;
    static constexpr std::string_view ron_name = "Leaf";
    // `s` is a deduced type, so one field list can serve a const record being written and a
    // mutable one being read.
    static void fields(auto& s, auto& v) {
        v("subtype", s.subtype);
        v("amount", s.amount);
        v("state", s.state);
    }
};

struct Tree {
    std::string name;
    std::array<Leaf, 3> leaves{};
    std::vector<std::int32_t> list;
    std::optional<std::pair<std::uint16_t, float>> popup;
    std::map<std::string, std::uint64_t> table;
    double when = 0.0;
    std::uint8_t small = 0;
    bool alive = true;
    ron::Value any;
    // The box lets a Tree hold another Tree, which a plain member could not do because the type is
    // still incomplete here.
    Boxed<Tree> own;
    static constexpr std::string_view ron_name = "Tree";
    static void fields(auto& s, auto& v) {
        v("name", s.name);
        v("leaves", s.leaves);
        v("list", s.list, ron::defaulted);
        v("popup", s.popup);
        v("table", s.table, ron::defaulted);
        v("when", s.when, ron::defaulted);
        v("small", s.small, ron::defaulted);
        v("alive", s.alive, ron::defaulted);
        v("any", s.any, ron::defaulted);
        v("own", s.own);
    }
};

struct Stop {
    std::uint32_t tick = 0;
    static constexpr std::string_view ron_name = "Stop";
    static void fields(auto& s, auto& v) { v("tick", s.tick); }
};
using Message = std::variant<Tree, Stop>;

// Checks a typed value by writing it, reading the text back and writing that again, once in each
// style.
template <class T>
void round_trip(const T& v) {
    for (auto style : {ron::Style::Compact, ron::Style::Pretty}) {
        auto text = ron::to_text(v, style);
        if (!text) continue;  // a Value deeper than the writer's limit
        auto again = ron::from_text<T>(*text);
        if (!again) std::abort();
        auto text2 = ron::to_text(*again, style);
        // Texts are compared rather than values, so the types need no equality operator and a NaN
        // could not fail merely by being unequal to itself.
        if (!text2 || *text2 != *text) std::abort();
    }
    (void)ron::debug_text(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    // The untyped reader takes any shape, so this pass also reaches texts that the typed read
    // below turns down.
    if (auto v = ron::parse(text)) {
        auto out = ron::write(*v);
        if (out) {
            auto again = ron::parse(*out);
            // The first output is the reference, not the input, whose spacing and number forms may
            // differ from what the writer produces.
            if (!again || *ron::write(*again) != *out) std::abort();
        }
    }
    // Only text that reads as one of the two Message alternatives gets this far; everything else
    // is simply a rejected input.
    if (auto m = ron::from_text<Message>(text)) round_trip(*m);
    return 0;
}
