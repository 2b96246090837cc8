// The settings' values and the lines of the generated settings pages: the
// two-way switches, the volumes, the control style and the bindings.
#include <fmt/format.h>

#include "game/frontend/screens.hpp"
#include "game/options/options.hpp"

namespace wux::frontend {

namespace {

using K = ItemKind;

struct SettingInfo {
    std::string_view label;
    bool above_3;  // what a per-player setting reads for a slot above 3
    // The texts are listed in the order the choice page shows them, each with the value it stands
    // for, so a setting may put false first, as Rumble Feature does.
    std::array<std::pair<std::string_view, bool>, 2> choices;
};

// Indexed by the number of the Setting, so a row's position must match the enumeration. A row
// moved here without its enumerator would give another setting this label and these choices.
constexpr std::array<SettingInfo, kSettingCount> SETTINGS = {{
    {"Rumble Feature", true, {{{"Off", false}, {"On", true}}}},
    {"Auto Aim", true, {{{"On", true}, {"Off", false}}}},
    {"Auto Attack", true, {{{"On", true}, {"Off", false}}}},
    {"First Person View", false, {{{"Off", false}, {"On", true}}}},
    {"Compass", false, {{{"Hide", false}, {"Show", true}}}},
    {"Full Screen", false, {{{"On", true}, {"Off", false}}}},
    {"VSync", false, {{{"On", true}, {"Off", false}}}},
    {"Developer Keys", false, {{{"On", true}, {"Off", false}}}},
    {"Debug Overlay", false, {{{"On", true}, {"Off", false}}}},
    {"Frame Rate", false, {{{"On", true}, {"Off", false}}}},
    {"Collision Overlay", false, {{{"On", true}, {"Off", false}}}},
    {"Online Camera", false, {{{"Each Player", true}, {"Overhead", false}}}},
}};

// A value past the table reads the last row instead of running off the end.
const SettingInfo& info(Setting s) { return SETTINGS[std::min(std::size_t(s), kSettingCount - 1)]; }

// A template so that one switch serves both reading and writing: const options give a pointer to
// const bool, mutable ones a pointer that can be stored through. Callers have already checked that
// the setting is a per-player one; whatever is not listed lands on first_person.
template <class P>
auto* player_field(Setting s, P& p) {
    switch (s) {
        case Setting::Rumble: return &p.rumble;
        case Setting::AutoAim: return &p.auto_aim;
        case Setting::AutoAttack: return &p.auto_attack;
        default: return &p.first_person;
    }
}

// The counterpart for settings shared by the whole game. Compass has no case of its own and is
// reached through the default, as would be a new shared setting added without a case here.
template <class O>
auto* shared_field(Setting s, O& o) {
    switch (s) {
        case Setting::FullScreen: return &o.fullscreen;
        case Setting::VSync: return &o.vsync;
        case Setting::DevKeys: return &o.dev_keys;
        case Setting::DebugOverlay: return &o.debug_overlay;
        case Setting::FrameRate: return &o.frame_rate;
        case Setting::Collision: return &o.collision;
        case Setting::OnlineCamera: return &o.online_cameras;
        default: return &o.compass;
    }
}

// The tab parts the label from its value. The value reads On or Off here even for settings whose
// choice page uses other words, such as Hide and Show.
std::string switch_line(Setting s, const options::GameOptions& o, std::size_t slot) {
    return fmt::format("{}\t{}", setting_label(s), setting_get(s, o, slot) ? "On" : "Off");
}

template <class T, class Name>
std::string joined(const std::vector<T>& list, Name name) {
    // An action with nothing bound shows a dash, so its line never ends in an empty value. Two
    // names A and B give "A, B".
    if (list.empty()) return "-";
    std::string out;
    for (const T& x : list) {
        if (!out.empty()) out += ", ";
        out += name(x);
    }
    return out;
}

std::uint8_t style_of(const options::GameOptions& o, std::size_t slot) {
    return slot < o.players.size() ? o.players[slot].scheme : 0;
}

// The action labels the key and pad pages show, in action order.
constexpr std::array<std::string_view, controls::kActions> ACTION_LABELS = {
    "Move Up",        "Move Down",        "Move Left",        "Move Right",
    "Walk",           "Attack",           "Power Attack",     "Turbo / Defend",
    "Magic",          "Charge",           "Strafe",           "Combo Move",
    "Powers Menu Up", "Powers Menu Down", "Powers Menu Left", "Powers Menu Right"};

}  // namespace

bool setting_get(Setting s, const options::GameOptions& o, std::size_t slot) {
    // The per-player settings come first in the enumeration, so one comparison tells the two kinds
    // apart. A slot without options of its own reads the fixed answer from the table.
    if (std::size_t(s) < kPlayerSettings)
        return slot >= o.players.size() ? info(s).above_3 : *player_field(s, o.players[slot]);
    return *shared_field(s, o);
}

void setting_set(Setting s, options::GameOptions& o, std::size_t slot, bool value) {
    if (std::size_t(s) < kPlayerSettings) {
        *player_field(s, o.players[std::min(slot, o.players.size() - 1)]) = value;
        return;
    }
    *shared_field(s, o) = value;
}

std::string_view setting_label(Setting s) { return info(s).label; }

std::array<std::pair<std::string_view, bool>, 2> setting_choices(Setting s) { return info(s).choices; }

// Channel 0 is the master volume and 1 the music; any other number means the effects. volume_set
// uses the same mapping and stores its value without clamping it.
float volume_get(std::uint8_t channel, const options::GameOptions& o) {
    return channel == 0 ? o.master_volume : channel == 1 ? o.music : o.sfx;
}

void volume_set(std::uint8_t channel, options::GameOptions& o, float v) {
    (channel == 0 ? o.master_volume : channel == 1 ? o.music : o.sfx) = v;
}

// Builds the lines of one page as pairs of text and the item it triggers. The kind is tested
// first: the style and choice pages return early, and for other kinds arg names the page.
// capturing is the action now waiting for a press, whose line shows a prompt in place of its
// bindings.
std::vector<std::pair<std::string, Item>> dynamic_lines(std::uint8_t kind, std::uint8_t arg,
                                                        const options::GameOptions& o, std::size_t slot,
                                                        std::uint32_t style, std::uint8_t capturing) {
    std::vector<std::pair<std::string, Item>> out;
    if (kind == kStylePage) {
        out.emplace_back(std::string(controls::kSchemeNames[std::min<std::size_t>(style, 3)]), Item{K::StyleChoice});
        return out;
    }
    if (kind == kChoicePage) {
        const auto s = Setting(std::min<std::size_t>(arg, kSettingCount - 1));
        const bool now = setting_get(s, o, slot);
        // The choice in force is marked with a trailing tilde: with rumble on, the lines are "Off"
        // and "On ~". The item carries both the setting and the value to store.
        for (const auto& [text, value] : setting_choices(s))
            out.emplace_back(fmt::format("{}{}", text, now == value ? " ~" : ""),
                             Item{K::SettingChoice, std::uint8_t(s), std::uint8_t(value ? 1 : 0)});
        return out;
    }
    auto switches = [&](std::initializer_list<Setting> list) {
        for (Setting s : list) out.emplace_back(switch_line(s, o, slot), Item{K::Toggle, std::uint8_t(s)});
    };
    switch (arg) {
        case kKeysPage:
            for (std::size_t a = 0; a < controls::kActions; ++a) {
                std::string bound = "Press a key";
                if (a != capturing) {
                    std::vector<controls::Input> inputs;
                    // The bindings are entries of an action with its keys, so the inputs of the
                    // matching entries are gathered into one list before they are joined.
                    for (const auto& [action, keys] : o.bindings.keys)
                        if (std::size_t(action) == a) inputs.insert(inputs.end(), keys.begin(), keys.end());
                    bound = joined(inputs, [](controls::Input in) { return std::string(controls::input_name(in)); });
                }
                out.emplace_back(fmt::format("{}\t{}", ACTION_LABELS[a], bound), Item{K::Bind, std::uint8_t(a)});
            }
            out.emplace_back("Reset Defaults", Item{K::ResetBindings});
            break;
        case kPadPage: {
            // The pad page reads the slot's own stored scheme; the style argument serves only the
            // style page. The same scheme picks which pad bindings are listed.
            const std::uint8_t scheme = style_of(o, slot);
            out.emplace_back(fmt::format("Style\t{}", controls::kSchemeNames[std::min<std::size_t>(scheme, 3)]),
                             Item{K::Style});
            // The pad page starts at Attack and leaves out the actions before it. The item
            // therefore carries the action's number, which differs from the line's position on the
            // page.
            for (std::size_t a = std::size_t(controls::Action::Attack); a < controls::kActions; ++a) {
                std::string bound = "Press a button";
                if (a != capturing)
                    bound = joined(o.bindings.pad(controls::Action(a), scheme),
                                   [](controls::PadButton b) { return std::string(controls::pad_name(b)); });
                out.emplace_back(fmt::format("{}\t{}", ACTION_LABELS[a], bound), Item{K::Bind, std::uint8_t(a)});
            }
            // This carries the same item as the key page's reset line, with no argument, so the
            // item alone does not tell which bindings to reset.
            out.emplace_back("Reset to Style", Item{K::ResetBindings});
            break;
        }
        case kVideoPage: switches({Setting::FullScreen, Setting::VSync}); break;
        default: switches({Setting::DevKeys, Setting::DebugOverlay, Setting::FrameRate, Setting::Collision}); break;
    }
    return out;
}

std::vector<std::pair<std::string, bool>> player_lines(const party::Party& party,
                                                       std::span<const engine::Entity> pads) {
    bool offered = false;
    bool free_pad = false;
    for (engine::Entity pad : pads) {
        bool used = false;
        for (const auto& [slot, m] : party.members()) used = used || m->controls.pad == pad;
        free_pad = free_pad || !used;
    }
    std::vector<std::pair<std::string, bool>> out;
    for (std::size_t s = 0; s < party::kSlots; ++s) {
        const party::Member* m = party.get(s);
        if (!m) {
            // Only the first empty slot invites, and only if some pad is unused. With heroes in
            // slots 0 and 2 and one spare pad, Player 2 reads Press Start and Player 4 reads Not
            // in.
            const bool start = free_pad && !offered;
            offered = offered || start;
            out.emplace_back(fmt::format("Player {}\t{}", s + 1, start ? "Press Start" : "Not in"), false);
            continue;
        }
        std::vector<std::string> parts;
        if (m->controls.keyboard) parts.emplace_back("Keyboard");
        if (m->controls.pad) {
            // Pads are numbered from 1 by their place in the list given; a pad that is not in it
            // reads 0.
            std::size_t at = 0;
            for (std::size_t i = 0; i < pads.size(); ++i)
                if (pads[i] == *m->controls.pad) at = i + 1;
            parts.push_back(fmt::format("Pad {}", at));
        }
        if (m->controls.skip_input) parts.emplace_back("Online");
        std::string name = m->name;
        for (char& c : name)
            if (c == '_') c = ' ';
        std::string joined_parts;
        for (const auto& p : parts) joined_parts += (joined_parts.empty() ? "" : " + ") + p;
        // The flag is true for a member whose input is read on this machine; empty slots and
        // online members get false. Someone on keyboard and first pad reads "Keyboard + Pad 1" in
        // the brackets.
        out.emplace_back(fmt::format("Player {}\t{} ({})", s + 1, name, joined_parts), !m->controls.skip_input);
    }
    return out;
}

Menu Menu::dynamic(const MenuDef& def, std::uint8_t kind, std::uint8_t arg, const options::GameOptions& o,
                   std::size_t slot, std::uint32_t style) {
    // No action is being captured when a page is first built. The kind and argument are kept on
    // the menu so that its lines can later be matched to the page they came from.
    Menu m = with_lines(def, dynamic_lines(kind, arg, o, slot, style, kNoAction));
    m.page_kind = kind;
    m.page_arg = arg;
    return m;
}

}  // namespace wux::frontend
