/*
 * Shows two blocks of debug text over the game: a status line for each party member, and the
 * current hint. Both nodes are spawned hidden at start-up. ShowInPlay sets their Visibility from
 * the screen, the environment switch and the debug option, and Update reads that component to
 * decide whether to write. Changes seen while a block is hidden are remembered in a due flag, so
 * the text is brought up to date once it shows again.
 */
#include "game/status_hud/status_hud.hpp"

#include <iterator>

#include <fmt/format.h>

#include "engine/input/input.hpp"
#include "engine/transform.hpp"
#include "engine/ui/ui.hpp"
#include "formats/detmath.hpp"
#include "game/files/files.hpp"
#include "game/frontend/frontend.hpp"
#include "game/hints/hints.hpp"
#include "game/options/options.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"

namespace wux::status_hud {
using namespace engine;

namespace {

std::string_view kind_label(std::int32_t subtype) {
    switch (subtype) {
        case 5: return "WEAPON";
        case 6: return "ARMOR";
        case 7: return "SPEED";
        case 8: return "MAGIC";
        case 9: return "SPECIAL";
        default: return "POWER";
    }
}

std::string_view state_label(player_state::SlotState s) {
    switch (s) {
        case player_state::SlotState::On: return "on";
        case player_state::SlotState::Off: return "off";
        default: return "held";
    }
}

template <class Marker>
std::optional<Entity> the_node(World& world) {
    return world.query<const Marker>().single();
}

// A node without a Visibility counts as shown. Only the node's own component is looked at.
bool shows(const World& world, Entity node) {
    const Visibility* v = world.get<Visibility>(node);
    return !v || *v != Visibility::Hidden;
}

}  // namespace

std::string status_line(const player_state::PlayerState& r) {
    std::string t;
    append_status_line(t, r);
    return t;
}

// Appends to the caller's string instead of returning a new one, so Update can build the whole
// party's text in one buffer it keeps.
void append_status_line(std::string& t, const player_state::PlayerState& r) {
    auto out = std::back_inserter(t);
    fmt::format_to(out, "{}  LEVEL {} (XP {})   HEALTH ", r.class_, r.level, r.experience);
    if (r.alive) {
        const float steps = r.level == 0 ? 0.0f : float(r.level - 1);
        // The maximum is 500 at level 1 plus 100 for each further level, capped at 9999: level 10
        // gives 1400, and level 96 would give 10000 and shows 9999. Level 0 counts as level 1.
        fmt::format_to(out, "{:.0f}/{:.0f}", r.health, std::min(100.0f * steps + 500.0f, 9999.0f));
    } else {
        t += "DEAD";
    }
    fmt::format_to(out, "\nGOLD {}   KEYS {}   POTIONS {}", r.gold, r.keys, r.potions.size());
    std::int64_t crystals = 0;
    // Negative counts are taken as 0, so they can't cancel out crystals held in another entry.
    for (std::int16_t c : r.quest.crystals) crystals += std::max<std::int16_t>(c, 0);
    if (!r.runestones.empty() || crystals > 0 || r.quest.legendary != 0) {
        fmt::format_to(out, "   RUNES {}   CRYSTALS {}   LEGENDARY {:#x}", r.runestones.size(), crystals,
                       r.quest.legendary);
    }
    for (const player_state::Power& p : r.powers) {
        // A time of exactly 0 marks a slot with nothing to show. A negative time is still listed,
        // but without seconds.
        if (p.time == 0.0f) continue;
        fmt::format_to(out, "\n{} {:#x} {}", kind_label(p.subtype), p.value, state_label(p.state));
        if (p.amount > 0.0f) fmt::format_to(out, " x{:.0f}", p.amount);
        if (p.time > 0.0f) fmt::format_to(out, "  {:.0f}s", p.time);
    }
}

// Must run before the two systems can do anything, as they find the nodes by the StatusText and
// HintText markers set here.
void spawn(World& world) {
    DebugText status;
    status.size = 22.0f;
    status.color = {1.0f, 0.92f, 0.6f, 1.0f};
    status.shadow_offset = {4.0f, 4.0f};
    status.shadow_color = {0.0f, 0.0f, 0.0f, 0.75f};
    status.position = {14.0f, 12.0f};
    world.spawn(std::move(status), Visibility::Hidden, StatusText{});
    DebugText hint;
    hint.size = 26.0f;
    hint.shadow_offset = {4.0f, 4.0f};
    hint.shadow_color = {0.0f, 0.0f, 0.0f, 0.75f};
    hint.position = {0.0f, 420.0f};
    hint.centred = true;
    world.spawn(std::move(hint), Visibility::Hidden, HintText{});
}

// Collects the turbo values first, one for each occupied slot in slot order, because a change in
// them makes the status due just as a change of the party does.
void Update::operator()(World& world) {
    const auto* party = world.get_resource<party::Party>();
    std::vector<std::int32_t>& turbos = turbos_now_;
    turbos.clear();
    if (party) {
        for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
            if (!party->get(slot)) continue;
            std::optional<float> turbo;
            world.query<const player::Player>().each([&](Entity, const player::Player& p) {
                // The first player entity with this slot wins. A member without one shows a turbo
                // of 0.
                if (!turbo && p.slot == slot) turbo = p.turbo;
            });
            // Kept as whole numbers, the form in which they are printed, so a change in the
            // fraction alone doesn't rewrite the text.
            turbos.push_back(saturating_cast<std::int32_t>(turbo.value_or(0.0f)));
        }
    }
    // A block is written only while it shows (hidden unless asked for, a
    // text that grew with every new high would allocate in play for
    // nothing); what changed meanwhile is written when it shows again.
    if (auto node = the_node<StatusText>(world); node && party) {
        // The flag stays set while the block is hidden. turbos_ holds the values last written, not
        // those last seen.
        if (world.resource_changed<party::Party>() || turbos_ != turbos) status_due_ = true;
        if (status_due_ && shows(world, *node)) {
            status_due_ = false;
            // Built in a kept string and copied into the text's own room.
            std::string& text = text_;
            text.clear();
            std::size_t i = 0;
            for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
                const party::Member* m = party->get(slot);
                if (!m) continue;
                if (!text.empty()) text += '\n';
                fmt::format_to(std::back_inserter(text), "P{} ", slot + 1);
                append_status_line(text, m->record);
                // `i` advances only for occupied slots, matching the order in which `turbos` was
                // filled; both loops must skip the same slots.
                fmt::format_to(std::back_inserter(text), "   TURBO {}", turbos[i++]);
            }
            if (DebugText* t = world.get_mut<DebugText>(*node)) t->text.assign(text);
            if (turbos_) {
                // Assigning into the existing vector reuses its room; only the first write has to
                // create it.
                turbos_->assign(turbos.begin(), turbos.end());
            } else {
                turbos_ = turbos;
            }
        }
    }
    if (auto node = the_node<HintText>(world)) {
        if (world.resource_changed<hints::Hints>()) hint_due_ = true;
        // Built into the text's own room: a shown hint changes every frame.
        DebugText* t = hint_due_ && shows(world, *node) ? world.get_mut<DebugText>(*node) : nullptr;
        if (t) {
            hint_due_ = false;
            // Cleared before the check for a current hint, so a hint that has ended leaves an
            // empty block.
            t->text.clear();
            if (const auto* hints = world.get_resource<hints::Hints>(); hints && hints->current) {
                for (const std::string& line : hints->current->lines) {
                    if (!t->text.empty()) t->text += ' ';
                    t->text += line;
                }
            }
        }
    }
}

