/*
 * Builds party members and keeps them in step with the queued party changes. A choice becomes a
 * record sized from the class's file, or from default values when that file gives none, and then
 * takes the saved hero's progress. The guide is not built directly: an ordinary hero is made first
 * and put away inside the guide's record, to be restored when another class is chosen. Changes to
 * a member already in its slot therefore undo the guide form before they compare or switch
 * classes.
 */
#include "game/player_state/player_state.hpp"

#include <cstdlib>

#include <fmt/format.h>

#include "engine/log.hpp"
#include "formats/bytes.hpp"
#include "game/files/files.hpp"

namespace wux::player_state {
namespace {

// WUX_KEYS: an unsigned 32-bit decimal, an optional leading plus sign.
std::optional<std::uint32_t> keys_from_env() {
    const char* v = std::getenv("WUX_KEYS");
    if (!v) return std::nullopt;
    std::string_view s = v;
    if (!valid_utf8(s)) return std::nullopt;
    auto n = files::parse_u64(s);
    // 4294967295 is the largest value taken; 4294967296 counts as no setting rather than wrapping
    // to 0.
    if (!n || *n > 0xFFFFFFFFu) return std::nullopt;
    return std::uint32_t(*n);
}

// Without an install every class takes the stand-in size.
party::Member make_member(const install::GameInstall* install, const PlayerChoice& choice, std::string_view name,
                          const saves::SavedCharacter* saved, const party::Controls& controls) {
    if (is_guide(choice.class_)) {
        PlayerChoice own = saved ? PlayerChoice{saved->class_, saved->variant}
                                 : PlayerChoice{std::string(kGuideMemberClass), choice.variant};
        // A saved hero of the guide's own class would build itself for ever:
        // its own record is then a wizard's.
        if (is_guide(own.class_)) own.class_ = kGuideMemberClass;
        // Builds the ordinary hero first, since become_olbrey stores the record it is called on.
        // The inner call cannot take this branch again, because `own` no longer names the guide.
        // With a saved hero, its class and variant replace the chosen variant.
        party::Member m = make_member(install, own, name, saved, controls);
        m.record.become_olbrey(own.variant, class_stats(install, kGuideClass));
        m.class_ = kGuideMemberClass;
        m.variant = kGuideVariant;
        return m;
    }
    auto stats = class_stats(install, choice.class_);
    if (!stats) engine::log::warn("player_state", "no PDATA record for {}; using stand-in hero size", choice.class_);
    PlayerState record = PlayerState::fresh(ascii_upper(choice.class_), BodySize::of(stats));
    // Capped at nine, so a setting of 12 gives 9. It is set before the saved hero is applied, so
    // anything `apply` writes to the keys wins.
    if (auto keys = keys_from_env()) record.keys = std::min<std::uint32_t>(*keys, 9);
    if (saved) saved->apply(record);
    // The member keeps the class code as it was chosen while its record holds it in upper case, so
    // comparisons between the two must ignore case.
    return party::Member{choice.class_, choice.variant, std::string(name), std::move(record), controls};
}

}  // namespace

bool is_guide(std::string_view code) { return code.size() == 3 && ascii_iequal(code, kGuideClass); }

// Allowing only letters and digits means that a path built from the code cannot gain a slash or a
// dot.
bool plain_name(std::string_view code) {
    if (code.empty() || code.size() > 16) return false;
    for (char c : code)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

// An absent install, a refused code, a failed read and a failed parse all give the same empty
// result, which callers turn into the default size.
std::optional<formats::PlayerStats> class_stats(const install::GameInstall* install, std::string_view code) {
    if (!install || !plain_name(code)) return std::nullopt;
    auto bytes = install->read(fmt::format("PDATA/{}.WAD", code));
    if (!bytes) return std::nullopt;
    auto stats = formats::PlayerStats::parse(*bytes);
    if (!stats) return std::nullopt;
    return *stats;
}

party::Member new_member(const install::GameInstall& install, const PlayerChoice& choice, std::string_view name,
                         const saves::SavedCharacter* saved, const party::Controls& controls) {
    return make_member(&install, choice, name, saved, controls);
}

// Later changes see the result of earlier ones, so a Clear followed by a Set leaves just the new
// member.
void apply_party_changes(party::Party& party, std::span<const PartyChange> changes,
                         const install::GameInstall* install) {
    for (const PartyChange& change : changes) {
        if (std::holds_alternative<PartyChange::Clear>(change.change)) {
            for (auto& slot : party.slots) slot.reset();
        } else if (const auto* leave = std::get_if<PartyChange::Leave>(&change.change)) {
            if (const party::Member* m = party.get(leave->slot)) {
                engine::log::info("player_state", "player {}: {} leaves the game", leave->slot + 1, m->name);
                party.slots[leave->slot].reset();
            }
        } else {
            const auto& set = std::get<PartyChange::Set>(change.change);
            party::Member* m = party.get(set.slot);
            // An empty slot or a `fresh` request builds a whole new member; otherwise the one in
            // place is edited and its record kept. The `saved` hero is used only when building.
            if (!m || set.fresh) {
                party::Member joined =
                    make_member(install, set.choice, set.name, set.saved ? &*set.saved : nullptr, set.controls);
                engine::log::info("player_state", "player {}: {} the {} ({})", set.slot + 1, joined.name, joined.class_,
                                  joined.variant);
                party.join(set.slot, std::move(joined));
                continue;
            }
            m->name = set.name;
            m->controls = set.controls;
            const bool to_guide = is_guide(set.choice.class_);
            // Already the guide: only the name and controls change. Going on would restore the own
            // record and build the guide anew, resetting its health, level and powers.
            if (to_guide && m->record.olbrey) continue;
            // The own hero must be back before the class comparison below, which would otherwise
            // see the guide's displayed WIZ. A hero who returns to its own class then gets its
            // record back without a class change.
            if (m->record.olbrey) {
                if (auto variant = m->record.leave_olbrey()) {
                    m->class_ = m->record.class_;
                    m->variant = std::move(*variant);
                }
            }
            if (to_guide) {
                // The variant is passed on before the guide's one overwrites it, as this is what
                // leave_olbrey later hands back.
                m->record.become_olbrey(m->variant, class_stats(install, kGuideClass));
                m->class_ = kGuideMemberClass;
                m->variant = kGuideVariant;
                engine::log::info("player_state", "player {}: {} is now Olbrey (level {})", set.slot + 1, m->name,
                                  m->record.level);
                continue;
            }
            if (!ascii_iequal(m->class_, set.choice.class_)) {
                m->record.change_class(set.choice.class_, class_stats(install, set.choice.class_));
                engine::log::info("player_state", "player {}: {} is now the {} (level {})", set.slot + 1, m->name,
                                  set.choice.class_, m->record.level);
            }
            // Set even when the class is the same, so that a change of colour alone takes effect.
            m->class_ = set.choice.class_;
            m->variant = set.choice.variant;
        }
    }
}

}  // namespace wux::player_state
