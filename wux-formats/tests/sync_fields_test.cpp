// Walking a synced record's leaves by its field list: the paths the gate
// names and the bytes the sync hash takes.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "formats/sync_fields.hpp"

using namespace wux;

namespace {

// The one-byte underlying type matters: the hash test expects mode as a single write_u8, so B goes
// in as 1.
enum class Mode : std::uint8_t { A, B };

// A type with sync_hash() is one leaf: the walk takes the returned number and never visits x. With
// x = 1 the leaf is 0x1122334455667789.
struct Summary {
    std::uint32_t x = 0;
    std::uint64_t sync_hash() const { return 0x1122334455667788ull + x; }
};

struct Inner {
    float f = 0.0f;
    std::optional<std::int32_t> n;
    static constexpr std::string_view ron_name = "Inner";
    // The order of the v calls is the order of the walk, so it fixes both the path list and the
    // order of hashed bytes. Names reach the paths but not the hash. Taking s as auto& lets one
    // list serve const and mutable records.
    static void fields(auto& s, auto& v) {
        v("f", s.f);
        v("n", s.n);
    }
};

struct Outer {
    std::uint16_t a = 0;
    std::array<float, 2> pos{};
    std::pair<bool, double> p{};
    Mode mode = Mode::A;
    std::optional<Inner> inner;
    Summary summary;
    static constexpr std::string_view ron_name = "Outer";
    static void fields(auto& s, auto& v) {
        v("a", s.a);
        v("pos", s.pos);
        v("p", s.p);
        v("mode", s.mode);
        v("inner", s.inner);
        v("summary", s.summary);
    }
};

// A record with a placement field; as a list element it is keyed by that value.
struct Thing {
    std::uint64_t placement = 0;
    std::string name;
    static constexpr std::string_view ron_name = "Thing";
    static void fields(auto& s, auto& v) {
        v("placement", s.placement);
        v("name", s.name);
    }
};

struct Level {
    std::vector<float> ends;
    std::vector<Thing> things;
    // Elements without field names: their members are walked as 0, 1, 2, and the leading integer
    // serves as the key. The pairs in plain start with a float and so get no key.
    std::vector<std::tuple<std::uint64_t, bool, float>> statues;
    std::vector<std::pair<float, bool>> plain;
    std::array<std::uint8_t, 10> wide{};
    // Level contains itself here, which works only because the box can be declared while Level is
    // still incomplete. A default box is empty, and that ends the recursion.
    Boxed<Level> inside;
    Summary summary;
    static constexpr std::string_view ron_name = "Level";
    static void fields(auto& s, auto& v) {
        v("ends", s.ends);
        v("things", s.things);
        v("statues", s.statues);
        v("plain", s.plain);
        v("wide", s.wide);
        v("inside", s.inside);
        v("summary", s.summary);
    }
};

// Writes what the walk calls, one word each.
struct Trace {
    static constexpr bool every_field = false;
    std::string out;
    // A record inside a list or box is entered with an empty name, which shows up as a bare "< "
    // in the expected text.
    void enter(std::string_view name) { out.append("<").append(name).append(" "); }
    void leave() { out += "> "; }
    // The place is the element's index as text; the key is printed after "=" only when the walk
    // supplies one, as in "[0=41 ".
    void enter_item(std::string_view place, std::optional<std::uint64_t> key) {
        out.append("[").append(place);
        if (key) out.append("=").append(std::to_string(*key));
        out.append(" ");
    }
    void leave_item() { out += "] "; }
    // The branch must be if constexpr, since std::to_string has no overload for a string_view.
    // Numbers go through to_string, so a bool prints as 0 or 1 and a float with six decimals.
    template <class T>
    void leaf(std::string_view name, T value, bool) {
        out += std::string(name) + ":";
        if constexpr (std::is_same_v<T, std::string_view>)
            out += std::string(value);
        else
            out += std::to_string(value);
        out += " ";
    }
};

}  // namespace

TEST(SyncFields, ListsWalkTheirLengthAndElementsEachKeyedByPlacementOrNumber) {
    Level l;
    l.ends = {0.5f};
    l.things = {{41, "KEY"}};
    l.statues = {{7, true, 1.0f}};
    l.plain = {{2.0f, false}};
    l.wide[9] = 3;
    l.inside = Boxed<Level>(Level{});
    l.summary.x = 0;
    Trace t;
    sync_fields::walk_fields(l, t);
    // A list opens with a "#" leaf holding its length; the fixed array wide has none. Scalar
    // elements are plain leaves named by index, while records, tuples and pairs are wrapped in an
    // item. The long decimal is 0x1122334455667788, the summary hash for x = 0.
    const std::string want =
        "<ends #:1 0:0.500000 > "
        "<things #:1 [0=41 < placement:41 name:KEY > ] > "
        "<statues #:1 [0=7 < 0:7 1:1 2:1.000000 > ] > "
        "<plain #:1 [0 < 0:2.000000 1:0 > ] > "
        "<wide 0:0 1:0 2:0 3:0 4:0 5:0 6:0 7:0 8:0 9:3 > "
        // A box walks its record once; an empty one only its flag.
        "<inside ?:1 < <ends #:0 > <things #:0 > <statues #:0 > <plain #:0 > "
        "<wide 0:0 1:0 2:0 3:0 4:0 5:0 6:0 7:0 8:0 9:0 > <inside ?:0 > summary:1234605616436508552 > > "
        "summary:1234605616436508552 ";
    EXPECT_EQ(t.out, want);
}

TEST(SyncFields, PathsAreTheSameWhetherOptionalsArePresentOrNot) {
    // Taken from the type alone, with no Outer object. An optional adds a ".?" path for its flag
    // ahead of its content, and the record inside it adds no path part of its own: "inner.f".
    const std::vector<std::string> want{"a",       "pos.0",   "pos.1",     "p.0",     "p.1",    "mode",
                                        "inner.?", "inner.f", "inner.n.?", "inner.n", "summary"};
    EXPECT_EQ(sync_fields::leaf_paths<Outer>(), want);
}

TEST(SyncFields, HashTakesEachPresentLeafByItsWidth) {
    Outer o;
    o.a = 7;
    o.pos = {1.5f, -0.0f};
    o.p = {true, 2.25};
    o.mode = Mode::B;
    o.summary.x = 1;
    // The expected digest is built by hand, one write per leaf in field order and at the leaf's
    // own width. A write of another width would feed a different number of bytes.
    SyncHasher want;
    want.write_u16(7);
    want.write_f32(1.5f);
    want.write_f32(-0.0f);
    want.write_bool(true);
    want.write_f64(2.25);
    want.write_u8(1);
    want.write_bool(false);  // no inner: nothing of it follows
    want.write_u64(0x1122334455667789ull);
    SyncHasher got;
    sync_fields::hash_into(got, o);
    EXPECT_EQ(got.finish(), want.finish());

    o.inner = Inner{3.0f, 9};
    // Start again from a new hasher, or the bytes of the first round would still count.
    want = SyncHasher();
    want.write_u16(7);
    want.write_f32(1.5f);
    want.write_f32(0.0f);  // both zeros hash alike
    want.write_bool(true);
    want.write_f64(2.25);
    want.write_u8(1);
    want.write_bool(true);
    want.write_f32(3.0f);
    want.write_bool(true);
    // The signed n is hashed as its 32-bit pattern, after its own presence flag.
    want.write_u32(9);
    want.write_u64(0x1122334455667789ull);
    got = SyncHasher();
    sync_fields::hash_into(got, o);
    EXPECT_EQ(got.finish(), want.finish());
}
