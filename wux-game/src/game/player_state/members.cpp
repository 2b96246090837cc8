// Class records, class changes and the guide.
#include <algorithm>

#include "formats/bytes.hpp"
#include "game/player_state/record.hpp"

namespace wux::player_state {
namespace {

void take_size(PlayerState& r, const BodySize& size) {
    r.radius = size.radius;
    r.half_height = size.half_height;
    r.head_height = size.head_height;
    r.powerup_time = size.powerup_time;
}

}  // namespace

// Missing stats give a default BodySize, so a hero can be built without the class file. The stats
// hold a full height and the record half of it: a height of 6 is kept as 3.
BodySize BodySize::of(const std::optional<formats::PlayerStats>& stats) {
    if (!stats) return {};
    const ClassStats c = ClassStats::of(*stats);
    return {c.radius, c.height * 0.5f, c.head_height, c.powerup_time};
}

PlayerState PlayerState::fresh(std::string class_code, const BodySize& size) {
    PlayerState r;
    r.class_ = std::move(class_code);
    take_size(r, size);
    return r;
}

// The fields are filled by position, so this list must keep the order in which ClassRecord
// declares them.
ClassRecord PlayerState::class_record() const {
    return ClassRecord{class_,     level,         experience, health, gold,       keys,       potions,
                       runestones, realms_beaten, bought,     kills,  generators, gold_found, play_fields};
}

// Swaps per-class progress through `others`: the leaving class is stored there and the new one
// taken out, so the class in play has no entry of its own. Powers are not part of the swap and
// stay as they are.
void PlayerState::change_class(std::string_view code, const std::optional<formats::PlayerStats>& stats) {
    std::string to = ascii_upper(code);
    if (to == class_) return;
    ClassRecord leaving = class_record();
    // Dropping any older entry first keeps at most one record per class, so the search below
    // cannot find a stale one.
    std::erase_if(others, [&](const ClassRecord& c) { return c.class_ == leaving.class_; });
    others.push_back(std::move(leaving));

    ClassRecord back;
    auto found = std::find_if(others.begin(), others.end(), [&](const ClassRecord& c) { return c.class_ == to; });
    if (found != others.end()) {
        back = std::move(*found);
        others.erase(found);
    } else {
        // A class played for the first time starts from fresh values; the default size does not
        // matter here, as the real one is set from `stats` further down.
        back = PlayerState::fresh(to, {}).class_record();
    }
    level = std::max<std::uint32_t>(back.level, 1);
    experience = back.experience;
    gold = back.gold;
    keys = back.keys;
    potions = std::move(back.potions);
    runestones = std::move(back.runestones);
    realms_beaten = back.realms_beaten;
    bought = back.bought;
    kills = back.kills;
    generators = back.generators;
    gold_found = back.gold_found;
    play_fields = back.play_fields;
    class_ = std::move(to);
    take_size(*this, BodySize::of(stats));
    const float cap = max_health();
    // With a cap of 500, a stored health of 320 comes back as it was, while 0 or 700 becomes 500.
    health = back.health > 0.0f && back.health < cap ? back.health : cap;
}

void PlayerState::become_olbrey(std::string_view variant, const std::optional<formats::PlayerStats>& stats) {
    Boxed<Character> own = std::move(olbrey);
    olbrey.reset();
    // The own record stored first is the one that comes back.
    if (!own) own = Boxed<Character>(Character{*this, std::string(variant)});
    class_ = "WIZ";
    take_size(*this, BodySize::of(stats));
    health = 9999.0f;
    level = 99;
    experience = 344600;
    gold = 5000;
    keys = 9;
    // Keeps the first nine entries and fills missing ones with 0.
    potions.resize(9, 0);
    realms_beaten = 0x7FE;
    runestones.clear();
    for (std::int32_t r = 0; r <= 12; ++r) runestones.push_back(r);
    bits = {};
    bought = {};
    powers = {};
    olbrey = std::move(own);
}

std::optional<std::string> PlayerState::leave_olbrey() {
    if (!olbrey) return std::nullopt;
    // Moved to a local first, because the assignment to *this replaces `olbrey`, which holds it.
    Character own = std::move(*olbrey);
    const bool was_alive = alive;
    *this = std::move(own.state);
    // The alive flag carries over from the guide; the rest comes from the stored record, whose own
    // `olbrey` is empty, which ends the guide form.
    alive = was_alive;
    return std::move(own.variant);
}

}  // namespace wux::player_state