// Shows both blocks during play if the environment switch or the debug option is on, and hides
// them otherwise.
void ShowInPlay::operator()(World& world) {
    // Read once and kept, so a later change of the variable has no effect on this run of the game.
    if (!env_) env_ = files::env_on("WUX_DEBUG_HUD");
    auto* options = world.get_resource<options::GameOptions>();
    const auto* keys = world.get_resource<ButtonInput<KeyCode>>();
    if (options && options::DEV_KEYS && keys && keys->just_pressed(KeyCode::F1)) {
        world.resource_mut<options::GameOptions>().debug_overlay = !options->debug_overlay;
    }
    const std::optional<frontend::Screen> screen = frontend::screen(world);
    // Having no front-end screen at all counts as playing.
    const bool playing = !screen || *screen == frontend::Screen::Playing;
    // Fetched again after the toggle, so a press of F1 takes effect in the same run.
    options = world.get_resource<options::GameOptions>();
    const bool show = playing && (*env_ || (options && options->debug_overlay));
    const Visibility want = show ? Visibility::Inherited : Visibility::Hidden;
    // The entities are gathered first, because inserting a component while a query is walking the
    // world could disturb the walk.
    std::vector<Entity>& nodes = nodes_;
    nodes.clear();
    world.query<const StatusText>().each([&](Entity e, const StatusText&) { nodes.push_back(e); });
    world.query<const HintText>().each([&](Entity e, const HintText&) { nodes.push_back(e); });
    for (Entity e : nodes) {
        const Visibility* now = world.get<Visibility>(e);
        if (!now) {
            world.insert(e, want);
        } else if (*now != want) {
            *world.get_mut<Visibility>(e) = want;
        }
    }
}

void StatusHudPlugin::build(App& app) {
    // Makes sure the hints resource exists before Update first asks whether it has changed.
    app.world().init_resource<hints::Hints>();
    app.add_systems(Startup, system<&spawn>());
    app.add_systems(engine::Update, system("status_hud::update", status_hud::Update{}));
    app.add_systems(engine::Update, system("status_hud::show_in_play", ShowInPlay{}));
}

}  // namespace wux::status_hud
