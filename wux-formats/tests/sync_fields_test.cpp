// Walking a synced record's leaves by its field list: the paths the gate
// names and the bytes the sync hash takes.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <utility>

#include "formats/sync_fields.hpp"

using namespace wux;

namespace {

enum class Mode : std::uint8_t { A, B };

struct Summary {
    std::uint32_t x = 0;
    std::uint64_t sync_hash() const { return 0x1122334455667788ull + x; }
};

struct Inner {
    float f = 0.0f;
    std::optional<std::int32_t> n;
    static constexpr std::string_view ron_name = "Inner";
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

}  // namespace

TEST(SyncFields, PathsAreTheSameWhetherOptionalsArePresentOrNot) {
    const std::vector<std::string> want{"a",         "pos.0",   "pos.1",   "p.0",       "p.1",     "mode",
                                        "inner.?",   "inner.f", "inner.n.?", "inner.n", "summary"};
    EXPECT_EQ(sync_fields::leaf_paths<Outer>(), want);
}

TEST(SyncFields, HashTakesEachPresentLeafByItsWidth) {
    Outer o;
    o.a = 7;
    o.pos = {1.5f, -0.0f};
    o.p = {true, 2.25};
    o.mode = Mode::B;
    o.summary.x = 1;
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
    want.write_u32(9);
    want.write_u64(0x1122334455667789ull);
    got = SyncHasher();
    sync_fields::hash_into(got, o);
    EXPECT_EQ(got.finish(), want.finish());
}
