/*
 * Turns a table of 88-byte records into TexMod values, which then compute the frame or scroll
 * offset for a given time. parse_all checks the whole table's range before parse_record reads at
 * fixed offsets. The evaluators are const and keep no running state, so calls may come in any
 * order.
 */
#include "formats/models/texmod.hpp"

#include <algorithm>
#include <cmath>

namespace wux::formats {

TexMod TexMod::parse_record(Bytes r) {
    const std::uint8_t* p = r.data();
    TexMod t;
    t.tag = le16(p);
    t.name = cstr_lossy(Bytes(p + 4, 32));
    t.target = le16(p + 68);
    const std::int32_t w = le32s(p + 72);
    if (w >= 0) {
        t.kind.type = TexModKind::Type::Index;
        t.kind.index = std::uint16_t(w & 0xFFFF);
    } else if (w == -1) {
        t.kind.type = TexModKind::Type::Named;
        t.kind.name = cstr_lossy(Bytes(p + 36, 16));
    } else if (w >= -5) {
        static constexpr TexModKind::Type codes[] = {TexModKind::Type::Code2, TexModKind::Type::Code3,
                                                     TexModKind::Type::Code4, TexModKind::Type::Code5};
        // -2 maps to slot 0 and -5 to slot 3.
        t.kind.type = codes[-w - 2];
    } else {
        t.kind.type = TexModKind::Type::CodeOther;
    }
    t.count = le16s(p + 76);
    t.first = le16s(p + 78);
    t.step = le32(p + 80);
    t.start = le32(p + 84);
    return t;
}

Result<std::vector<TexMod>, TexModError> TexMod::parse_all(Bytes d) {
    if (d.size() < 16) return Err(Truncated{0, 16});
    const std::uint64_t count = le32(d, 8), offset = le32(d, 12);
    const std::uint64_t bytes = count * kSize;
    if (!fits(offset, bytes, d.size())) return Err(Truncated{offset, offset + bytes});
    std::vector<TexMod> out;
    out.reserve(count);
    for (std::uint64_t k = 0; k < count; ++k) out.push_back(parse_record(d.subspan(offset + k * kSize, kSize)));
    return out;
}

std::uint32_t TexMod::frame(std::uint64_t tick) const {
    // Widening to int lets -32768 become 32768; the floor of 1 prevents a modulo by zero.
    const std::uint64_t n = std::max<std::uint64_t>(std::uint64_t(std::abs(int(count))), 1);
    // Tick 25, step 10, start 3 and count 4 give (2 + 3) % 4 = 1.
    return std::uint32_t((tick / steps() + start) % n);
}

float TexMod::scroll(double t) const {
    const double speed = double(std::max(std::abs(int(count)), 1));
    const double x = (t / double(steps()) - double(first)) / speed;
    double r = std::fmod(x, 1.0);
    // fmod keeps the dividend's sign, so a phase of -0.25 wraps to 0.75.
    if (r < 0) r += 1.0;
    const float f = float(r);
    return count < 0 ? -f : f;
}

std::int32_t TexMod::action_frame(std::int32_t n) const {
    const std::int64_t d = std::int64_t(n) - first;
    if (d < 0) return 0;
    const std::int32_t s = std::int32_t(step);
    const std::int64_t q = s > 0 ? d / s : d;
    // With first 10, step 4 and count 3, n = 30 gives 5, held to the last frame, 2; a count of
    // zero or less gives 0.
    return std::int32_t(std::max<std::int64_t>(std::min<std::int64_t>(q, std::int64_t(count) - 1), 0));
}

}  // namespace wux::formats
