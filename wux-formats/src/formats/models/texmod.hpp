#pragma once
// The texture-modifier table of an ANIM.PS2: records that scroll a texture,
// step through a flip-book on ticks, or pick a frame from the action's frame.
#include <cstdint>
#include <string>
#include <vector>

#include "formats/bytes.hpp"
#include "formats/result.hpp"
#include "formats/truncated.hpp"

namespace wux::formats {

using TexModError = Truncated;

struct TexModKind {
    enum class Type : std::uint8_t { Index, Named, Code2, Code3, Code4, Code5, CodeOther };
    Type type = Type::Index;
    std::uint16_t index = 0;  // Index: the low 16 bits of the kind word
    std::string name;         // Named: the kind name
    bool operator==(const TexModKind&) const = default;
};

struct TexMod {
    std::uint16_t tag = 0;
    std::string name;
    std::uint16_t target = 0;
    TexModKind kind;
    std::int16_t count = 0;  // flip-book frames, or scroll speed (sign = direction)
    std::int16_t first = 0;  // first action frame, or scroll phase
    std::uint32_t step = 0;  // ticks (or action frames) per frame
    std::uint32_t start = 0;

    static constexpr std::size_t kSize = 88;
    static Result<std::vector<TexMod>, TexModError> parse_all(Bytes anim_file);
    // `record` holds at least kSize bytes.
    static TexMod parse_record(Bytes record);

    std::uint32_t steps() const { return step > 0 ? step : 1; }
    // Flip-book frame at a tick.
    std::uint32_t frame(std::uint64_t tick) const;
    // Scroll offset in [0, 1) (negated for a negative count) at a time in ticks.
    float scroll(double t) const;
    // Frame chosen by the current action's frame number.
    std::int32_t action_frame(std::int32_t n) const;
    bool operator==(const TexMod&) const = default;
};

}  // namespace wux::formats
